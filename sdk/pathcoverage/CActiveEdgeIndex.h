// The edges on the sweep line, kept so that an event finds what it needs
// without looking at every one: each edge is ordered once by the greatest x
// of its current vertices (with the sums of count and winding, the least x
// and the least upper point of every subtree) and once by the least x. An
// event at x then visits only the edges whose span in x holds x, and the
// edges either side of it nearest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "SEdge.h"

namespace Korv {

class CActiveEdgeIndex {
 public:
  struct SEntry {
    SEdge* edge = nullptr;
    std::int32_t minX = 0;
    std::int32_t maxX = 0;
    // The sweep key of the upper vertex (y, then x, as unsigned).
    std::uint64_t upperKey = 0;
    std::int64_t count = 0;
    std::int64_t winding = 0;
  };

  // Adds e (nothing when it is there already), reading its extent from its
  // current vertices: an edge whose vertices change must leave and come back.
  void Insert(SEdge* e);
  // Removes e; false when it was not there.
  bool Erase(const SEdge* e);
  bool Contains(const SEdge* e) const;
  void Clear();
  std::size_t Size() const { return m_size; }
  // The edges in the order of their index.
  std::vector<SEdge*> InIndexOrder() const;

  CActiveEdgeIndex& operator=(std::initializer_list<SEdge*> edges);
  bool operator==(const std::vector<SEdge*>& edges) const { return InIndexOrder() == edges; }

  // The sums of count and winding over the edges lying wholly left of x.
  void SumLeftOf(std::int32_t x, std::int64_t& count, std::int64_t& winding) const;
  // The least upper key of all edges; all ones when there are none.
  std::uint64_t LeastUpperKey() const;

  // Calls f(entry) for every edge with minX <= x <= maxX, in no set order.
  template <class F>
  void ForEachSpanning(std::int32_t x, F&& f) const {
    Spanning(m_root[kByMax], x, f);
  }
  // Calls f(entry) for the edges lying wholly left of x, greatest maxX first,
  // until f returns false.
  template <class F>
  void ForEachLeftNearestFirst(std::int32_t x, F&& f) const {
    NearestFirst(kByMax, m_root[kByMax], x, f);
  }
  // Calls f(entry) for the edges lying wholly right of x, least minX first,
  // until f returns false.
  template <class F>
  void ForEachRightNearestFirst(std::int32_t x, F&& f) const {
    NearestFirst(kByMin, m_root[kByMin], x, f);
  }

 private:
  static constexpr std::int32_t kNone = -1;

  // The two orders, and a node's two sides in each.
  enum { kByMax = 0, kByMin = 1 };
  enum { kLeft = 0, kRight = 1 };

  // Two tree nodes per slot: one in the order by maxX, one by minX.
  struct SSlot {
    SEntry entry;
    std::uint32_t priority = 0;
    std::int32_t child[2][2] = {{kNone, kNone}, {kNone, kNone}};  // [order][side]
    // Of the subtree in the order by maxX.
    std::int64_t sumCount = 0, sumWinding = 0;
    std::int32_t leastMinX = 0;
    std::uint64_t leastUpperKey = 0;
  };

  const SSlot& Slot(std::int32_t n) const { return m_slots[static_cast<std::size_t>(n)]; }
  SSlot& Slot(std::int32_t n) { return m_slots[static_cast<std::size_t>(n)]; }
  bool Less(int order, std::int32_t a, std::int32_t b) const;
  // Recomputes n's subtree sums from its children in the order by maxX.
  void Pull(int order, std::int32_t n);
  // Splits the tree at slot s's key: keys before it left, the rest right.
  void Split(int order, std::int32_t t, std::int32_t s, std::int32_t& left, std::int32_t& right);
  std::int32_t Merge(int order, std::int32_t a, std::int32_t b);
  std::int32_t EraseFrom(int order, std::int32_t t, std::int32_t s);
  std::uint32_t NextPriority();

  template <class F>
  void Spanning(std::int32_t n, std::int32_t x, F& f) const {
    while (n != kNone) {
      const SSlot& s = Slot(n);
      if (s.leastMinX > x) return;
      if (s.entry.maxX < x) {
        n = s.child[kByMax][kRight];
        continue;
      }
      Spanning(s.child[kByMax][kLeft], x, f);
      if (s.entry.minX <= x) f(static_cast<const SEntry&>(s.entry));
      n = s.child[kByMax][kRight];
    }
  }
  // The edges beyond x in the given order (wholly left of x by maxX, wholly
  // right of x by minX), nearest to x first, until f returns false.
  template <class F>
  bool NearestFirst(int order, std::int32_t n, std::int32_t x, F& f) const {
    const int near = order == kByMax ? kRight : kLeft;
    const int far = 1 - near;
    while (n != kNone) {
      const SSlot& s = Slot(n);
      // An edge not beyond x has none beyond it on its near side either.
      if (order == kByMax ? s.entry.maxX < x : s.entry.minX > x) {
        if (!NearestFirst(order, s.child[order][near], x, f)) return false;
        if (!f(static_cast<const SEntry&>(s.entry))) return false;
      }
      n = s.child[order][far];
    }
    return true;
  }

  std::vector<SSlot> m_slots;
  std::vector<std::int32_t> m_free;
  // The slot of each edge by its index, kNone when it is not here.
  std::vector<std::int32_t> m_slotOfEdge;
  std::int32_t m_root[2] = {kNone, kNone};
  std::size_t m_size = 0;
  std::uint32_t m_seed = 0x9E3779B9u;
};

}  // namespace Korv
