// The structure of one graphics tree. Every node of the tree has a record,
// found by the node's address; the records hold the tree's one reference to
// each node. A record links to its parent and, as an intrusive list, to its
// children and siblings, so inserting, moving and removing cost the lookups
// only. Records sit side by side in one array and link by index, and the
// lookup table keeps keys and indices together, so large trees stay compact
// in memory and walks and builds touch few cache lines per node. Both sit in
// pooled blocks (see CStoragePool) that a dropped tree hands on to the next,
// and a large record array grows in place (see CMappedArrayT).
//
// The table entry of a node also holds its parent's index and whether it may
// have children, so that inserting a node and removing a leaf check and change
// the table entries only, and their reference counts change at once. Linking
// a new record among its siblings and unlinking a removed leaf's record wait
// in a queue, in order, while the records they read first load. When the
// queue is full or the structure is read or changed otherwise, the records
// the queued steps write are loaded together and the steps done. In a tree
// larger than the caches, an insertion or a removal then waits for one miss
// instead of two or three in a row, and the misses of the queued steps
// overlap one another instead of the calls.
#pragma once

#include <cstdint>
#include <vector>

#include "CLiveCountT.h"
#include "CNodeIndexTable.h"
#include "CMappedArrayT.h"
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

  // Calls visit(child) for the children of parent, in order, until it answers
  // false; the children get no reference, so the walk is for a caller that
  // neither changes the tree nor lets it go before the walk ends. False
  // (and no call) when parent is not in the tree.
  template <class F>
  bool VisitChildren(IGraphic* parent, F&& visit) {
    const std::uint32_t index = Find(parent);
    if (index == kNone) return false;
    Settle();
    // The node kVisitAhead children on is loaded while the visits before it
    // run: a large tree's nodes are far from each other and from the caches.
    std::uint32_t ahead = m_records[index].first;
    for (std::uint32_t k = 0; k < kVisitAhead && ahead != kNone; ++k) ahead = m_records[ahead].next;
    for (std::uint32_t child = m_records[index].first; child != kNone; child = m_records[child].next) {
      if (ahead != kNone) {
        __builtin_prefetch(m_records[ahead].node);
        ahead = m_records[ahead].next;
      }
      if (!visit(m_records[child].node)) break;
    }
    return true;
  }

  // The number of nodes in the tree, the root included.
  std::size_t NodeCount() const { return m_table.Size(); }

 private:
  static constexpr std::uint32_t kNone = CNodeIndexTable::kNone;
  // The table entry's tag: the parent's index in the low bits (kNoParent for
  // the root), and kMayHaveChildren once a child was linked under the node
  // (never cleared: a stale bit only sends the node's removal the long way).
  static constexpr std::uint32_t kNoParent = 0x7FFFFFFFu;
  static constexpr std::uint32_t kMayHaveChildren = 0x80000000u;
  // Records are numbered below kNoParent.
  static constexpr std::uint32_t kMaxRecords = kNoParent;
  static constexpr std::uint32_t kQueueSize = 64;
  static constexpr std::uint32_t kVisitAhead = 4;
  // A queued step's sibling for an unlink; kNone links at the end.
  static constexpr std::uint32_t kUnlinkStep = 0xFFFFFFFEu;

  // A record to link before sibling (at the end when kNone), or to unlink and
  // free (kUnlinkStep).
  struct SStep {
    std::uint32_t record;
    std::uint32_t sibling;
  };

  struct SRecord {
    IGraphic* node = nullptr;  // the tree's reference; null while the record is free
    std::uint32_t parent = kNone;
    std::uint32_t first = kNone;
    std::uint32_t last = kNone;
    std::uint32_t previous = kNone;
    std::uint32_t next = kNone;  // the next sibling, or the next free record
    std::uint32_t childCount = 0;
  };

  std::uint32_t Find(IGraphic* node) const { return node == nullptr ? kNone : m_table.Find(node); }
  // Adds a record for child (a reference taken) under parent, before sibling
  // or at the end when sibling is kNone, linked now or queued; false (and
  // nothing added) when child already has a record. Throws on no memory,
  // changing nothing.
  bool AddRecord(std::uint32_t parent, std::uint32_t sibling, IGraphic* child, bool queue);
  // Doubles the room for records, keeping those there. Throws on no memory,
  // changing nothing.
  void GrowRecords();
  // Drops the record of a node without children; returns the node, whose
  // reference the caller now holds.
  IGraphic* DropRecord(std::uint32_t index);
  // Removes the node of record top and everything below it, releasing them.
  void RemoveSubtree(std::uint32_t top);
  // Inlined into every caller: the queued steps are done in a loop of one
  // link or unlink each, where a call per step cost as much as the step.
  [[gnu::always_inline]] inline void Link(std::uint32_t parent, std::uint32_t sibling, std::uint32_t child);
  [[gnu::always_inline]] inline void Unlink(std::uint32_t child);
  // Queues a step, doing the queued ones first when the queue is full.
  void Queue(std::uint32_t record, std::uint32_t sibling);
  // Does every queued step, in order.
  void DoSteps();
  // Brings the records up to date: every queued step is done.
  void Settle() {
    if (m_queued != 0) DoSteps();
  }
  static std::uint32_t ParentTag(std::uint32_t parent) { return parent == kNone ? kNoParent : parent; }
  static bool Matches(IGraphic* node, EGraphicType filter);

  CComPtr<IGraphic> m_root;
  CMappedArrayT<SRecord> m_records;
  std::uint32_t m_recordCount = 0;  // records in use or free; the rest of m_records is unset
  std::uint32_t m_free = kNone;  // the first free record
  // Steps not done yet, oldest first. A record waiting to be unlinked is
  // neither free nor in the table; one waiting to be linked is in the table.
  SStep m_queue[kQueueSize];
  std::uint32_t m_queued = 0;
  CNodeIndexTable m_table;
  std::uintptr_t m_lastAppended = 0;  // the address of the child last appended; only guides a prefetch
  [[no_unique_address]] CLiveCountT<CGraphicsTreeNavigator> m_live;
};

}  // namespace Korv
