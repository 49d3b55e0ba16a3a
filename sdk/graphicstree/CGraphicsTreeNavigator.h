// The structure of one graphics tree. Every node of the tree has a record in a
// table keyed by the node's address; the table holds the tree's one reference to
// each node. A record links to its parent and, as an intrusive list, to its
// children and siblings, so inserting, moving and removing cost the table
// lookups only.
#pragma once

#include <unordered_map>
#include <vector>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IGraphic.h"
#include "IGraphicsTreeNavigator.h"
#include "atl/CComPtr.h"

namespace Korv {

class CGraphicsTreeNavigator final : public CUnknownImplT<IGraphicsTreeNavigator, IID_IGraphicsTreeNavigator> {
 public:
  // Throws E_POINTER for a null root.
  explicit CGraphicsTreeNavigator(IGraphic* root);
  ~CGraphicsTreeNavigator() override;

  HRESULT GetRoot(IGraphic** root) override;
  HRESULT GetParent(IGraphic* node, IGraphic** parent) override;
  HRESULT GetChildCount(IGraphic* node, UINT* count, EGraphicType filter) override;
  HRESULT GetChildren(IGraphic* node, IGraphicIterator** children, EGraphicType filter) override;
  HRESULT AppendChild(IGraphic* parent, IGraphic* child) override;
  HRESULT InsertChild(IGraphic* parent, IGraphic* sibling, IGraphic* child) override;
  HRESULT MoveChild(IGraphic* oldParent, IGraphic* newParent, IGraphic* child, IGraphic* sibling) override;
  HRESULT RemoveChild(IGraphic* parent, IGraphic* child) override;

  // The children of parent that match filter, in order, each with a reference
  // added, replacing what children held. HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
  // (and an empty list) when parent is not in the tree. Throws on no memory.
  HRESULT CollectChildren(IGraphic* parent, EGraphicType filter, std::vector<IGraphic*>& children);

 private:
  struct SRecord {
    IGraphic* node = nullptr;  // the table's reference
    SRecord* parent = nullptr;
    SRecord* first = nullptr;
    SRecord* last = nullptr;
    SRecord* previous = nullptr;
    SRecord* next = nullptr;
    UINT childCount = 0;
  };

  SRecord* Find(IGraphic* node);
  // Adds a record for child (a reference taken) under parent, before sibling or
  // at the end when sibling is null.
  void AddRecord(SRecord* parent, SRecord* sibling, IGraphic* child);
  static void Link(SRecord* parent, SRecord* sibling, SRecord* child);
  static void Unlink(SRecord* child);
  static bool Matches(IGraphic* node, EGraphicType filter);

  CComPtr<IGraphic> m_root;
  std::unordered_map<IGraphic*, SRecord> m_records;
  [[no_unique_address]] CLiveCountT<CGraphicsTreeNavigator> m_live;
};

}  // namespace Korv
