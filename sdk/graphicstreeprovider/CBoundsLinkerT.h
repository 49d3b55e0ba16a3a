// Joins bounding boxes that meet into groups by one top-to-bottom sweep, and
// records for every box the later boxes (larger ids) that meet it. The boxes
// are taken in an order that is not transitive (tops and lefts within a
// relative tolerance count as equal), so the ordered lists of boxes are kept
// by pairwise insertion, never by a sort or a binary search (id lists are
// plain integers and sorted as such).
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "CException.h"

namespace Korv {

// One box of the linker; Id is its position in the order of adding.
struct SLinkedBounds {
  double Left = 0;
  double Right = 0;
  double Top = 0;
  double Bottom = 0;
  std::uint64_t Id = 0;
};

template <class TBounds = SLinkedBounds>
class CBoundsLinkerT {
 public:
  using Ids = std::vector<std::uint64_t>;

  CBoundsLinkerT() = default;
  CBoundsLinkerT(const CBoundsLinkerT&) = delete;
  CBoundsLinkerT& operator=(const CBoundsLinkerT&) = delete;

  // Two values within DBL_EPSILON of each other, relative to either (absolute
  // when one of them is 0).
  static bool Close(double a, double b) {
    const double tolerance = DBL_EPSILON;
    if (a == 0) return std::fabs(b) <= tolerance;
    if (b == 0) return std::fabs(a) <= tolerance;
    const double difference = std::fabs(a - b);
    return difference / std::fabs(a) <= tolerance || difference / std::fabs(b) <= tolerance;
  }

  // Top to bottom, then left to right, ties (within the tolerance) broken by
  // the order of adding.
  static bool Less(const TBounds* a, const TBounds* b) {
    KORV_CHECK_POINTER(a);
    KORV_CHECK_POINTER(b);
    if (a->Id == b->Id) return false;
    if (!Close(a->Top, b->Top)) return a->Top < b->Top;
    if (!Close(a->Left, b->Left)) return a->Left < b->Left;
    return a->Id < b->Id;
  }

  // The boxes live in the linker's own chunked store (their addresses stay).
  void Add(double left, double right, double top, double bottom) {
    TBounds& box = m_boxes.emplace_back();
    box.Left = left;
    box.Right = right;
    box.Top = top;
    box.Bottom = bottom;
    box.Id = m_nextId++;
    InsertOrdered(m_all, &box);
  }

  std::uint64_t Count() const { return m_nextId; }

  // The sweep; runs once.
  void Link();

  // The groups, in the order the sweep made them, each with ascending ids.
  std::size_t GroupCount() {
    Link();
    return m_groupStart.empty() ? 0 : m_groupStart.size() - 1;
  }
  std::span<const std::uint64_t> Group(std::size_t g) {
    Link();
    return std::span<const std::uint64_t>(m_groupIds.data() + m_groupStart[g], m_groupStart[g + 1] - m_groupStart[g]);
  }
  // The ascending larger ids whose boxes meet box id.
  std::span<const std::uint64_t> LinksOf(std::uint64_t id) {
    Link();
    const auto i = static_cast<std::size_t>(id);
    return std::span<const std::uint64_t>(m_linkIds.data() + m_linkStart[i], m_linkStart[i + 1] - m_linkStart[i]);
  }

  // The same as lists.
  std::vector<Ids> GetGroups() {
    std::vector<Ids> out;
    for (std::size_t g = 0; g < GroupCount(); ++g) {
      const auto ids = Group(g);
      out.emplace_back(ids.begin(), ids.end());
    }
    return out;
  }
  std::vector<Ids> GetLinks() {
    Link();
    std::vector<Ids> out;
    for (std::uint64_t id = 0; id < m_nextId; ++id) {
      const auto ids = LinksOf(id);
      out.emplace_back(ids.begin(), ids.end());
    }
    return out;
  }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::size_t kRun = 16;

  // The sides of one open box, or the box holding every box of one run of
  // them (sides that are not numbers are left out: such a box meets nothing).
  struct SRun {
    double Left = std::numeric_limits<double>::infinity();
    double Right = -std::numeric_limits<double>::infinity();
    double Top = std::numeric_limits<double>::infinity();
    double Bottom = -std::numeric_limits<double>::infinity();

    bool Meets(double left, double right, double top, double bottom) const {
      return (Left <= right) & (left <= Right) & (Top <= bottom) & (top <= Bottom);
    }
    void Widen(double left, double right, double top, double bottom) {
      if (left < Left) Left = left;
      if (right > Right) Right = right;
      if (top < Top) Top = top;
      if (bottom > Bottom) Bottom = bottom;
    }
  };

  // Makes the runs from run `first` on hold the boxes now in the arrays.
  static void Cover(std::vector<SRun>& runs, std::size_t first, const std::vector<SRun>& sides);

  // Inserts after the last entry that box does not precede, searching from the
  // end: boxes arriving in sweep order cost one comparison.
  static std::size_t OrderedPosition(const std::vector<TBounds*>& list, const TBounds* box) {
    std::size_t position = list.size();
    while (position > 0 && Less(box, list[position - 1])) --position;
    return position;
  }
  static void InsertOrdered(std::vector<TBounds*>& list, TBounds* box) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(OrderedPosition(list, box)), box);
  }

  std::size_t Find(std::size_t id);

  // The second group joins the first, which keeps its place among the groups.
  void Merge(std::size_t first, std::size_t second);

  void BuildLinks(std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs);

  // Live slots in the order made become groups 0, 1, 2, ...; ids are taken in
  // ascending order, so each group's ids come out ascending.
  void BuildGroups();

  std::uint64_t m_nextId = 0;
  std::deque<TBounds> m_boxes;
  std::vector<TBounds*> m_all;
  bool m_linked = false;
  // Results: the ids of every group (and of every link set) one after the
  // other, with the start of each.
  std::vector<std::uint64_t> m_groupIds;
  std::vector<std::size_t> m_groupStart;
  std::vector<std::uint64_t> m_linkIds;
  std::vector<std::size_t> m_linkStart;
  // Sweep state: a union-find forest over the ids; each root knows the slot
  // (order of making) of its group, and merged-away slots die.
  std::vector<std::size_t> m_parent;
  std::vector<std::size_t> m_size;
  std::vector<std::size_t> m_slotOfRoot;
  std::vector<bool> m_live;
};

// Defined, for the one kind of box in use, in CBoundsLinkerT.cpp.
extern template class CBoundsLinkerT<SLinkedBounds>;

}  // namespace Korv
