// The structure of one graphics tree: its root and, for every node, its parent
// and its ordered children (the drawing order).
#pragma once

#include "EGraphicType.h"
#include "GraphicsTreeIids.h"
#include "IGraphicIterator.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct IGraphic;

// A node that is not in the tree, or not where a call says it is, gives
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND); a node already in the tree given as a new
// child gives E_FAIL. A refused call changes nothing.
struct IGraphicsTreeNavigator : public IUnknown {
  virtual HRESULT GetRoot(IGraphic** root) = 0;
  // Null (S_OK) for the root.
  virtual HRESULT GetParent(IGraphic* node, IGraphic** parent) = 0;
  // filter: a node kind, or EGraphicType::All.
  virtual HRESULT GetChildCount(IGraphic* node, UINT* count, EGraphicType filter) = 0;
  virtual HRESULT GetChildren(IGraphic* node, IGraphicIterator** children, EGraphicType filter) = 0;
  virtual HRESULT AppendChild(IGraphic* parent, IGraphic* child) = 0;
  // child goes immediately before sibling, a child of parent.
  virtual HRESULT InsertChild(IGraphic* parent, IGraphic* sibling, IGraphic* child) = 0;
  // child and its sub-tree go before sibling under newParent, or at the end
  // when sibling is null.
  virtual HRESULT MoveChild(IGraphic* oldParent, IGraphic* newParent, IGraphic* child, IGraphic* sibling) = 0;
  // Removes child and its whole sub-tree.
  virtual HRESULT RemoveChild(IGraphic* parent, IGraphic* child) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IGraphicsTreeNavigator, Korv::IID_IGraphicsTreeNavigator);
