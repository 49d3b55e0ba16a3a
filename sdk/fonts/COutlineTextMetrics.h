// The outline text metrics of the font selected into a device context, held
// in an owned block; a size of 0 means the layer gave none (a face without
// outlines).
#pragma once

#include <memory>

#include "glyphs/Glyphs.h"

namespace Korv {

class COutlineTextMetrics {
 public:
  // Replaces the held metrics by the DC's and returns their size, 0 when the
  // layer gives none. Throws E_OUTOFMEMORY.
  UINT Fetch(HDC dc);
  void Free();

  UINT Size() const { return m_size; }
  // Null when Size() is 0.
  const OUTLINETEXTMETRICW* Metrics() const { return m_size != 0 ? m_block.get() : nullptr; }

 private:
  std::unique_ptr<OUTLINETEXTMETRICW> m_block;
  UINT m_size = 0;
};

}  // namespace Korv
