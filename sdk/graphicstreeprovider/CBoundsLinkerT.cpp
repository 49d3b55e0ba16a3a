// The sweep of the bounds linker and its union-find, compiled once for the
// linker of SLinkedBounds.
#include "CBoundsLinkerT.h"

namespace Korv {

template <class TBounds>
void CBoundsLinkerT<TBounds>::Link() {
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
  // copied into an array of their own so that the search for the boxes the
  // next one meets reads them one after the other. lowestBottom is the
  // least bottom among them: while it is not below the lowest top to come,
  // no box retires and the arrays are left as they are. The sides are cut
  // into runs of kRun boxes, each with the box that holds them all; a run
  // whose box the next one does not meet is passed over.
  std::vector<TBounds*> active;
  std::vector<SRun> sides;  // of each open box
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
        if (sides[a].Bottom < lowestTop) continue;  // retired
        active[kept] = active[a];
        sides[kept] = sides[a];
        if (sides[a].Bottom < lowestBottom) lowestBottom = sides[a].Bottom;
        ++kept;
      }
      active.resize(kept);
      sides.resize(kept);
      Cover(runs, 0, sides);
    }
    met.clear();
    const double left = h->Left, right = h->Right, top = h->Top, bottom = h->Bottom;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const SRun& run = runs[r];
      if (!run.Meets(left, right, top, bottom)) continue;
      const std::size_t end = std::min(active.size(), (r + 1) * kRun);
      for (std::size_t a = r * kRun; a < end; ++a) {
        if (sides[a].Meets(left, right, top, bottom)) met.push_back(a);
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
    sides.insert(sides.begin() + at, SRun{left, right, top, bottom});
    if (static_cast<std::size_t>(at) + 1 == active.size() && at % kRun != 0) {
      runs.back().Widen(left, right, top, bottom);  // added last, to a run begun
    } else {
      Cover(runs, static_cast<std::size_t>(at) / kRun, sides);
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

template <class TBounds>
void CBoundsLinkerT<TBounds>::Cover(std::vector<SRun>& runs, std::size_t first, const std::vector<SRun>& sides) {
  const std::size_t count = sides.size();
  runs.resize((count + kRun - 1) / kRun);
  for (std::size_t r = first; r < runs.size(); ++r) {
    SRun run;
    const std::size_t end = std::min(count, (r + 1) * kRun);
    for (std::size_t a = r * kRun; a < end; ++a) run.Widen(sides[a].Left, sides[a].Right, sides[a].Top, sides[a].Bottom);
    runs[r] = run;
  }
}

template <class TBounds>
std::size_t CBoundsLinkerT<TBounds>::Find(std::size_t id) {
  KORV_CHECK(id < m_parent.size(), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  std::size_t root = id;
  while (m_parent[root] != root) root = m_parent[root];
  while (m_parent[id] != root) id = std::exchange(m_parent[id], root);
  KORV_CHECK(m_slotOfRoot[root] != kNone, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  return root;
}

template <class TBounds>
void CBoundsLinkerT<TBounds>::Merge(std::size_t first, std::size_t second) {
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

template <class TBounds>
void CBoundsLinkerT<TBounds>::BuildLinks(std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs) {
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

template <class TBounds>
void CBoundsLinkerT<TBounds>::BuildGroups() {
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

template class CBoundsLinkerT<SLinkedBounds>;

}  // namespace Korv
