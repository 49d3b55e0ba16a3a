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
  void Link() {
    if (m_linked) return;
    const auto n = static_cast<std::size_t>(m_nextId);
    m_parent.resize(n);
    m_size.assign(n, 1);
    m_slotOfRoot.assign(n, kNone);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    // A box is retired once every box still to come starts below its bottom:
    // it can meet none of them. The lowest top still to come is read from
    // the end of the order, so a top placed out of turn (near-equal tops are
    // ordered by closeness, which is not transitive) never retires a box early.
    std::vector<double> lowestTopFrom(n + 1, std::numeric_limits<double>::infinity());
    for (std::size_t k = n; k-- > 0;) lowestTopFrom[k] = std::fmin(m_all[k]->Top, lowestTopFrom[k + 1]);
    // The boxes not yet retired, in the order of the sweep, with their sides
    // copied into arrays of their own so that the search for the boxes the
    // next one meets reads them one after the other. lowestBottom is the
    // least bottom among them: while it is not below the lowest top to come,
    // no box retires and the arrays are left as they are. The arrays are cut
    // into runs of kRun boxes, each with the box that holds them all; a run
    // whose box the next one does not meet is passed over.
    std::vector<TBounds*> active;
    std::vector<double> lefts, rights, tops, bottoms;
    std::vector<SRun> runs;
    double lowestBottom = std::numeric_limits<double>::infinity();
    std::vector<std::size_t> met;
    for (std::size_t k = 0; k < n; ++k) {
      TBounds* h = m_all[k];
      const auto hi = static_cast<std::size_t>(h->Id);
      const double lowestTop = lowestTopFrom[k];
      if (lowestBottom < lowestTop) {
        std::size_t kept = 0;
        lowestBottom = std::numeric_limits<double>::infinity();
        for (std::size_t a = 0; a < active.size(); ++a) {
          if (bottoms[a] < lowestTop) continue;  // retired
          active[kept] = active[a];
          lefts[kept] = lefts[a];
          rights[kept] = rights[a];
          tops[kept] = tops[a];
          bottoms[kept] = bottoms[a];
          if (bottoms[a] < lowestBottom) lowestBottom = bottoms[a];
          ++kept;
        }
        active.resize(kept);
        lefts.resize(kept);
        rights.resize(kept);
        tops.resize(kept);
        bottoms.resize(kept);
        Cover(runs, 0, lefts, rights, tops, bottoms);
      }
      met.clear();
      const double left = h->Left, right = h->Right, top = h->Top, bottom = h->Bottom;
      for (std::size_t r = 0; r < runs.size(); ++r) {
        const SRun& run = runs[r];
        if (!((run.Left <= right) & (left <= run.Right) & (run.Top <= bottom) & (top <= run.Bottom))) continue;
        const std::size_t end = std::min(active.size(), (r + 1) * kRun);
        for (std::size_t a = r * kRun; a < end; ++a) {
          if ((lefts[a] <= right) & (left <= rights[a]) & (tops[a] <= bottom) & (top <= bottoms[a])) met.push_back(a);
        }
      }
      bool joined = false;
      for (const std::size_t a : met) {
        const TBounds* w = active[a];
        pairs.emplace_back(std::min(w->Id, h->Id), std::max(w->Id, h->Id));
        if (!joined) {
          // h joins the group of the first box it meets.
          const std::size_t root = Find(static_cast<std::size_t>(w->Id));
          m_parent[hi] = root;
          ++m_size[root];
          joined = true;
        } else {
          Merge(Find(hi), Find(static_cast<std::size_t>(w->Id)));
        }
      }
      const auto at = static_cast<std::ptrdiff_t>(OrderedPosition(active, h));
      active.insert(active.begin() + at, h);
      lefts.insert(lefts.begin() + at, left);
      rights.insert(rights.begin() + at, right);
      tops.insert(tops.begin() + at, top);
      bottoms.insert(bottoms.begin() + at, bottom);
      if (static_cast<std::size_t>(at) + 1 == active.size() && at % kRun != 0) {
        runs.back().Widen(left, right, top, bottom);  // added last, to a run begun
      } else {
        Cover(runs, static_cast<std::size_t>(at) / kRun, lefts, rights, tops, bottoms);
      }
      if (bottom < lowestBottom) lowestBottom = bottom;
      if (!joined) {
        m_parent[hi] = hi;
        m_slotOfRoot[hi] = m_live.size();
        m_live.push_back(true);
      }
    }
    BuildLinks(pairs);
    BuildGroups();
    m_linked = true;
  }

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

  // The box holding every box of one run of the sweep's open boxes. Sides
  // that are not numbers are left out: such a box meets nothing.
  struct SRun {
    double Left = std::numeric_limits<double>::infinity();
    double Right = -std::numeric_limits<double>::infinity();
    double Top = std::numeric_limits<double>::infinity();
    double Bottom = -std::numeric_limits<double>::infinity();

    void Widen(double left, double right, double top, double bottom) {
      if (left < Left) Left = left;
      if (right > Right) Right = right;
      if (top < Top) Top = top;
      if (bottom > Bottom) Bottom = bottom;
    }
  };

  // Makes the runs from run `first` on hold the boxes now in the arrays.
  static void Cover(std::vector<SRun>& runs, std::size_t first, const std::vector<double>& lefts,
                    const std::vector<double>& rights, const std::vector<double>& tops,
                    const std::vector<double>& bottoms) {
    const std::size_t count = lefts.size();
    runs.resize((count + kRun - 1) / kRun);
    for (std::size_t r = first; r < runs.size(); ++r) {
      SRun run;
      const std::size_t end = std::min(count, (r + 1) * kRun);
      for (std::size_t a = r * kRun; a < end; ++a) run.Widen(lefts[a], rights[a], tops[a], bottoms[a]);
      runs[r] = run;
    }
  }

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

  std::size_t Find(std::size_t id) {
    KORV_CHECK(id < m_parent.size(), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    std::size_t root = id;
    while (m_parent[root] != root) root = m_parent[root];
    while (m_parent[id] != root) id = std::exchange(m_parent[id], root);
    KORV_CHECK(m_slotOfRoot[root] != kNone, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    return root;
  }

  // The second group joins the first, which keeps its place among the groups.
  void Merge(std::size_t first, std::size_t second) {
    if (first == second) return;
    const std::size_t slot = m_slotOfRoot[first];
    m_live[m_slotOfRoot[second]] = false;
    std::size_t root = first, child = second;
    if (m_size[root] < m_size[child]) std::swap(root, child);
    m_parent[child] = root;
    m_size[root] += m_size[child];
    m_slotOfRoot[child] = kNone;
    m_slotOfRoot[root] = slot;
  }

  void BuildLinks(std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs) {
    const auto n = static_cast<std::size_t>(m_nextId);
    m_linkStart.assign(n + 1, 0);
    for (const auto& pair : pairs) ++m_linkStart[static_cast<std::size_t>(pair.first) + 1];
    for (std::size_t i = 0; i < n; ++i) m_linkStart[i + 1] += m_linkStart[i];
    m_linkIds.resize(pairs.size());
    std::vector<std::size_t> next(m_linkStart.begin(), m_linkStart.end() - 1);
    for (const auto& pair : pairs) m_linkIds[next[static_cast<std::size_t>(pair.first)]++] = pair.second;
    for (std::size_t i = 0; i < n; ++i) {
      std::sort(m_linkIds.begin() + static_cast<std::ptrdiff_t>(m_linkStart[i]),
                m_linkIds.begin() + static_cast<std::ptrdiff_t>(m_linkStart[i + 1]));
    }
  }

  // Live slots in the order made become groups 0, 1, 2, ...; ids are taken in
  // ascending order, so each group's ids come out ascending.
  void BuildGroups() {
    const auto n = static_cast<std::size_t>(m_nextId);
    std::vector<std::size_t> groupOfSlot(m_live.size(), kNone);
    std::size_t groups = 0;
    for (std::size_t slot = 0; slot < m_live.size(); ++slot) {
      if (m_live[slot]) groupOfSlot[slot] = groups++;
    }
    std::vector<std::size_t> groupOfId(n);
    m_groupStart.assign(groups + 1, 0);
    for (std::size_t id = 0; id < n; ++id) {
      const std::size_t g = groupOfSlot[m_slotOfRoot[Find(id)]];
      KORV_CHECK(g != kNone, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
      groupOfId[id] = g;
      ++m_groupStart[g + 1];
    }
    for (std::size_t g = 0; g < groups; ++g) m_groupStart[g + 1] += m_groupStart[g];
    m_groupIds.resize(n);
    std::vector<std::size_t> next(m_groupStart.begin(), m_groupStart.end() - 1);
    for (std::size_t id = 0; id < n; ++id) m_groupIds[next[groupOfId[id]]++] = id;
    std::vector<std::size_t>().swap(m_parent);
    std::vector<std::size_t>().swap(m_size);
    std::vector<std::size_t>().swap(m_slotOfRoot);
    std::vector<bool>().swap(m_live);
  }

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

}  // namespace Korv
