// The bounds linker: its ordering, its groups and links against an all-pairs
// reference over seeded boxes, and the small cases of shared edges, gaps and
// chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <iomanip>
#include <map>
#include <cmath>
#include <random>
#include <vector>

#include "CBoundsLinkerT.h"
#include "CException.h"

namespace Korv::Testing {
namespace {

using Linker = CBoundsLinkerT<>;
using Ids = std::vector<std::uint64_t>;

struct SBox {
  double left, right, top, bottom;
};

bool Meet(const SBox& a, const SBox& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Connected components of "meet", each ascending, ordered by smallest id (the
// comparison below sorts both sides the same way).
std::vector<Ids> ReferenceGroups(const std::vector<SBox>& boxes) {
  const std::size_t n = boxes.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  std::function<std::size_t(std::size_t)> find = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (Meet(boxes[i], boxes[j])) parent[find(i)] = find(j);
    }
  }
  std::map<std::size_t, Ids> byRoot;
  for (std::size_t i = 0; i < n; ++i) byRoot[find(i)].push_back(i);
  std::vector<Ids> out;
  for (auto& [root, ids] : byRoot) out.push_back(ids);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Ids> Sorted(std::vector<Ids> groups) {
  std::sort(groups.begin(), groups.end());
  return groups;
}

Linker& Fill(Linker& linker, const std::vector<SBox>& boxes) {
  for (const SBox& b : boxes) linker.Add(b.left, b.right, b.top, b.bottom);
  return linker;
}

TEST(BoundsLinker, LessOrdersByTopThenLeftThenId) {
  const double top = 10;
  const double nearTop = top * (1 + DBL_EPSILON / 2);  // within the relative tolerance
  struct SRow {
    SLinkedBounds a, b;
    bool less;
  } rows[] = {
      {{5, 6, 1, 2, 7}, {0, 1, 2, 3, 1}, true},               // higher top first
      {{0, 1, 2, 3, 1}, {5, 6, 1, 2, 7}, false},
      {{5, 6, top, 20, 0}, {0, 1, nearTop, 20, 1}, false},  // tops close: left decides
      {{0, 1, nearTop, 20, 1}, {5, 6, top, 20, 0}, true},
      {{3, 4, top, 20, 9}, {3, 4, nearTop, 20, 2}, false},  // tops and lefts close: id decides
      {{3, 4, nearTop, 20, 2}, {3, 4, top, 20, 9}, true},
      {{3, 4, 0, 1, 4}, {3, 4, 0, 1, 4}, false},            // the same id
      {{1, 4, 0, 1, 1}, {3, 4, 1e-300, 1, 0}, true},        // 0 against a tiny top: close
  };
  for (const SRow& row : rows) EXPECT_EQ(Linker::Less(&row.a, &row.b), row.less) << row.a.Id << " " << row.b.Id;
  SLinkedBounds box;
  try {
    Linker::Less(nullptr, &box);
    ADD_FAILURE() << "no throw";
  } catch (const CException& e) {
    EXPECT_EQ(e.hr, E_POINTER);
  }
  try {
    Linker::Less(&box, nullptr);
    ADD_FAILURE() << "no throw";
  } catch (const CException& e) {
    EXPECT_EQ(e.hr, E_POINTER);
  }
}

TEST(BoundsLinker, SharedEdgesGapsAndChains) {
  struct SRow {
    const char* name;
    std::vector<SBox> boxes;
    std::vector<Ids> groups;
    std::vector<Ids> links;
  } rows[] = {
      {"shared edge", {{0, 10, 0, 10}, {10, 20, 0, 10}}, {{0, 1}}, {{1}, {}}},
      {"shared corner", {{0, 10, 0, 10}, {10, 20, 10, 20}}, {{0, 1}}, {{1}, {}}},
      {"gap", {{0, 10, 0, 10}, {10.5, 20, 0, 10}}, {{0}, {1}}, {{}, {}}},
      {"chain", {{0, 10, 0, 10}, {8, 18, 5, 15}, {16, 26, 12, 22}}, {{0, 1, 2}}, {{1}, {2}, {}}},
      {"nested", {{0, 10, 0, 10}, {2, 3, 2, 3}}, {{0, 1}}, {{1}, {}}},
      {"equal", {{1, 2, 1, 2}, {1, 2, 1, 2}, {1, 2, 1, 2}}, {{0, 1, 2}}, {{1, 2}, {2}, {}}},
      // The later box bridges two groups made first.
      {"bridge", {{0, 1, 0, 1}, {5, 6, 0, 1}, {0, 6, 1, 2}}, {{0, 1, 2}}, {{2}, {2}, {}}},
      {"empty", {}, {}, {}},
  };
  for (const SRow& row : rows) {
    Linker linker;
    Fill(linker, row.boxes);
    EXPECT_EQ(Sorted(linker.GetGroups()), Sorted(row.groups)) << row.name;
    EXPECT_EQ(linker.GetLinks(), row.links) << row.name;
  }
}

TEST(BoundsLinker, GroupsAndLinksMatchAllPairs) {
  std::mt19937 rng(36);
  for (int round = 0; round < 12; ++round) {
    std::vector<SBox> boxes;
    const int count = 200 + round * 40;
    std::uniform_int_distribution<int> grid(0, 60);
    std::uniform_int_distribution<int> size(0, 6);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int i = 0; i < count; ++i) {
      SBox b;
      const int k = kind(rng);
      if (k == 0 && !boxes.empty()) {
        b = boxes[std::uniform_int_distribution<std::size_t>(0, boxes.size() - 1)(rng)];  // equal
      } else if (k == 1 && !boxes.empty()) {
        // Touching: starts where another ends.
        const SBox& o = boxes[std::uniform_int_distribution<std::size_t>(0, boxes.size() - 1)(rng)];
        b = {o.right, o.right + size(rng), o.top, o.top + size(rng)};
      } else if (k == 2 && !boxes.empty()) {
        // A top one ulp away from another's bottom.
        const SBox& o = boxes[std::uniform_int_distribution<std::size_t>(0, boxes.size() - 1)(rng)];
        const double t = std::nextafter(o.bottom, rng() % 2 ? 1e9 : -1e9);
        b = {o.left, o.left + size(rng), t, t + size(rng)};
      } else {
        const double x = grid(rng) * 0.5, y = grid(rng) * 0.5;
        b = {x, x + size(rng) * 0.5, y, y + size(rng) * 0.5};
      }
      boxes.push_back(b);
    }
    Linker linker;
    Fill(linker, boxes);
    EXPECT_EQ(Sorted(linker.GetGroups()), ReferenceGroups(boxes)) << "round " << round;
    std::vector<Ids> links(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        if (Meet(boxes[i], boxes[j])) links[i].push_back(j);
      }
    }
    const std::vector<Ids>& got = linker.GetLinks();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (got[i] == links[i]) continue;
      for (std::uint64_t j : links[i]) {
        if (std::find(got[i].begin(), got[i].end(), j) != got[i].end()) continue;
        const SBox& a = boxes[i];
        const SBox& b = boxes[j];
        ADD_FAILURE() << std::setprecision(17) << "round " << round << ": " << i << " [" << a.left << " " << a.right
                      << " " << a.top << " " << a.bottom << "] and " << j << " [" << b.left << " " << b.right << " "
                      << b.top << " " << b.bottom << "] meet";
        break;
      }
    }
  }
}

