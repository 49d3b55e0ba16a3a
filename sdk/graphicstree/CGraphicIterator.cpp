/*
 * Walks one node's children from a list copied out of the navigator, so Next and Skip only move
 * m_position over that list and ask nothing of the tree until Reset collects it again.
 */
#include "CGraphicIterator.h"

#include "CException.h"
#include "SnapshotCursor.h"

namespace Korv {

CGraphicIterator::CGraphicIterator(CGraphicsTreeNavigator* navigator, IGraphic* parent, EGraphicType filter)
    : m_navigator(navigator), m_parent(parent), m_filter(filter) {
  KORV_CHECK_POINTER(navigator);
  KORV_CHECK_POINTER(parent);
  // A throw here means the destructor never runs, which is why Reset releases a failed snapshot
  // itself.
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

HRESULT CGraphicIterator::Skip(ULONG count) { return SkipInSnapshot(m_snapshot.size(), m_position, count); }

HRESULT CGraphicIterator::Next(ULONG count, IGraphic** children, ULONG* fetched) {
  return NextFromSnapshot(m_snapshot, m_position, count, children, fetched);
}

}  // namespace Korv
