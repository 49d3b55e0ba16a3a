#include "CGraphicsTreeNavigator.h"

#include <cstring>
#include <limits>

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
  AddRecord(kNone, kNone, root, false);
}

CGraphicsTreeNavigator::~CGraphicsTreeNavigator() {
  Settle();
  // Every record holds one reference; nodes hold no links, so releasing them
  // in record order needs no walk of the structure, however deep it is.
  for (std::uint32_t i = 0; i < m_recordCount; ++i) {
    if (m_records[i].node != nullptr) m_records[i].node->Release();
  }
}

bool CGraphicsTreeNavigator::Matches(IGraphic* node, EGraphicType filter) {
  return filter == EGraphicType::All || node->GetType() == filter;
}

inline void CGraphicsTreeNavigator::Link(std::uint32_t parent, std::uint32_t sibling, std::uint32_t child) {
  SRecord& c = m_records[child];
  c.parent = parent;
  if (parent == kNone) return;
  SRecord& p = m_records[parent];
  if (sibling == kNone) {
    c.previous = p.last;
    c.next = kNone;
    if (p.last != kNone) {
      m_records[p.last].next = child;
    } else {
      p.first = child;
    }
    p.last = child;
  } else {
    SRecord& s = m_records[sibling];
    c.next = sibling;
    c.previous = s.previous;
    if (s.previous != kNone) {
      m_records[s.previous].next = child;
    } else {
      p.first = child;
    }
    s.previous = child;
  }
  ++p.childCount;
}

inline void CGraphicsTreeNavigator::Unlink(std::uint32_t child) {
  SRecord& c = m_records[child];
  if (c.parent == kNone) return;
  SRecord& p = m_records[c.parent];
  if (c.previous != kNone) {
    m_records[c.previous].next = c.next;
  } else {
    p.first = c.next;
  }
  if (c.next != kNone) {
    m_records[c.next].previous = c.previous;
  } else {
    p.last = c.previous;
  }
  --p.childCount;
  c.previous = kNone;
  c.next = kNone;
  c.parent = kNone;
}

void CGraphicsTreeNavigator::GrowRecords() {
  const std::size_t capacity = m_records.Capacity() == 0 ? 16 : m_records.Capacity() * 2;
  m_records.Grow(capacity, m_recordCount);
  const std::size_t bytes = m_records.Capacity() * sizeof(SRecord);
  if (bytes >= CNodeIndexTable::kHugePageBlock) AdviseHugePages(&m_records[0], bytes);
}

bool CGraphicsTreeNavigator::AddRecord(std::uint32_t parent, std::uint32_t sibling, IGraphic* child, bool queue) {
  // Everything that may fail comes first: room for a new record, then the
  // table entry, which also tells whether child is there already.
  std::uint32_t index = m_free;
  if (index == kNone) {
    KORV_CHECK(m_recordCount < kMaxRecords, E_OUTOFMEMORY);
    if (m_recordCount == m_records.Capacity()) GrowRecords();
    index = m_recordCount;
  }
  if (m_table.Add(child, index, ParentTag(parent)) != kNone) return false;
  if (index == m_free) {
    m_free = m_records[index].next;
  } else {
    ++m_recordCount;
  }
  m_records[index] = SRecord();
  m_records[index].node = child;
  if (queue) {
    m_records[index].parent = parent;
    Queue(index, sibling);
  } else {
    Link(parent, sibling, index);
  }
  child->AddRef();
  return true;
}

IGraphic* CGraphicsTreeNavigator::DropRecord(std::uint32_t index) {
  Unlink(index);
  SRecord& record = m_records[index];
  IGraphic* node = record.node;
  m_table.Erase(node);
  record = SRecord();
  record.next = m_free;
  m_free = index;
  return node;
}

void CGraphicsTreeNavigator::Queue(std::uint32_t record, std::uint32_t sibling) {
  if (m_queued == kQueueSize) DoSteps();
  m_queue[m_queued++] = SStep{record, sibling};
  // Start loading what the step reads first: the record to unlink, or the
  // sibling to link before.
  const std::uint32_t first = sibling == kUnlinkStep ? record : sibling;
  if (first != kNone) __builtin_prefetch(&m_records[first], 1);
}