TEST(BoundsLinker, GroupsComeInSweepOrder) {
  // The lower box is added first, but the sweep meets the upper one first.
  Linker linker;
  linker.Add(0, 1, 10, 11);
  linker.Add(0, 1, 0, 1);
  const std::vector<Ids> expected = {{1}, {0}};
  EXPECT_EQ(linker.GetGroups(), expected);
  EXPECT_EQ(linker.Count(), 2u);
}

// The sweep written plainly: every open box is looked at for every box that
// comes, retired ones dropped on the way, and the next box joins the group of
// the first open box it meets. Groups come in the order made.
std::vector<Ids> PlainSweepGroups(const std::vector<SBox>& boxes) {
  const std::size_t n = boxes.size();
  std::vector<SLinkedBounds> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = {boxes[i].left, boxes[i].right, boxes[i].top, boxes[i].bottom, i};
  const auto insert = [](std::vector<const SLinkedBounds*>& list, const SLinkedBounds* box) {
    std::size_t position = list.size();
    while (position > 0 && Linker::Less(box, list[position - 1])) --position;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), box);
  };
  std::vector<const SLinkedBounds*> order;
  for (const SLinkedBounds& box : all) insert(order, &box);
  std::vector<double> lowestTopFrom(n + 1, INFINITY);
  for (std::size_t k = n; k-- > 0;) lowestTopFrom[k] = std::fmin(order[k]->Top, lowestTopFrom[k + 1]);
  std::vector<std::size_t> parent(n), slot(n);
  std::vector<bool> live;
  const auto find = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i];
    return i;
  };
  std::vector<const SLinkedBounds*> active;
  for (std::size_t k = 0; k < n; ++k) {
    const SLinkedBounds* h = order[k];
    bool joined = false;
    std::size_t kept = 0;
    for (const SLinkedBounds* w : std::vector<const SLinkedBounds*>(active)) {
      if (w->Bottom < lowestTopFrom[k]) continue;
      active[kept++] = w;
      if (!(w->Left <= h->Right && h->Left <= w->Right && w->Top <= h->Bottom && h->Top <= w->Bottom)) continue;
      if (!joined) {
        parent[h->Id] = find(w->Id);
        joined = true;
      } else {
        const std::size_t first = find(h->Id), second = find(w->Id);
        if (first != second) {
          live[slot[second]] = false;
          parent[second] = first;
        }
      }
    }
    active.resize(kept);
    insert(active, h);
    if (!joined) {
      parent[h->Id] = h->Id;
      slot[h->Id] = live.size();
      live.push_back(true);
    }
  }
  std::map<std::size_t, Ids> bySlot;
  for (std::size_t i = 0; i < n; ++i) bySlot[slot[find(i)]].push_back(i);
  std::vector<Ids> out;
  for (auto& [s, ids] : bySlot) {
    if (live[s]) out.push_back(ids);
  }
  return out;
}

