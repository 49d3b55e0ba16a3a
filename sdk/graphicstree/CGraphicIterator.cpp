#include "CGraphicIterator.h"

#include <algorithm>

#include "CException.h"

namespace Korv {

CGraphicIterator::CGraphicIterator(CGraphicsTreeNavigator* navigator, IGraphic* parent, EGraphicType filter)
    : m_navigator(navigator), m_parent(parent), m_filter(filter) {
  KORV_CHECK_POINTER(navigator);
  KORV_CHECK_POINTER(parent);
  KORV_CHECK_HR(Reset());
}

CGraphicIterator::~CGraphicIterator() { ReleaseSnapshot(); }

void CGraphicIterator::ReleaseSnapshot() {
  for (IGraphic* child : m_snapshot) child->Release();
  m_snapshot.clear();
}

HRESULT CGraphicIterator::Reset() {
  m_position = 0;
  HRESULT hr = S_OK;
  KORV_TRY { hr = m_navigator->CollectChildren(m_parent, m_filter, m_snapshot); }
  KORV_CATCH_HR(hr)
  if (FAILED(hr)) ReleaseSnapshot();
  return hr;
}

HRESULT CGraphicIterator::Skip(ULONG count) {
  // The position saturates at the end: a large count cannot wrap it round.
  m_position += std::min<std::size_t>(count, m_snapshot.size() - m_position);
  return m_position >= m_snapshot.size() ? S_FALSE : S_OK;
}

HRESULT CGraphicIterator::Next(ULONG count, IGraphic** children, ULONG* fetched) {
  if (children == nullptr) return E_POINTER;
  if (count > 1 && fetched == nullptr) return E_POINTER;
  ULONG handed = 0;
  while (handed < count && m_position < m_snapshot.size()) {
    IGraphic* child = m_snapshot[m_position++];
    child->AddRef();
    children[handed++] = child;
  }
  if (fetched != nullptr) *fetched = handed;
  return handed == count ? S_OK : S_FALSE;
}

}  // namespace Korv
