// Both orders are treaps over one array of slots, with a fixed seed for the
// priorities so that a run repeats exactly.
#include "CActiveEdgeIndex.h"

#include <algorithm>
#include <utility>

#include "CSweepLineT.h"

namespace Korv {

// Count and winding are copied into the entry along with the extent, so a change to them on the
// edge also goes unseen until it is erased and inserted again.
void CActiveEdgeIndex::Insert(SEdge* e) {
  KORV_CHECK_POINTER(e);
  KORV_CHECK(e->half[0] != nullptr && e->half[1] != nullptr && e->half[0]->origin != nullptr &&
                 e->half[1]->origin != nullptr,
             E_POINTER);
  if (Contains(e)) return;
  KORV_CHECK(m_slots.size() < static_cast<std::size_t>(INT32_MAX) - 1, E_OUTOFMEMORY);
  std::int32_t n;
  if (!m_free.empty()) {
    n = m_free.back();
    m_free.pop_back();
  } else {
    n = static_cast<std::int32_t>(m_slots.size());
    m_slots.emplace_back();
  }
  SSlot& s = m_slots[static_cast<std::size_t>(n)];
  const SVertex& lower = *e->half[0]->origin;
  const SVertex& upper = *e->half[1]->origin;
  // A reused slot still carries the child links of its earlier use, so it is reset whole before it
  // is filled.
  s = SSlot();
  s.entry.edge = e;
  s.entry.minX = std::min(lower.x, upper.x);
  s.entry.maxX = std::max(lower.x, upper.x);
  s.entry.upperKey = CSweepLineT::KeyOf(upper.x, upper.y);
  s.entry.count = e->count;
  s.entry.winding = e->winding;
  s.priority = NextPriority();
  // Merge returns a lone node without pulling it, so the new node needs its own sums first.
  // Without them the first edge inserted would leave LeastUpperKey at 0.
  Pull(kByMax, n);
  if (e->index >= m_slotOfEdge.size()) m_slotOfEdge.resize(e->index + 1, kNone);
  m_slotOfEdge[e->index] = n;

  for (const int order : {kByMax, kByMin}) {
    std::int32_t left, right;
    Split(order, m_root[order], n, left, right);
    m_root[order] = Merge(order, Merge(order, left, n), right);
  }
  ++m_size;
}

bool CActiveEdgeIndex::Erase(const SEdge* e) {
  if (!Contains(e)) return false;
  const std::int32_t n = m_slotOfEdge[e->index];
  // Both trees must let go of the slot before its edge pointer is cleared, because Less reads the
  // index through that pointer to break ties. For the same reason an edge must stay alive, with
  // its index unchanged, while it is held.
  for (const int order : {kByMax, kByMin}) m_root[order] = EraseFrom(order, m_root[order], n);
  m_slotOfEdge[e->index] = kNone;
  Slot(n).entry.edge = nullptr;
  m_free.push_back(n);
  --m_size;
  return true;
}

bool CActiveEdgeIndex::Contains(const SEdge* e) const {
  if (e == nullptr || e->index >= m_slotOfEdge.size()) return false;
  const std::int32_t n = m_slotOfEdge[e->index];
  return n != kNone && Slot(n).entry.edge == e;
}

void CActiveEdgeIndex::Clear() {
  m_slots.clear();
  m_free.clear();
  m_slotOfEdge.clear();
  m_root[kByMax] = m_root[kByMin] = kNone;
  m_size = 0;
}

std::vector<SEdge*> CActiveEdgeIndex::InIndexOrder() const {
  std::vector<SEdge*> edges;
  edges.reserve(m_size);
  for (const SSlot& s : m_slots) {
    if (s.entry.edge != nullptr) edges.push_back(s.entry.edge);
  }
  std::sort(edges.begin(), edges.end(), [](const SEdge* a, const SEdge* b) { return a->index < b->index; });
  return edges;
}

CActiveEdgeIndex& CActiveEdgeIndex::operator=(std::initializer_list<SEdge*> edges) {
  Clear();
  for (SEdge* e : edges) Insert(e);
  return *this;
}

// Walks a single path down from the root: a node left of x brings its whole left subtree with it,
// so that subtree's stored sums are added without a visit. With maxX values 2, 5 and 9, 5 at the
// root and x = 6, it adds 2 and 5, steps right to 9 and ends. An edge whose maxX equals x is not
// counted.
void CActiveEdgeIndex::SumLeftOf(std::int32_t x, std::int64_t& count, std::int64_t& winding) const {
  count = 0;
  winding = 0;
  std::int32_t n = m_root[kByMax];
  while (n != kNone) {
    const SSlot& s = Slot(n);
    if (s.entry.maxX < x) {
      if (s.child[kByMax][kLeft] != kNone) {
        const SSlot& l = Slot(s.child[kByMax][kLeft]);
        count += l.sumCount;
        winding += l.sumWinding;
      }
      count += s.entry.count;
      winding += s.entry.winding;
      n = s.child[kByMax][kRight];
    } else {
      n = s.child[kByMax][kLeft];
    }
  }
}

std::uint64_t CActiveEdgeIndex::LeastUpperKey() const {
  return m_root[kByMax] == kNone ? UINT64_MAX : Slot(m_root[kByMax]).leastUpperKey;
}

bool CActiveEdgeIndex::Less(int order, std::int32_t a, std::int32_t b) const {
  const SEntry& x = Slot(a).entry;
  const SEntry& y = Slot(b).entry;
  const std::int32_t kx = order == kByMax ? x.maxX : x.minX;
  const std::int32_t ky = order == kByMax ? y.maxX : y.minX;
  return kx != ky ? kx < ky : x.edge->index < y.edge->index;
}

void CActiveEdgeIndex::Pull(int order, std::int32_t n) {
  if (order != kByMax) return;
  SSlot& s = Slot(n);
  s.sumCount = s.entry.count;
  s.sumWinding = s.entry.winding;
  s.leastMinX = s.entry.minX;
  s.leastUpperKey = s.entry.upperKey;
  for (const std::int32_t c : s.child[kByMax]) {
    if (c == kNone) continue;
    const SSlot& child = Slot(c);
    s.sumCount += child.sumCount;
    s.sumWinding += child.sumWinding;
    s.leastMinX = std::min(s.leastMinX, child.leastMinX);
    s.leastUpperKey = std::min(s.leastUpperKey, child.leastUpperKey);
  }
}

// The child link goes in by value, as the subtree to split, and by reference, as the place for the
// result. The references stay good because m_slots does not grow during the recursion.
void CActiveEdgeIndex::Split(int order, std::int32_t t, std::int32_t s, std::int32_t& left, std::int32_t& right) {
  if (t == kNone) {
    left = right = kNone;
    return;
  }
  std::int32_t* child = Slot(t).child[order];
  if (Less(order, t, s)) {
    Split(order, child[kRight], s, child[kRight], right);
    left = t;
  } else {
    Split(order, child[kLeft], s, left, child[kLeft]);
    right = t;
  }
  Pull(order, t);
}

// Each key in a must come before each key in b. The root with the higher priority stays on top,
// which keeps the expected depth logarithmic.
std::int32_t CActiveEdgeIndex::Merge(int order, std::int32_t a, std::int32_t b) {
  if (a == kNone) return b;
  if (b == kNone) return a;
  if (Slot(a).priority > Slot(b).priority) {
    std::int32_t* child = Slot(a).child[order];
    child[kRight] = Merge(order, child[kRight], b);
    Pull(order, a);
    return a;
  }
  std::int32_t* child = Slot(b).child[order];
  child[kLeft] = Merge(order, a, child[kLeft]);
  Pull(order, b);
  return b;
}

// Descends by the cached keys and puts the merge of the node's two subtrees in its place. Each
// ancestor is pulled on the way back, so its sums lose the removed edge.
std::int32_t CActiveEdgeIndex::EraseFrom(int order, std::int32_t t, std::int32_t s) {
  KORV_CHECK(t != kNone, E_UNEXPECTED);
  std::int32_t* child = Slot(t).child[order];
  if (t == s) return Merge(order, child[kLeft], child[kRight]);
  if (Less(order, s, t)) {
    child[kLeft] = EraseFrom(order, child[kLeft], s);
  } else {
    child[kRight] = EraseFrom(order, child[kRight], s);
  }
  Pull(order, t);
  return t;
}

// From a non-zero seed this never yields zero, a state it could not leave. From 1 the three steps
// give 8193, 8193 and 270369.
std::uint32_t CActiveEdgeIndex::NextPriority() {
  // xorshift32
  std::uint32_t x = m_seed;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  m_seed = x;
  return x;
}

}  // namespace Korv
