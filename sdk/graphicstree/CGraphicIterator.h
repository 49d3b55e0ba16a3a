// A snapshot of one node's children. The iterator holds a reference to its
// navigator, to the parent and to every child of the snapshot, so a child
// removed from the tree during a walk, or a navigator released first, never
// leaves it handing out a freed node.
#pragma once

#include <cstdint>
#include <vector>

#include "CGraphicsTreeNavigator.h"
#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IGraphicIterator.h"
#include "atl/CComPtr.h"

namespace Korv {

class CGraphicIterator final : public CUnknownImplT<IGraphicIterator, IID_IGraphicIterator> {
 public:
  // Takes the first snapshot; a parent not in the tree throws
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND).
  CGraphicIterator(CGraphicsTreeNavigator* navigator, IGraphic* parent, EGraphicType filter);
  ~CGraphicIterator() override;

  HRESULT Reset() override;
  HRESULT Skip(ULONG count) override;
  HRESULT Next(ULONG count, IGraphic** children, ULONG* fetched) override;

 private:
  void ReleaseSnapshot();

  CComPtr<CGraphicsTreeNavigator> m_navigator;
  CComPtr<IGraphic> m_parent;
  EGraphicType m_filter;
  std::vector<IGraphic*> m_snapshot;  // each entry holds a reference
  std::size_t m_position = 0;
  [[no_unique_address]] CLiveCountT<CGraphicIterator> m_live;
};

}  // namespace Korv
