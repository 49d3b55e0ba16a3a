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
#include <limits>
#include <list>
#include <memory>
#include <new>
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

  void Add(double left, double right, double top, double bottom) {
    std::unique_ptr<TBounds> box(new (std::nothrow) TBounds());
    KORV_CHECK(box != nullptr, E_OUTOFMEMORY);
    box->Left = left;
    box->Right = right;
    box->Top = top;
    box->Bottom = bottom;
    box->Id = m_nextId;
    TBounds* added = box.get();
    m_owned.push_back(std::move(box));
    ++m_nextId;
    InsertOrdered(m_all, added);
  }

  std::uint64_t Count() const { return m_nextId; }

  // The sweep; runs once.
  void Link() {
    if (m_linked) return;
    m_links.assign(static_cast<std::size_t>(m_nextId), Ids());
    m_storeOf.assign(static_cast<std::size_t>(m_nextId), kNoGroup);
    // A box is retired once every box still to come starts below its bottom:
    // it can meet none of them. The lowest top still to come is read from
    // the end of the order, so a top placed out of turn (near-equal tops are
    // ordered by closeness, which is not transitive) never retires a box early.
    std::vector<TBounds*> order(m_all.begin(), m_all.end());
    std::vector<double> lowestTopFrom(order.size() + 1, std::numeric_limits<double>::infinity());
    for (std::size_t k = order.size(); k-- > 0;) lowestTopFrom[k] = std::fmin(order[k]->Top, lowestTopFrom[k + 1]);
    std::list<TBounds*> active;
    for (std::size_t k = 0; k < order.size(); ++k) {
      TBounds* h = order[k];
      bool joined = false;
      for (auto it = active.begin(); it != active.end();) {
        TBounds* w = *it;
        if (w->Bottom < lowestTopFrom[k]) {
          it = active.erase(it);
          continue;
        }
        ++it;
        if (!(w->Left <= h->Right && h->Left <= w->Right && w->Top <= h->Bottom && h->Top <= w->Bottom)) continue;
        const std::uint64_t low = w->Id < h->Id ? w->Id : h->Id;
        const std::uint64_t high = w->Id < h->Id ? h->Id : w->Id;
        m_links[static_cast<std::size_t>(low)].push_back(high);
        if (!joined) {
          Join(SlotOf(w->Id), h->Id);
          joined = true;
        } else {
          Merge(SlotOf(h->Id), SlotOf(w->Id));
        }
      }
      InsertOrdered(active, h);
      if (!joined) NewGroup(h->Id);
    }
    for (Ids& link : m_links) std::sort(link.begin(), link.end());
    m_groups.clear();
    for (std::size_t slot = 0; slot < m_live.size(); ++slot) {
      if (!m_live[slot]) continue;
      Ids& ids = m_stores[m_slotStore[slot]];
      std::sort(ids.begin(), ids.end());
      m_groups.push_back(std::move(ids));
    }
    m_stores.clear();
    m_storeOf.clear();
    m_ownerOf.clear();
    m_slotStore.clear();
    m_live.clear();
    m_linked = true;
  }

  // The groups, each an ascending set of ids, in the order the sweep made them.
  const std::vector<Ids>& GetGroups() {
    Link();
    return m_groups;
  }

  // Per id, the ascending larger ids whose boxes meet it.
  const std::vector<Ids>& GetLinks() {
    Link();
    return m_links;
  }

 private:
  static constexpr std::size_t kNoGroup = ~std::size_t{0};

  // Inserts after the last entry that box does not precede, searching from the
  // end: boxes arriving in sweep order cost one comparison.
  template <class TList>
  static void InsertOrdered(TList& list, TBounds* box) {
    auto position = list.end();
    while (position != list.begin()) {
      auto previous = std::prev(position);
      if (!Less(box, *previous)) break;
      position = previous;
    }
    list.insert(position, box);
  }

  std::size_t SlotOf(std::uint64_t id) const {
    const std::size_t store = id < m_storeOf.size() ? m_storeOf[static_cast<std::size_t>(id)] : kNoGroup;
    const std::size_t slot = store < m_ownerOf.size() ? m_ownerOf[store] : kNoGroup;
    KORV_CHECK(slot != kNoGroup && slot < m_live.size() && m_live[slot], HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    return slot;
  }

  void Join(std::size_t slot, std::uint64_t id) {
    const std::size_t store = m_slotStore[slot];
    m_stores[store].push_back(id);
    m_storeOf[static_cast<std::size_t>(id)] = store;
  }

  void NewGroup(std::uint64_t id) {
    const std::size_t slot = m_live.size();
    const std::size_t store = m_stores.size();
    m_stores.push_back(Ids{id});
    m_ownerOf.push_back(slot);
    m_slotStore.push_back(store);
    m_live.push_back(true);
    m_storeOf[static_cast<std::size_t>(id)] = store;
  }

  // The second group's ids join the first, which keeps its place. The ids of
  // the smaller list are the ones moved, into the larger list, which then
  // stands for the first group.
  void Merge(std::size_t first, std::size_t second) {
    if (first == second) return;
    std::size_t into = m_slotStore[first];
    std::size_t from = m_slotStore[second];
    if (m_stores[into].size() < m_stores[from].size()) std::swap(into, from);
    Ids& target = m_stores[into];
    target.reserve(target.size() + m_stores[from].size());
    for (std::uint64_t id : m_stores[from]) {
      target.push_back(id);
      m_storeOf[static_cast<std::size_t>(id)] = into;
    }
    Ids().swap(m_stores[from]);
    m_slotStore[first] = into;
    m_ownerOf[into] = first;
    m_ownerOf[from] = kNoGroup;
    m_live[second] = false;
  }

  std::uint64_t m_nextId = 0;
  std::list<TBounds*> m_all;
  std::vector<std::unique_ptr<TBounds>> m_owned;
  bool m_linked = false;
  std::vector<Ids> m_groups;
  std::vector<Ids> m_links;
  // Sweep state. Groups are slots in the order made (merged-away slots die);
  // each slot's ids live in a store, and every id knows its store.
  std::vector<Ids> m_stores;
  std::vector<std::size_t> m_storeOf;    // id -> store
  std::vector<std::size_t> m_ownerOf;    // store -> slot
  std::vector<std::size_t> m_slotStore;  // slot -> store
  std::vector<bool> m_live;
};

}  // namespace Korv