void CGraphicsTreeNavigator::DoSteps() {
  // The records the steps read first came in while they waited. Start
  // loading all the records the steps then write, and do the steps once
  // those are on their way: the misses overlap instead of queueing up.
  // A link read here may be changed by an earlier step; it only guides
  // the loads.
  for (std::uint32_t i = 0; i < m_queued; ++i) {
    const SStep& step = m_queue[i];
    if (step.sibling == kUnlinkStep) {
      const SRecord& r = m_records[step.record];
      if (r.previous != kNone) __builtin_prefetch(&m_records[r.previous], 1);
      if (r.next != kNone) __builtin_prefetch(&m_records[r.next], 1);
    } else if (step.sibling != kNone) {
      const std::uint32_t previous = m_records[step.sibling].previous;
      if (previous != kNone) __builtin_prefetch(&m_records[previous], 1);
    }
  }
  for (std::uint32_t i = 0; i < m_queued; ++i) {
    const SStep step = m_queue[i];
    if (step.sibling != kUnlinkStep) {
      Link(m_records[step.record].parent, step.sibling, step.record);
      continue;
    }
    Unlink(step.record);
    SRecord& record = m_records[step.record];
    record = SRecord();
    record.next = m_free;
    m_free = step.record;
  }
  m_queued = 0;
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
  const std::uint32_t index = Find(node);
  if (index == kNone) return kNotFound;
  const std::uint32_t up = m_records[index].parent;
  if (up != kNone) {
    *parent = m_records[up].node;
    (*parent)->AddRef();
  }
  return S_OK;
}

HRESULT CGraphicsTreeNavigator::GetChildCount(IGraphic* node, UINT* count, EGraphicType filter) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  if (node == nullptr) return E_POINTER;
  if (!IsFilterValid(filter)) return E_INVALIDARG;
  const std::uint32_t index = Find(node);
  if (index == kNone) return kNotFound;
  Settle();
  if (filter == EGraphicType::All) {
    *count = m_records[index].childCount;
    return S_OK;
  }
  UINT matching = 0;
  for (std::uint32_t child = m_records[index].first; child != kNone; child = m_records[child].next) {
    if (Matches(m_records[child].node, filter)) ++matching;
  }
  *count = matching;
  return S_OK;
}

HRESULT CGraphicsTreeNavigator::GetChildren(IGraphic* node, IGraphicIterator** children, EGraphicType filter) {
  if (children == nullptr) return E_POINTER;
  *children = nullptr;
  if (node == nullptr) return E_POINTER;
  if (!IsFilterValid(filter)) return E_INVALIDARG;
  if (Find(node) == kNone) return kNotFound;
  return CreateObject<CGraphicIterator, IGraphicIterator>(children, this, node, filter);
}

HRESULT CGraphicsTreeNavigator::CollectChildren(IGraphic* parent, EGraphicType filter,
                                                std::vector<IGraphic*>& children) {
  for (IGraphic* child : children) child->Release();
  children.clear();
  const std::uint32_t index = Find(parent);
  if (index == kNone) return kNotFound;
  Settle();
  children.reserve(filter == EGraphicType::All ? m_records[index].childCount : 0);
  for (std::uint32_t child = m_records[index].first; child != kNone; child = m_records[child].next) {
    IGraphic* node = m_records[child].node;
    if (!Matches(node, filter)) continue;
    children.push_back(node);
    node->AddRef();
  }
  return S_OK;
}

