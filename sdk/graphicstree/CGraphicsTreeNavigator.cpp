#include "CGraphicsTreeNavigator.h"

#include <utility>

#include "CException.h"
#include "CGraphicIterator.h"
#include "CreateObject.h"

namespace Korv {

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

bool IsFilterValid(EGraphicType filter) {
  return static_cast<std::uint32_t>(filter) <= static_cast<std::uint32_t>(EGraphicType::All);
}

}  // namespace

CGraphicsTreeNavigator::CGraphicsTreeNavigator(IGraphic* root) {
  KORV_CHECK_POINTER(root);
  m_root = root;
  AddRecord(nullptr, nullptr, root);
}

CGraphicsTreeNavigator::~CGraphicsTreeNavigator() {
  // Every record holds one reference; nodes hold no links, so releasing them
  // one after another needs no walk of the structure, however deep it is.
  std::vector<IGraphic*> nodes;
  nodes.reserve(m_records.size());
  for (auto& entry : m_records) nodes.push_back(entry.second.node);
  m_records.clear();
  for (IGraphic* node : nodes) node->Release();
}

CGraphicsTreeNavigator::SRecord* CGraphicsTreeNavigator::Find(IGraphic* node) {
  auto found = m_records.find(node);
  return found == m_records.end() ? nullptr : &found->second;
}

bool CGraphicsTreeNavigator::Matches(IGraphic* node, EGraphicType filter) {
  return filter == EGraphicType::All || node->GetType() == filter;
}

void CGraphicsTreeNavigator::Link(SRecord* parent, SRecord* sibling, SRecord* child) {
  child->parent = parent;
  if (parent == nullptr) return;
  if (sibling == nullptr) {
    child->previous = parent->last;
    child->next = nullptr;
    if (parent->last != nullptr) {
      parent->last->next = child;
    } else {
      parent->first = child;
    }
    parent->last = child;
  } else {
    child->next = sibling;
    child->previous = sibling->previous;
    if (sibling->previous != nullptr) {
      sibling->previous->next = child;
    } else {
      parent->first = child;
    }
    sibling->previous = child;
  }
  ++parent->childCount;
}

void CGraphicsTreeNavigator::Unlink(SRecord* child) {
  SRecord* parent = child->parent;
  if (parent == nullptr) return;
  if (child->previous != nullptr) {
    child->previous->next = child->next;
  } else {
    parent->first = child->next;
  }
  if (child->next != nullptr) {
    child->next->previous = child->previous;
  } else {
    parent->last = child->previous;
  }
  child->previous = nullptr;
  child->next = nullptr;
  child->parent = nullptr;
  --parent->childCount;
}

void CGraphicsTreeNavigator::AddRecord(SRecord* parent, SRecord* sibling, IGraphic* child) {
  auto [entry, inserted] = m_records.try_emplace(child);
  KORV_CHECK(inserted, E_FAIL);
  SRecord& record = entry->second;
  record.node = child;
  Link(parent, sibling, &record);
  child->AddRef();
}

HRESULT CGraphicsTreeNavigator::GetRoot(IGraphic** root) {
  if (root == nullptr) return E_POINTER;
  if (!m_root) return kNotFound;
  *root = m_root;
  (*root)->AddRef();
  return S_OK;
}

HRESULT CGraphicsTreeNavigator::GetParent(IGraphic* node, IGraphic** parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = nullptr;
  if (node == nullptr) return E_POINTER;
  SRecord* record = Find(node);
  if (record == nullptr) return kNotFound;
  if (record->parent != nullptr) {
    *parent = record->parent->node;
    (*parent)->AddRef();
  }
  return S_OK;
}

HRESULT CGraphicsTreeNavigator::GetChildCount(IGraphic* node, UINT* count, EGraphicType filter) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  if (node == nullptr) return E_POINTER;
  if (!IsFilterValid(filter)) return E_INVALIDARG;
  SRecord* record = Find(node);
  if (record == nullptr) return kNotFound;
  if (filter == EGraphicType::All) {
    *count = record->childCount;
    return S_OK;
  }
  UINT matching = 0;
  for (SRecord* child = record->first; child != nullptr; child = child->next) {
    if (Matches(child->node, filter)) ++matching;
  }
  *count = matching;
  return S_OK;
}

