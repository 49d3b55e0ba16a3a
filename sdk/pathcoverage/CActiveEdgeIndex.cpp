// Both orders are treaps over one array of slots, with a fixed seed for the
// priorities so that a run repeats exactly.
#include "CActiveEdgeIndex.h"

#include <algorithm>
#include <utility>

#include "CSweepLineT.h"

namespace Korv {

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
  s = SSlot();
  s.entry.edge = e;
  s.entry.minX = std::min(lower.x, upper.x);
  s.entry.maxX = std::max(lower.x, upper.x);
  s.entry.upperKey = CSweepLineT::KeyOf(upper.x, upper.y);
  s.entry.count = e->count;
  s.entry.winding = e->winding;
  s.priority = NextPriority();
  Pull(n);
  if (e->index >= m_slotOfEdge.size()) m_slotOfEdge.resize(e->index + 1, kNone);
  m_slotOfEdge[e->index] = n;

  std::int32_t left, right;
  SplitMax(m_maxRoot, n, left, right);
  m_maxRoot = MergeMax(MergeMax(left, n), right);
  SplitMin(m_minRoot, n, left, right);
  m_minRoot = MergeMin(MergeMin(left, n), right);
  ++m_size;
}

bool CActiveEdgeIndex::Erase(const SEdge* e) {
  if (!Contains(e)) return false;
  const std::int32_t n = m_slotOfEdge[e->index];
  m_maxRoot = EraseMax(m_maxRoot, n);
  m_minRoot = EraseMin(m_minRoot, n);
  m_slotOfEdge[e->index] = kNone;
  m_slots[static_cast<std::size_t>(n)].entry.edge = nullptr;
  m_free.push_back(n);
  --m_size;
  return true;
}

bool CActiveEdgeIndex::Contains(const SEdge* e) const {
  if (e == nullptr || e->index >= m_slotOfEdge.size()) return false;
  const std::int32_t n = m_slotOfEdge[e->index];
  return n != kNone && m_slots[static_cast<std::size_t>(n)].entry.edge == e;
}

