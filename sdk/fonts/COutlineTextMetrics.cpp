#include "COutlineTextMetrics.h"

#include <new>

#include "CException.h"

namespace Korv {

UINT COutlineTextMetrics::Fetch(HDC dc) {
  if (m_block) {
    // A block from an earlier fetch takes the metrics in one call; the
    // answer tells how much of it they fill.
    const UINT size = GetOutlineTextMetricsW(dc, sizeof(OUTLINETEXTMETRICW), m_block.get());
    if (size == 0) {
      Free();
      return 0;
    }
    m_size = size < sizeof(OUTLINETEXTMETRICW) ? size : static_cast<UINT>(sizeof(OUTLINETEXTMETRICW));
    return m_size;
  }
  const UINT size = GetOutlineTextMetricsW(dc, 0, nullptr);
  if (size == 0) {
    Free();
    return 0;
  }
  // The layer's metrics carry no strings, so the block is never larger than
  // the structure; a larger answer is kept to the structure.
  if (!m_block) {
    m_block.reset(new (std::nothrow) OUTLINETEXTMETRICW{});
    KORV_CHECK(m_block != nullptr, E_OUTOFMEMORY);
  }
  const UINT wanted = size < sizeof(OUTLINETEXTMETRICW) ? size : static_cast<UINT>(sizeof(OUTLINETEXTMETRICW));
  if (GetOutlineTextMetricsW(dc, wanted, m_block.get()) == 0) {
    Free();
    return 0;
  }
  m_size = wanted;
  return m_size;
}

void COutlineTextMetrics::Free() {
  m_block.reset();
  m_size = 0;
}

}  // namespace Korv