HRESULT CGraphicsTreeNavigator::GetChildren(IGraphic* node, IGraphicIterator** children, EGraphicType filter) {
  if (children == nullptr) return E_POINTER;
  *children = nullptr;
  if (node == nullptr) return E_POINTER;
  if (!IsFilterValid(filter)) return E_INVALIDARG;
  if (Find(node) == nullptr) return kNotFound;
  return CreateObject<CGraphicIterator, IGraphicIterator>(children, this, node, filter);
}

HRESULT CGraphicsTreeNavigator::CollectChildren(IGraphic* parent, EGraphicType filter,
                                                std::vector<IGraphic*>& children) {
  for (IGraphic* child : children) child->Release();
  children.clear();
  SRecord* record = Find(parent);
  if (record == nullptr) return kNotFound;
  children.reserve(filter == EGraphicType::All ? record->childCount : 0);
  for (SRecord* child = record->first; child != nullptr; child = child->next) {
    if (!Matches(child->node, filter)) continue;
    children.push_back(child->node);
    child->node->AddRef();
  }
  return S_OK;
}

HRESULT CGraphicsTreeNavigator::AppendChild(IGraphic* parent, IGraphic* child) {
  KORV_TRY {
    if (parent == nullptr || child == nullptr) return E_POINTER;
    SRecord* parentRecord = Find(parent);
    if (parentRecord == nullptr) return kNotFound;
    if (Find(child) != nullptr) return E_FAIL;
    AddRecord(parentRecord, nullptr, child);
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicsTreeNavigator::InsertChild(IGraphic* parent, IGraphic* sibling, IGraphic* child) {
  KORV_TRY {
    if (parent == nullptr || sibling == nullptr || child == nullptr) return E_POINTER;
    SRecord* parentRecord = Find(parent);
    SRecord* siblingRecord = Find(sibling);
    if (parentRecord == nullptr || siblingRecord == nullptr) return kNotFound;
    if (siblingRecord->parent != parentRecord) return kNotFound;
    if (Find(child) != nullptr) return E_FAIL;
    AddRecord(parentRecord, siblingRecord, child);
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicsTreeNavigator::MoveChild(IGraphic* oldParent, IGraphic* newParent, IGraphic* child,
                                          IGraphic* sibling) {
  if (oldParent == nullptr || newParent == nullptr || child == nullptr) return E_POINTER;
  if (oldParent == newParent) return S_OK;
  SRecord* oldRecord = Find(oldParent);
  if (oldRecord == nullptr) return kNotFound;
  SRecord* newRecord = Find(newParent);
  if (newRecord == nullptr) return kNotFound;
  SRecord* childRecord = Find(child);
  if (childRecord == nullptr) return kNotFound;
  if (childRecord->parent != oldRecord) return kNotFound;
  // A new parent inside the child's own sub-tree would cut that sub-tree off
  // the tree and make a cycle of it.
  for (SRecord* up = newRecord; up != nullptr; up = up->parent) {
    if (up == childRecord) return E_INVALIDARG;
  }
  SRecord* siblingRecord = nullptr;
  if (sibling != nullptr) {
    siblingRecord = Find(sibling);
    if (siblingRecord == nullptr || siblingRecord->parent != newRecord) return kNotFound;
  }
  Unlink(childRecord);
  Link(newRecord, siblingRecord, childRecord);
  return S_OK;
}

HRESULT CGraphicsTreeNavigator::RemoveChild(IGraphic* parent, IGraphic* child) {
  if (parent == nullptr || child == nullptr) return E_POINTER;
  SRecord* parentRecord = Find(parent);
  SRecord* childRecord = Find(child);
  if (parentRecord == nullptr || childRecord == nullptr) return kNotFound;
  if (childRecord->parent != parentRecord) return kNotFound;
  // Depth first, first child first: go down the first children to a leaf,
  // remove it, and go back up to its parent. The parent links are the stack.
  SRecord* current = childRecord;
  for (;;) {
    if (current->first != nullptr) {
      current = current->first;
      continue;
    }
    SRecord* up = current->parent;
    const bool done = current == childRecord;
    IGraphic* node = current->node;
    Unlink(current);
    m_records.erase(node);
    node->Release();
    if (done) break;
    current = up;
  }
  return S_OK;
}

}  // namespace Korv