void CActiveEdgeIndex::Clear() {
  m_slots.clear();
  m_free.clear();
  m_slotOfEdge.clear();
  m_maxRoot = kNone;
  m_minRoot = kNone;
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

void CActiveEdgeIndex::SumLeftOf(std::int32_t x, std::int64_t& count, std::int64_t& winding) const {
  count = 0;
  winding = 0;
  std::int32_t n = m_maxRoot;
  while (n != kNone) {
    const SSlot& s = m_slots[static_cast<std::size_t>(n)];
    if (s.entry.maxX < x) {
      if (s.maxLeft != kNone) {
        const SSlot& l = m_slots[static_cast<std::size_t>(s.maxLeft)];
        count += l.sumCount;
        winding += l.sumWinding;
      }
      count += s.entry.count;
      winding += s.entry.winding;
      n = s.maxRight;
    } else {
      n = s.maxLeft;
    }
  }
}

std::uint64_t CActiveEdgeIndex::LeastUpperKey() const {
  return m_maxRoot == kNone ? UINT64_MAX : m_slots[static_cast<std::size_t>(m_maxRoot)].leastUpperKey;
}

bool CActiveEdgeIndex::MaxLess(std::int32_t a, std::int32_t b) const {
  const SEntry& x = m_slots[static_cast<std::size_t>(a)].entry;
  const SEntry& y = m_slots[static_cast<std::size_t>(b)].entry;
  return x.maxX != y.maxX ? x.maxX < y.maxX : x.edge->index < y.edge->index;
}

bool CActiveEdgeIndex::MinLess(std::int32_t a, std::int32_t b) const {
  const SEntry& x = m_slots[static_cast<std::size_t>(a)].entry;
  const SEntry& y = m_slots[static_cast<std::size_t>(b)].entry;
  return x.minX != y.minX ? x.minX < y.minX : x.edge->index < y.edge->index;
}

void CActiveEdgeIndex::Pull(std::int32_t n) {
  SSlot& s = m_slots[static_cast<std::size_t>(n)];
  s.sumCount = s.entry.count;
  s.sumWinding = s.entry.winding;
  s.leastMinX = s.entry.minX;
  s.leastUpperKey = s.entry.upperKey;
  for (const std::int32_t c : {s.maxLeft, s.maxRight}) {
    if (c == kNone) continue;
    const SSlot& child = m_slots[static_cast<std::size_t>(c)];
    s.sumCount += child.sumCount;
    s.sumWinding += child.sumWinding;
    s.leastMinX = std::min(s.leastMinX, child.leastMinX);
    s.leastUpperKey = std::min(s.leastUpperKey, child.leastUpperKey);
  }
}

void CActiveEdgeIndex::SplitMax(std::int32_t t, std::int32_t s, std::int32_t& left, std::int32_t& right) {
  if (t == kNone) {
    left = right = kNone;
    return;
  }
  SSlot& node = m_slots[static_cast<std::size_t>(t)];
  if (MaxLess(t, s)) {
    std::int32_t l, r;
    SplitMax(node.maxRight, s, l, r);
    m_slots[static_cast<std::size_t>(t)].maxRight = l;
    Pull(t);
    left = t;
    right = r;
  } else {
    std::int32_t l, r;
    SplitMax(node.maxLeft, s, l, r);
    m_slots[static_cast<std::size_t>(t)].maxLeft = r;
    Pull(t);
    left = l;
    right = t;
  }
}

void CActiveEdgeIndex::SplitMin(std::int32_t t, std::int32_t s, std::int32_t& left, std::int32_t& right) {
  if (t == kNone) {
    left = right = kNone;
    return;
  }
  SSlot& node = m_slots[static_cast<std::size_t>(t)];
  if (MinLess(t, s)) {
    std::int32_t l, r;
    SplitMin(node.minRight, s, l, r);
    m_slots[static_cast<std::size_t>(t)].minRight = l;
    left = t;
    right = r;
  } else {
    std::int32_t l, r;
    SplitMin(node.minLeft, s, l, r);
    m_slots[static_cast<std::size_t>(t)].minLeft = r;
    left = l;
    right = t;
  }
}

std::int32_t CActiveEdgeIndex::MergeMax(std::int32_t a, std::int32_t b) {
  if (a == kNone) return b;
  if (b == kNone) return a;
  if (m_slots[static_cast<std::size_t>(a)].priority > m_slots[static_cast<std::size_t>(b)].priority) {
    const std::int32_t r = MergeMax(m_slots[static_cast<std::size_t>(a)].maxRight, b);
    m_slots[static_cast<std::size_t>(a)].maxRight = r;
    Pull(a);
    return a;
  }
  const std::int32_t l = MergeMax(a, m_slots[static_cast<std::size_t>(b)].maxLeft);
  m_slots[static_cast<std::size_t>(b)].maxLeft = l;
  Pull(b);
  return b;
}

std::int32_t CActiveEdgeIndex::MergeMin(std::int32_t a, std::int32_t b) {
  if (a == kNone) return b;
  if (b == kNone) return a;
  if (m_slots[static_cast<std::size_t>(a)].priority > m_slots[static_cast<std::size_t>(b)].priority) {
    const std::int32_t r = MergeMin(m_slots[static_cast<std::size_t>(a)].minRight, b);
    m_slots[static_cast<std::size_t>(a)].minRight = r;
    return a;
  }
  const std::int32_t l = MergeMin(a, m_slots[static_cast<std::size_t>(b)].minLeft);
  m_slots[static_cast<std::size_t>(b)].minLeft = l;
  return b;
}

std::int32_t CActiveEdgeIndex::EraseMax(std::int32_t t, std::int32_t s) {
  KORV_CHECK(t != kNone, E_UNEXPECTED);
  SSlot& node = m_slots[static_cast<std::size_t>(t)];
  if (t == s) return MergeMax(node.maxLeft, node.maxRight);
  if (MaxLess(s, t)) {
    const std::int32_t l = EraseMax(node.maxLeft, s);
    m_slots[static_cast<std::size_t>(t)].maxLeft = l;
  } else {
    const std::int32_t r = EraseMax(node.maxRight, s);
    m_slots[static_cast<std::size_t>(t)].maxRight = r;
  }
  Pull(t);
  return t;
}

std::int32_t CActiveEdgeIndex::EraseMin(std::int32_t t, std::int32_t s) {
  KORV_CHECK(t != kNone, E_UNEXPECTED);
  SSlot& node = m_slots[static_cast<std::size_t>(t)];
  if (t == s) return MergeMin(node.minLeft, node.minRight);
  if (MinLess(s, t)) {
    const std::int32_t l = EraseMin(node.minLeft, s);
    m_slots[static_cast<std::size_t>(t)].minLeft = l;
  } else {
    const std::int32_t r = EraseMin(node.minRight, s);
    m_slots[static_cast<std::size_t>(t)].minRight = r;
  }
  return t;
}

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