HRESULT CGraphicsTreeNavigator::AppendChild(IGraphic* parent, IGraphic* child) {
  KORV_TRY {
    if (parent == nullptr || child == nullptr) return E_POINTER;
    m_table.Prefetch(child);
    __builtin_prefetch(child);
    // Nodes are mostly made one after another from blocks, so the next child
    // appended likely lies as far past this one as this one lies past the
    // last: start loading the slot where its lookup begins now, long before
    // it comes, for in a large table each new key's slot misses the caches.
    const auto address = reinterpret_cast<std::uintptr_t>(child);
    m_table.Prefetch(reinterpret_cast<const void*>(address + (address - m_lastAppended)));
    m_lastAppended = address;
    CNodeIndexTable::SEntry* parentEntry = m_table.Lookup(parent);
    if (parentEntry == nullptr) return kNotFound;
    // Set before the child is added, which may move the entry; when the
    // child is refused the bit is merely stale.
    parentEntry->tag |= kMayHaveChildren;
    // Behind queued steps the append queues too, keeping their order.
    if (!AddRecord(parentEntry->index, kNone, child, m_queued != 0)) return E_FAIL;
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicsTreeNavigator::InsertChild(IGraphic* parent, IGraphic* sibling, IGraphic* child) {
  KORV_TRY {
    if (parent == nullptr || sibling == nullptr || child == nullptr) return E_POINTER;
    // In a tree larger than the caches the three lookups and the child miss
    // independently; start them together.
    m_table.Prefetch(sibling);
    m_table.Prefetch(child);
    __builtin_prefetch(child);
    const CNodeIndexTable::SEntry* parentEntry = m_table.Lookup(parent);
    const CNodeIndexTable::SEntry* siblingEntry = m_table.Lookup(sibling);
    if (parentEntry == nullptr || siblingEntry == nullptr) return kNotFound;
    const std::uint32_t parentIndex = parentEntry->index;
    if ((siblingEntry->tag & ~kMayHaveChildren) != parentIndex) return kNotFound;
    const std::uint32_t siblingIndex = siblingEntry->index;
    // The parent has a child, the sibling, so its children bit is set.
    if (!AddRecord(parentIndex, siblingIndex, child, true)) return E_FAIL;
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicsTreeNavigator::MoveChild(IGraphic* oldParent, IGraphic* newParent, IGraphic* child,
                                          IGraphic* sibling) {
  if (oldParent == nullptr || newParent == nullptr || child == nullptr) return E_POINTER;
  if (oldParent == newParent) return S_OK;
  Settle();
  const std::uint32_t oldIndex = Find(oldParent);
  if (oldIndex == kNone) return kNotFound;
  const std::uint32_t newIndex = Find(newParent);
  if (newIndex == kNone) return kNotFound;
  const std::uint32_t childIndex = Find(child);
  if (childIndex == kNone) return kNotFound;
  if (m_records[childIndex].parent != oldIndex) return kNotFound;
  // A new parent inside the child's own sub-tree would cut that sub-tree off
  // the tree and make a cycle of it.
  for (std::uint32_t up = newIndex; up != kNone; up = m_records[up].parent) {
    if (up == childIndex) return E_INVALIDARG;
  }
  std::uint32_t siblingIndex = kNone;
  if (sibling != nullptr) {
    siblingIndex = Find(sibling);
    if (siblingIndex == kNone || m_records[siblingIndex].parent != newIndex) return kNotFound;
  }
  CNodeIndexTable::SEntry* childEntry = m_table.Lookup(child);
  childEntry->tag = (childEntry->tag & kMayHaveChildren) | ParentTag(newIndex);
  m_table.Lookup(newParent)->tag |= kMayHaveChildren;
  Unlink(childIndex);
  Link(newIndex, siblingIndex, childIndex);
  return S_OK;
}

HRESULT CGraphicsTreeNavigator::RemoveChild(IGraphic* parent, IGraphic* child) {
  if (parent == nullptr || child == nullptr) return E_POINTER;
  // The child's entry and the child itself (released at the end) miss
  // independently in a tree larger than the caches; start both together.
  __builtin_prefetch(child);
  const CNodeIndexTable::SEntry* childEntry = m_table.Lookup(child);
  if (childEntry == nullptr) return kNotFound;
  // The entry names the parent's record, which holds the parent if it is
  // the one given.
  const std::uint32_t parentIndex = childEntry->tag & ~kMayHaveChildren;
  if (parentIndex == kNoParent || m_records[parentIndex].node != parent) return kNotFound;
  const std::uint32_t childIndex = childEntry->index;
  if ((childEntry->tag & kMayHaveChildren) == 0) {
    // A leaf, the common case: it leaves the table and the tree's reference
    // to it goes now; its record is unlinked from its siblings later.
    m_table.EraseEntry(childEntry);
    if (m_queued == kQueueSize) DoSteps();
    m_queue[m_queued++] = SStep{childIndex, kUnlinkStep};
    __builtin_prefetch(&m_records[childIndex], 1);
    child->Release();
    return S_OK;
  }
  RemoveSubtree(childIndex);
  return S_OK;
}

void CGraphicsTreeNavigator::RemoveSubtree(std::uint32_t top) {
  Settle();
  // Depth first, first child first: go down the first children to a leaf,
  // remove it, and go back up to its parent. The parent links are the stack.
  std::uint32_t current = top;
  for (;;) {
    if (m_records[current].first != kNone) {
      current = m_records[current].first;
      continue;
    }
    const std::uint32_t up = m_records[current].parent;
    const bool done = current == top;
    DropRecord(current)->Release();
    if (done) break;
    current = up;
  }
}

}  // namespace Korv