// Groups in the exact order of the plain sweep, over rows of boxes that retire
// row by row, boxes retiring one at a time, tops and lefts within the
// tolerance of each other (an order that is not transitive), bridges joining
// groups made earlier, and boxes added out of sweep order.
TEST(BoundsLinker, GroupOrderIsThatOfThePlainSweep) {
  std::mt19937 rng(48);
  for (int round = 0; round < 40; ++round) {
    std::vector<SBox> boxes;
    const int count = 50 + round * 25;
    const int kind = round % 4;
    for (int i = 0; i < count; ++i) {
      const double jitter = (rng() % 3) * 8 * DBL_EPSILON;
      if (kind == 0) {  // a grid of rows, some boxes touching their neighbours
        const double x = (i % 20) * 3.0 - (rng() % 4 == 0 ? 1 : 0), y = (i / 20) * 3.0;
        boxes.push_back({x, x + 2, y * (1 + jitter), y + 2});
      } else if (kind == 1) {  // staggered bottoms: one box retires at a time
        const double y = i * 0.5;
        boxes.push_back({static_cast<double>(rng() % 40), 40.0 + rng() % 40, y, y + 1 + rng() % 7});
      } else if (kind == 2) {  // near-equal tops and lefts, random widths
        const double y = 10 * (1 + jitter), x = 5 * (1 + (rng() % 3) * 8 * DBL_EPSILON) + (rng() % 50);
        boxes.push_back({x, x + rng() % 3, y, y + rng() % 4});
      } else {  // scattered, shuffled, some bridging wide boxes
        const double x = rng() % 100, y = rng() % 100;
        const double w = rng() % 10 == 0 ? 60 : rng() % 4;
        boxes.push_back({x, x + w, y, y + rng() % 4});
      }
    }
    if (kind != 1) std::shuffle(boxes.begin(), boxes.end(), rng);
    Linker linker;
    Fill(linker, boxes);
    EXPECT_EQ(linker.GetGroups(), PlainSweepGroups(boxes)) << "round " << round;
    EXPECT_EQ(Sorted(linker.GetGroups()), ReferenceGroups(boxes)) << "round " << round;
  }
}

}  // namespace
}  // namespace Korv::Testing
