// The navigator and its child iterator: a model test against a plain vector
// model, the edge cases as a table, the guarded cases (moves into the own
// sub-tree, removal during a walk, iterators outliving their navigator, skips
// past the end) and a very deep chain.
#include <algorithm>
#include <bit>
#include <functional>
#include <random>
#include <unordered_map>
#include <string>
#include <vector>

#include "CGraphicCanvas.h"
#include "CGraphicsTreeNavigator.h"
#include "CNodeIndexTable.h"
#include "GraphicsTreeTestSupport.h"

namespace Korv::Testing {
namespace {

// The fixture wraps the factory calls that the tests repeat. Each helper returns an owning
// CComPtr, so a node lives until the test's pointer and whatever else refers to it have let go.
// The helpers use EXPECT rather than ASSERT because the ASSERT macros of googletest need a
// function returning void. A failed creation is therefore recorded and the helper still returns
// its pointer.
class TreeNavigator : public GraphicsTreeTest {
 protected:
  CComPtr<IGraphicsTreeNavigator> NewTree(IGraphic* root) {
    CComPtr<IGraphicsTreeNavigator> navigator;
    EXPECT_EQ(factory->CreateNavigator(root, &navigator), S_OK);
    return navigator;
  }
  CComPtr<IGraphic> Canvas() {
    CComPtr<IGraphicCanvas> canvas;
    EXPECT_EQ(factory->CreateCanvas(&canvas), S_OK);
    // The pointer built from canvas.p takes its own reference before the local one is destroyed,
    // so the caller ends up with one reference in all. The reference counts checked in the tests
    // below build on that.
    return CComPtr<IGraphic>(canvas.p);
  }
  CComPtr<IGraphic> Root() {
    CComPtr<IGraphicRoot> root;
    EXPECT_EQ(factory->CreateRoot(&root), S_OK);
    return CComPtr<IGraphic>(root.p);
  }
};

// The children of node through the iterator, with the filter.
std::vector<IGraphic*> Children(IGraphicsTreeNavigator* navigator, IGraphic* node,
                                EGraphicType filter = EGraphicType::All) {
  std::vector<IGraphic*> result;
  CComPtr<IGraphicIterator> iterator;
  EXPECT_EQ(navigator->GetChildren(node, &iterator, filter), S_OK);
  // A refused GetChildren is reported by the line above. Returning an empty list keeps the walk
  // below from calling through a null iterator.
  if (!iterator) return result;
  for (;;) {
    IGraphic* child = nullptr;
    ULONG fetched = 0;
    // Children are fetched one at a time, and the walk ends on the fetched count, not on the
    // status. The status is examined only at the end, where it has to be S_FALSE.
    const HRESULT hr = iterator->Next(1, &child, &fetched);
    if (fetched == 0) {
      EXPECT_EQ(hr, S_FALSE);
      break;
    }
    // The list holds plain pointers without references. They serve to compare identity and order,
    // and may be dereferenced only while the tree or the test still holds the nodes.
    result.push_back(child);
    child->Release();  // the navigator still holds it
  }
  return result;
}

// Returns the parent with a reference of its own, so the parent's count is one higher while the
// result lives. The status goes to hr if one is given. Without it, a null result does not tell the
// root, which has no parent, from a node outside the tree.
CComPtr<IGraphic> Parent(IGraphicsTreeNavigator* navigator, IGraphic* node, HRESULT* hr = nullptr) {
  CComPtr<IGraphic> parent;
  const HRESULT result = navigator->GetParent(node, &parent);
  if (hr != nullptr) *hr = result;
  return parent;
}

// ---------------------------------------------------------------------------
// The model: nodes by index, each with a parent index (-1 for none) and an
// ordered list of child indices. Index 0 is the root.

struct SModel {
  struct SNode {
    // Needed beside parent, because the root and a node outside the tree both have parent -1.
    bool inTree = false;
    int parent = -1;
    std::vector<int> children;
  };
  std::vector<SNode> nodes;

  // The negative index that stands for null is tested first, so it answers false and is never used
  // to index the vector.
  bool In(int i) const { return i >= 0 && nodes[i].inTree; }
  // Puts child ahead of before, or last when before is negative. With children {4, 7}, linking 9
  // before 7 gives {4, 9, 7}, and linking it before -1 gives {4, 7, 9}. The caller must have
  // checked that before is a child of parent and that child is linked nowhere, since neither is
  // tested here.
  void Link(int parent, int child, int before) {
    auto& list = nodes[parent].children;
    auto at = before < 0 ? list.end() : std::find(list.begin(), list.end(), before);
    list.insert(at, child);
    nodes[child].parent = parent;
    nodes[child].inTree = true;
  }
  // Takes the child out of its parent's list but leaves inTree set: Move links the node again at
  // once, and RemoveSubtree clears the flag itself. The child must have a parent, so the root may
  // not be passed.
  void Unlink(int child) {
    auto& list = nodes[nodes[child].parent].children;
    list.erase(std::find(list.begin(), list.end(), child));
    nodes[child].parent = -1;
  }
  // Removes the children first, always the front one. Each nested call unlinks that front child,
  // so the list shrinks until the loop ends. Afterwards every node of the sub-tree has an empty
  // child list, and one that is added again later comes back without its former children.
  void RemoveSubtree(int child) {
    while (!nodes[child].children.empty()) RemoveSubtree(nodes[child].children.front());
    Unlink(child);
    nodes[child].inTree = false;
  }
  // Climbs from node to the root. The start counts as well, so a node lies in its own sub-tree and
  // Move also refuses to put a node under itself.
  bool InSubtree(int node, int top) const {
    for (int up = node; up >= 0; up = nodes[up].parent) {
      if (up == top) return true;
    }
    return false;
  }

  // The order of the tests is part of the model, because the codes are compared exactly: null
  // first, then the parent, then the child. Appending a node already in the tree to a parent
  // outside it gives kNotFound, not E_FAIL.
  HRESULT Append(int p, int c) {
    if (p < 0 || c < 0) return E_POINTER;
    if (!In(p)) return kNotFound;
    if (In(c)) return E_FAIL;
    Link(p, c, -1);
    return S_OK;
  }
  HRESULT Insert(int p, int s, int c) {
    if (p < 0 || s < 0 || c < 0) return E_POINTER;
    if (!In(p) || !In(s)) return kNotFound;
    // A sibling under another parent is treated like one that is missing. The root as sibling ends
    // here too, since its parent is -1 and p is not negative.
    if (nodes[s].parent != p) return kNotFound;
    if (In(c)) return E_FAIL;
    Link(p, c, s);
    return S_OK;
  }
  // Models a move, with a negative s meaning the end of the new parent's list. The tests run from
  // null arguments over equal parents, membership and the old parent to the cycle and the sibling,
  // and the first that applies decides the result.
  HRESULT Move(int oldParent, int newParent, int c, int s) {
    if (oldParent < 0 || newParent < 0 || c < 0) return E_POINTER;
    // Equal parents succeed before any lookup, even if none of the nodes is in the tree, and the
    // order stays as it was even when a sibling is named.
    if (oldParent == newParent) return S_OK;
    if (!In(oldParent) || !In(newParent) || !In(c)) return kNotFound;
    if (nodes[c].parent != oldParent) return kNotFound;
    if (InSubtree(newParent, c)) return E_INVALIDARG;
    if (s >= 0 && (!In(s) || nodes[s].parent != newParent)) return kNotFound;
    // Unlink has to come first, because it finds the old list through the parent index that Link
    // overwrites. Taking c out cannot disturb s: s is a child of newParent, c is one of oldParent,
    // and the two parents differ here.
    Unlink(c);
    Link(newParent, c, s);
    return S_OK;
  }
  HRESULT Remove(int p, int c) {
    if (p < 0 || c < 0) return E_POINTER;
    if (!In(p) || !In(c)) return kNotFound;
    if (nodes[c].parent != p) return kNotFound;
    RemoveSubtree(c);
    return S_OK;
  }
};

// Each step draws one operation, applies it to the model and to the navigator, and compares the
// result codes. Then the parent and child counts of all nodes are read back, so changes get no
// chance to pile up unread between steps. The generator is seeded with fixed numbers, so a
// reported seed and step can be run again.
TEST_F(TreeNavigator, AgreesWithAVectorModelOverRandomOperations) {
  constexpr int kCanvases = 15;
  constexpr int kLeaves = 24;
  for (unsigned seed : {1u, 20261216u, 777u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::vector<CComPtr<IGraphic>> nodes;
    // The root has to be the first entry: index 0 is the root in the model, and the navigator is
    // created from nodes[0].
    nodes.push_back(Root());
    for (int i = 0; i < kCanvases; ++i) nodes.push_back(Canvas());
    for (int i = 0; i < kLeaves; ++i) {
      nodes.push_back(
          CComPtr<IGraphic>(MakeLeaf(factory, i % 2 == 0 ? EGraphicType::Path : EGraphicType::Glyphs).p));
    }
    const int count = static_cast<int>(nodes.size());
    CComPtr<IGraphicsTreeNavigator> navigator = NewTree(nodes[0]);
    SModel model;
    model.nodes.resize(count);
    model.nodes[0].inTree = true;

    std::mt19937 random(seed);
    // Mostly nodes that make valid calls likely, sometimes null (-1).
    auto pick = [&](bool preferInTree) {
      // One draw in 40 gives -1, which the node helper below turns into a null pointer and the
      // model answers with E_POINTER.
      if (random() % 40 == 0) return -1;
      // Four attempts look for a node on the wanted side, then any index will do. At the start
      // only the root of the 40 nodes is in the tree, so pick(true) often falls through and yields
      // a node outside it, which feeds the refused calls.
      for (int tries = 0; tries < 4; ++tries) {
        const int i = static_cast<int>(random() % count);
        if (model.In(i) == preferInTree) return i;
      }
      return static_cast<int>(random() % count);
    };
    auto pickChildOf = [&](int parent) {
      // One draw in eight ignores the parent's list, so siblings under a foreign parent turn up as
      // well. An empty list must also take this way out, because the remainder below would divide
      // by zero.
      if (parent < 0 || !model.In(parent) || model.nodes[parent].children.empty() || random() % 8 == 0) {
        return pick(true);
      }
      const auto& list = model.nodes[parent].children;
      return list[random() % list.size()];
    };
    auto node = [&](int i) { return i < 0 ? nullptr : nodes[i].p; };

    int succeeded = 0;
    int refused = 0;
    for (int step = 0; step < 3400; ++step) {
      HRESULT expected = S_OK;
      HRESULT actual = S_OK;
      std::string what;
      // Appends take two of the five values, inserts and moves one each. The last value leads to a
      // removal in one case out of three, so about one step in 15 removes something.
      switch (random() % 5) {
        case 0:
        case 1: {
          const int p = pick(true), c = pick(false);
          what = "append";
          expected = model.Append(p, c);
          actual = navigator->AppendChild(node(p), node(c));
          break;
        }
        case 2: {
          const int p = pick(true), s = pickChildOf(p), c = pick(false);
          what = "insert";
          expected = model.Insert(p, s, c);
          actual = navigator->InsertChild(node(p), node(s), node(c));
          break;
        }
        case 3: {
          const int c = pick(true);
          // Five times in six the true parent is named, otherwise another pick. If c is the root,
          // its parent index is -1, so the call passes null and both sides should answer
          // E_POINTER.
          const int oldParent = (c >= 0 && model.In(c) && random() % 6 != 0) ? model.nodes[c].parent : pick(true);
          const int newParent = pick(true);
          const int s = random() % 3 == 0 ? -1 : pickChildOf(newParent);
          what = "move";
          expected = model.Move(oldParent, newParent, c, s);
          actual = navigator->MoveChild(node(oldParent), node(newParent), node(c), node(s));
          break;
        }
        default: {
          // Leaving here skips both calls. The codes stay S_OK and what stays empty, and the empty
          // text keeps the step out of the succeeded count below.
          if (random() % 3 != 0) break;  // removals rarer, so the tree grows
          const int c = pick(true);
          const int p = (c >= 0 && model.In(c) && random() % 6 != 0) ? model.nodes[c].parent : pick(true);
          what = "remove";
          expected = model.Remove(p, c);
          actual = navigator->RemoveChild(node(p), node(c));
          break;
        }
      }
      ASSERT_EQ(actual, expected) << what << " at step " << step;
      if (actual == S_OK && !what.empty()) ++succeeded;
      if (FAILED(actual)) ++refused;

      // Every node's parent, its counts per filter and its child order.
      for (int i = 0; i < count; ++i) {
        HRESULT hr = S_OK;
        CComPtr<IGraphic> parent = Parent(navigator, nodes[i], &hr);
        if (!model.In(i)) {
          ASSERT_EQ(hr, kNotFound) << "node " << i << " at step " << step;
          ASSERT_EQ(parent.p, nullptr);
          continue;
        }
        ASSERT_EQ(hr, S_OK);
        // For the root the model's parent is -1, which node turns into null. The root thus answers
        // S_OK with a null parent, while a node outside the tree answers kNotFound.
        ASSERT_EQ(parent.p, node(model.nodes[i].parent)) << "parent of " << i << " at step " << step;
        const auto& expectedChildren = model.nodes[i].children;
        // The values 0 to 3 are compared with the type of each child, and 4 counts all children.
        // The starting value 99 of n is larger than any possible count of these 40 nodes, so a
        // call that does not write its result is noticed.
        for (int filter = 0; filter <= 4; ++filter) {
          UINT n = 99;
          ASSERT_EQ(navigator->GetChildCount(nodes[i], &n, static_cast<EGraphicType>(filter)), S_OK);
          const auto expectedCount = std::count_if(expectedChildren.begin(), expectedChildren.end(), [&](int c) {
            return filter == 4 || nodes[c]->GetType() == static_cast<EGraphicType>(filter);
          });
          ASSERT_EQ(n, static_cast<UINT>(expectedCount)) << "filter " << filter << " of " << i;
        }
        // The order is compared on every seventh step only, whereas the counts above are compared
        // on each. The calls here use the default filter, so the whole list is seen.
        if (!expectedChildren.empty() && step % 7 == 0) {
          std::vector<IGraphic*> order;
          for (int c : expectedChildren) order.push_back(nodes[c]);
          ASSERT_EQ(Children(navigator, nodes[i]), order) << "children of " << i << " at step " << step;
        }
      }
    }
    // Both kinds of calls were exercised in earnest.
    EXPECT_GT(succeeded, 800);
    EXPECT_GT(refused, 800);
  }
}

// The navigator queues the sibling links of insertions and leaf removals and
// catches up when the structure is read. Runs of changes with no reads
// between them, of varied lengths, must leave the same tree as the model; the
// parent, the result of every call and every node's reference count (the
// tree's reference goes at once on removal) are checked after each call, the
// whole structure only at the end of a run. The navigator is finally released
// in the middle of a run.
TEST_F(TreeNavigator, AgreesWithTheModelOverLongRunsOfChangesWithoutReads) {
  struct SMix {
    const char* name;
    // The weights are shares of their sum, not percentages, and 0 switches a kind off. With 1, 4,
    // 0, 4 the sum is 9, so four calls in nine insert and none moves.
    int append, insert, move, remove;  // weights
    int longestRun;                    // calls between full checks, at most
    bool oneCanvas;                    // every change under one wide canvas
  };
  const SMix mixes[] = {
      {"inserts and removes of leaves of one wide canvas", 1, 4, 0, 4, 60, true},
      {"removal of everything in one run", 1, 2, 0, 6, 200, true},
      {"all kinds, nested, short runs", 3, 3, 2, 2, 5, false},
      {"all kinds, nested, long runs", 3, 3, 1, 3, 40, false},
      {"removal heavy, whole sub-trees", 3, 2, 1, 4, 25, false},
  };
  constexpr int kNodes = 70;
  for (const SMix& mix : mixes) {
    for (unsigned seed : {3u, 91u}) {
      SCOPED_TRACE(testing::Message() << mix.name << ", seed " << seed);
      std::vector<CComPtr<IGraphic>> nodes;
      nodes.push_back(Root());
      for (int i = 1; i < kNodes; ++i) {
        // Every third index is a leaf and the others are canvases. Index 1 must be a canvas, since
        // the mixes with oneCanvas use it as the wide parent.
        nodes.push_back(i % 3 == 0 ? CComPtr<IGraphic>(MakeLeaf(factory, EGraphicType::Path).p) : Canvas());
      }
      CComPtr<IGraphicsTreeNavigator> navigator = NewTree(nodes[0]);
      SModel model;
      model.nodes.resize(kNodes);
      model.nodes[0].inTree = true;
      if (mix.oneCanvas) {
        // The wide canvas is added to the navigator and to the model alike before any random call,
        // otherwise the two would differ from the start.
        ASSERT_EQ(navigator->AppendChild(nodes[0], nodes[1]), S_OK);
        model.Append(0, 1);
      }
      std::mt19937 random(seed);
      // Unlike the pick of the test above, this gives no -1, so its result can index nodes
      // directly. After six failed attempts it returns any index, which may lie on the wrong side
      // and produce a refused call.
      auto any = [&](bool inTree) {
        for (int tries = 0; tries < 6; ++tries) {
          const int i = static_cast<int>(random() % kNodes);
          if (model.In(i) == inTree) return i;
        }
        return static_cast<int>(random() % kNodes);
      };
      // Mostly names the right parent, with a random one mixed in: one time in ten for the wide
      // canvas, one in five otherwise. The test for a parent of at least 0 sends the root to the
      // random choice, which keeps -1 out of the indexing below.
      auto parentFor = [&](int c) {
        if (mix.oneCanvas) return random() % 10 == 0 ? any(true) : 1;
        return model.In(c) && model.nodes[c].parent >= 0 && random() % 5 != 0 ? model.nodes[c].parent : any(true);
      };
      auto childOf = [&](int p) {
        if (p < 0 || !model.In(p) || model.nodes[p].children.empty() || random() % 10 == 0) return any(true);
        const auto& list = model.nodes[p].children;
        return list[random() % list.size()];
      };
      // Release returns the count left after it, so the pair reads the count without changing it.
      // The tests need the exact number, which these objects report.
      auto countOf = [](IGraphic* node) {
        node->AddRef();
        return node->Release();
      };
      const int total = mix.append + mix.insert + mix.move + mix.remove;
      int changed = 0, calls = 0;
      // The loop has no end condition of its own. It is left after the run in which the calls
      // reach 800, and before that run's full check, since the check would read the children and
      // bring the queued links up to date.
      for (int run = 0;; ++run) {
        const int length = 1 + static_cast<int>(random() % mix.longestRun);
        for (int call = 0; call < length; ++call) {
          int pick = static_cast<int>(random() % total);
          HRESULT expected = S_OK, actual = S_OK;
          int touched = -1;
          // Subtracts the weights one after another until the number turns negative. With weights
          // 1, 4, 0, 4 and a pick of 6, the steps give 5, 1 and 1, so the call is a removal. A
          // pick of 3 gives 2 and then -2, an insertion.
          if ((pick -= mix.append) < 0) {
            const int p = mix.oneCanvas ? 1 : any(true), c = any(false);
            expected = model.Append(p, c);
            actual = navigator->AppendChild(nodes[p], nodes[c]);
            touched = c;
          } else if ((pick -= mix.insert) < 0) {
            const int p = mix.oneCanvas ? 1 : any(true), s = childOf(p), c = any(false);
            expected = model.Insert(p, s, c);
            actual = navigator->InsertChild(nodes[p], nodes[s], nodes[c]);
            touched = c;
          } else if ((pick -= mix.move) < 0) {
            const int c = any(true), oldParent = parentFor(c), newParent = any(true);
            const int s = random() % 3 == 0 ? -1 : childOf(newParent);
            expected = model.Move(oldParent, newParent, c, s);
            actual = navigator->MoveChild(nodes[oldParent], nodes[newParent], nodes[c], s < 0 ? nullptr : nodes[s].p);
            // Each branch records the node it acted on, whether the call succeeded or not, and the
            // parent check below then asks for that node.
            touched = c;
          } else {
            const int c = mix.oneCanvas ? childOf(1) : any(true), p = parentFor(c);
            expected = model.Remove(p, c);
            actual = navigator->RemoveChild(nodes[p], nodes[c]);
            touched = c;
          }
          ASSERT_EQ(actual, expected) << "run " << run << " call " << call;
          ++calls;
          if (actual == S_OK) ++changed;
          // Reads that leave queued links waiting: the parent, and the
          // reference counts of all nodes (the test's one, and the tree's).
          HRESULT hr = S_OK;
          CComPtr<IGraphic> parent = Parent(navigator, nodes[touched], &hr);
          ASSERT_EQ(hr, model.In(touched) ? S_OK : kNotFound);
          ASSERT_EQ(parent.p, model.In(touched) ? (model.nodes[touched].parent < 0 ? nullptr
                                                                                   : nodes[model.nodes[touched].parent].p)
                                                : nullptr);
          // The parent has to be let go before the counts are read. Its extra reference would make
          // that node show 3 where 2 is expected.
          parent.Release();
          for (int i = 1; i < kNodes; ++i) {
            ASSERT_EQ(countOf(nodes[i]), model.In(i) ? 2u : 1u) << "node " << i << ", run " << run;
          }
        }
        if (calls >= 800) break;  // released below with changes still queued
        for (int i = 0; i < kNodes; ++i) {
          if (!model.In(i)) continue;
          std::vector<IGraphic*> order;
          for (int c : model.nodes[i].children) order.push_back(nodes[c]);
          ASSERT_EQ(Children(navigator, nodes[i]), order) << "children of " << i << " after run " << run;
          UINT n = 0;
          ASSERT_EQ(navigator->GetChildCount(nodes[i], &n, EGraphicType::All), S_OK);
          ASSERT_EQ(n, order.size());
        }
      }
      // Guards against a run in which nearly all calls were refused, which would agree with the
      // model without testing much.
      EXPECT_GT(changed, calls / 8);
      navigator.Release();
      // The vector's reference is the only one left for each node, the root included. A queued
      // change that still held a node, or released it twice, would show up here.
      for (int i = 0; i < kNodes; ++i) EXPECT_EQ(countOf(nodes[i]), 1u) << "node " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// The edge cases, each a row run on a fresh tree: root R with canvases A, B, C
// appended in that order, leaf X under A, and node N never appended.

struct STree {
  CComPtr<IGraphicsTreeNavigator> nav;
  CComPtr<IGraphic> R, A, B, C, X, N;
};

// Each row gets a freshly built STree, so it may leave the tree in any state. An ASSERT inside a
// row returns from that row's function only, and the rows after it still run.
struct SEdgeRow {
  const char* name;
  std::function<void(STree&)> run;
};

TEST_F(TreeNavigator, EdgeCases) {
  const std::vector<SEdgeRow> rows = {
      {"a new navigator: root, no parent, no children",
       [](STree&) {}},  // checked below for a bare navigator
      {"parent of a node never appended is not found and null",
       [](STree& t) {
         // The pointer starts as a non-null dummy so that the test can see it set to null on
         // failure. A plain pointer is used because a CComPtr would try to release the dummy.
         IGraphic* parent = reinterpret_cast<IGraphic*>(1);
         EXPECT_EQ(t.nav->GetParent(t.N, &parent), kNotFound);
         EXPECT_EQ(parent, nullptr);
         EXPECT_EQ(t.nav->GetParent(nullptr, &parent), E_POINTER);
         EXPECT_EQ(parent, nullptr);
         EXPECT_EQ(t.nav->GetParent(t.A, nullptr), E_POINTER);
       }},
      {"child count with filter 5 or -1 is refused and leaves 0",
       [](STree& t) {
         // These values lie outside the range 0 to 4 that the model test uses. The counter starts
         // at 7 and the iterator at a dummy, so both checks show that a refused call still clears
         // its result.
         for (int filter : {5, -1, 1000}) {
           UINT count = 7;
           EXPECT_EQ(t.nav->GetChildCount(t.R, &count, static_cast<EGraphicType>(filter)), E_INVALIDARG);
           EXPECT_EQ(count, 0u);
           IGraphicIterator* iterator = reinterpret_cast<IGraphicIterator*>(1);
           EXPECT_EQ(t.nav->GetChildren(t.R, &iterator, static_cast<EGraphicType>(filter)), E_INVALIDARG);
           EXPECT_EQ(iterator, nullptr);
         }
         UINT count = 7;
         EXPECT_EQ(t.nav->GetChildCount(nullptr, &count, EGraphicType::All), E_POINTER);
         EXPECT_EQ(count, 0u);
         EXPECT_EQ(t.nav->GetChildCount(t.N, &count, EGraphicType::All), kNotFound);
         EXPECT_EQ(t.nav->GetChildCount(t.R, nullptr, EGraphicType::All), E_POINTER);
       }},
      {"insert D before B gives A, D, B, C",
       [](STree& t) {
         // N plays the part of D from the row's name.
         EXPECT_EQ(t.nav->InsertChild(t.R, t.B, t.N), S_OK);
         EXPECT_EQ(Children(t.nav, t.R), (std::vector<IGraphic*>{t.A, t.N, t.B, t.C}));
         EXPECT_EQ(Parent(t.nav, t.N).p, t.R.p);
       }},
      {"appending or inserting a node already in the tree fails and changes nothing",
       [](STree& t) {
         EXPECT_EQ(t.nav->AppendChild(t.B, t.R), E_FAIL);
         EXPECT_EQ(t.nav->AppendChild(t.B, t.X), E_FAIL);
         EXPECT_EQ(t.nav->AppendChild(t.A, t.A), E_FAIL);
         EXPECT_EQ(t.nav->InsertChild(t.R, t.C, t.A), E_FAIL);
         EXPECT_EQ(Children(t.nav, t.R), (std::vector<IGraphic*>{t.A, t.B, t.C}));
         EXPECT_EQ(Parent(t.nav, t.X).p, t.A.p);
       }},
      {"null and unknown arguments of append and insert",
       [](STree& t) {
         EXPECT_EQ(t.nav->AppendChild(nullptr, t.N), E_POINTER);
         EXPECT_EQ(t.nav->AppendChild(t.R, nullptr), E_POINTER);
         EXPECT_EQ(t.nav->AppendChild(t.N, t.N), kNotFound) << "parent tested before the child";
         EXPECT_EQ(t.nav->InsertChild(t.R, nullptr, t.N), E_POINTER);
         EXPECT_EQ(t.nav->InsertChild(t.R, t.X, t.N), kNotFound) << "a sibling under another parent";
         // A is already in the tree, so testing the child first would give E_FAIL. The expected
         // kNotFound fixes the order: sibling before child, as in the model's Insert.
         EXPECT_EQ(t.nav->InsertChild(t.R, t.N, t.A), kNotFound) << "a sibling not in the tree";
         EXPECT_EQ(Children(t.nav, t.R), (std::vector<IGraphic*>{t.A, t.B, t.C}));
       }},
      {"move with the same parent succeeds and keeps the order",
       [](STree& t) {
         // Asks for C to go before A, yet the order stays A, B, C: with equal parents the sibling
         // has no effect.
         EXPECT_EQ(t.nav->MoveChild(t.R, t.R, t.C, t.A), S_OK);
         EXPECT_EQ(t.nav->MoveChild(t.N, t.N, t.N, nullptr), S_OK) << "no further test is made";
         EXPECT_EQ(Children(t.nav, t.R), (std::vector<IGraphic*>{t.A, t.B, t.C}));
       }},
      {"move keeps the sub-tree and names the new parent",
       [](STree& t) {
         // A goes to the end of C's children and X stays below it, which leaves B and C under the
         // root. Moving A back before B restores the first order, so both forms of the move, with
         // and without a sibling, are covered.
         EXPECT_EQ(t.nav->MoveChild(t.R, t.C, t.A, nullptr), S_OK);
         EXPECT_EQ(Parent(t.nav, t.A).p, t.C.p);
         EXPECT_EQ(Parent(t.nav, t.X).p, t.A.p);
         EXPECT_EQ(Children(t.nav, t.R), (std::vector<IGraphic*>{t.B, t.C}));
         EXPECT_EQ(t.nav->MoveChild(t.C, t.R, t.A, t.B), S_OK);
         EXPECT_EQ(Children(t.nav, t.R), (std::vector<IGraphic*>{t.A, t.B, t.C}));
       }},
      {"move from the wrong parent or before a foreign sibling is not found",
       [](STree& t) {
         // Three different reasons lead to the same code here: X is a child of A and not of B, the
         // sibling B is not under C, and the new parent N is not in the tree.
         EXPECT_EQ(t.nav->MoveChild(t.B, t.C, t.X, nullptr), kNotFound);
         EXPECT_EQ(t.nav->MoveChild(t.A, t.C, t.X, t.B), kNotFound);
         EXPECT_EQ(t.nav->MoveChild(t.A, t.N, t.X, nullptr), kNotFound);
         EXPECT_EQ(t.nav->MoveChild(nullptr, t.C, t.X, nullptr), E_POINTER);
         EXPECT_EQ(Parent(t.nav, t.X).p, t.A.p);
       }},
      {"remove of a canvas takes its whole sub-tree",
       [](STree& t) {
         // X is a leaf by type and still accepts a child, so the type of a node does not decide
         // whether it can be a parent. The removal below then has to reach three levels: A, X and
         // N.
         EXPECT_EQ(t.nav->AppendChild(t.X, t.N), S_OK);
         EXPECT_EQ(t.nav->RemoveChild(t.R, t.A), S_OK);
         for (IGraphic* gone : {t.A.p, t.X.p, t.N.p}) {
           HRESULT hr = S_OK;
           EXPECT_EQ(Parent(t.nav, gone, &hr).p, nullptr);
           EXPECT_EQ(hr, kNotFound);
         }
         EXPECT_EQ(Children(t.nav, t.R), (std::vector<IGraphic*>{t.B, t.C}));
         EXPECT_EQ(t.nav->AppendChild(t.C, t.X), S_OK) << "a removed node can come back";
       }},
      {"remove naming the wrong parent changes nothing",
       [](STree& t) {
         EXPECT_EQ(t.nav->RemoveChild(t.B, t.X), kNotFound);
         EXPECT_EQ(t.nav->RemoveChild(t.R, t.N), kNotFound);
         EXPECT_EQ(t.nav->RemoveChild(t.R, nullptr), E_POINTER);
         EXPECT_EQ(Parent(t.nav, t.X).p, t.A.p);
       }},
      {"an iterator sees an appended child only after Reset",
       [](STree& t) {
         CComPtr<IGraphicIterator> iterator;
         // B has no children at this point, so the iterator begins with an empty list. The child
         // appended next becomes visible once Reset has read the list again.
         ASSERT_EQ(t.nav->GetChildren(t.B, &iterator, EGraphicType::All), S_OK);
         ASSERT_EQ(t.nav->AppendChild(t.B, t.N), S_OK);
         IGraphic* child = nullptr;
         ULONG fetched = 9;
         EXPECT_EQ(iterator->Next(1, &child, &fetched), S_FALSE);
         EXPECT_EQ(fetched, 0u);
         EXPECT_EQ(iterator->Reset(), S_OK);
         EXPECT_EQ(iterator->Next(1, &child, nullptr), S_OK) << "count 1 needs no fetched";
         EXPECT_EQ(child, t.N.p);
         child->Release();
       }},
      {"Next of 3 over two gives 2, then 0; count 2 needs fetched",
       [](STree& t) {
         CComPtr<IGraphicIterator> iterator;
         ASSERT_EQ(t.nav->GetChildren(t.R, &iterator, EGraphicType::All), S_OK);
         IGraphic* out[3] = {};
         EXPECT_EQ(iterator->Next(2, out, nullptr), E_POINTER);
         EXPECT_EQ(iterator->Next(1, nullptr, nullptr), E_POINTER);
         ULONG fetched = 0;
         // Passes over A, so two of the three children are left. The refused calls above must not
         // have advanced the position, otherwise B would be missing from the results below.
         ASSERT_EQ(iterator->Skip(1), S_OK);
         EXPECT_EQ(iterator->Next(3, out, &fetched), S_FALSE);
         EXPECT_EQ(fetched, 2u);
         EXPECT_EQ(out[0], t.B.p);
         EXPECT_EQ(out[1], t.C.p);
         out[0]->Release();
         out[1]->Release();
         EXPECT_EQ(iterator->Next(3, out, &fetched), S_FALSE);
         EXPECT_EQ(fetched, 0u);
         EXPECT_EQ(iterator->Next(0, out, &fetched), S_OK) << "count 0 is all handed out";
       }},
      {"the type filter of counts and iterators",
       [](STree& t) {
         UINT count = 0;
         EXPECT_EQ(t.nav->GetChildCount(t.R, &count, EGraphicType::Canvas), S_OK);
         EXPECT_EQ(count, 3u);
         EXPECT_EQ(t.nav->GetChildCount(t.A, &count, EGraphicType::Canvas), S_OK);
         EXPECT_EQ(count, 0u);
         EXPECT_EQ(t.nav->GetChildCount(t.A, &count, EGraphicType::Glyphs), S_OK);
         EXPECT_EQ(count, 1u);
         EXPECT_EQ(Children(t.nav, t.A, EGraphicType::Glyphs), (std::vector<IGraphic*>{t.X}));
         EXPECT_TRUE(Children(t.nav, t.A, EGraphicType::Path).empty());
       }},
  };
  for (const SEdgeRow& row : rows) {
    SCOPED_TRACE(row.name);
    STree t;
    t.R = Root();
    t.nav = NewTree(t.R);
    t.A = Canvas();
    t.B = Canvas();
    t.C = Canvas();
    // MakeLeaf returns a temporary owner. The assignment takes a reference of its own from the
    // plain pointer before that temporary is destroyed at the end of the statement.
    t.X = MakeLeaf(factory, EGraphicType::Glyphs).p;
    t.N = MakeLeaf(factory, EGraphicType::Path).p;
    ASSERT_EQ(t.nav->AppendChild(t.R, t.A), S_OK);
    ASSERT_EQ(t.nav->AppendChild(t.R, t.B), S_OK);
    ASSERT_EQ(t.nav->AppendChild(t.R, t.C), S_OK);
    ASSERT_EQ(t.nav->AppendChild(t.A, t.X), S_OK);
    row.run(t);
  }

  // A bare navigator.
  CComPtr<IGraphic> root = Root();
  CComPtr<IGraphicsTreeNavigator> navigator = NewTree(root);
  CComPtr<IGraphic> reported;
  ASSERT_EQ(navigator->GetRoot(&reported), S_OK);
  EXPECT_EQ(reported.p, root.p);
  EXPECT_EQ(navigator->GetRoot(nullptr), E_POINTER);
  // Starts as a failure code, so the S_OK expected below must have come from the call. It is what
  // tells the root from an unknown node, as both report a null parent.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Parent(navigator, root, &hr).p, nullptr);
  EXPECT_EQ(hr, S_OK);
  UINT count = 9;
  EXPECT_EQ(navigator->GetChildCount(root, &count, EGraphicType::All), S_OK);
  EXPECT_EQ(count, 0u);
}

// ---------------------------------------------------------------------------

TEST_F(TreeNavigator, MoveUnderItsOwnSubtreeIsRefusedWithNothingChanged) {
  CComPtr<IGraphic> root = Root(), a = Canvas(), b = Canvas(), c = Canvas();
  CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
  ASSERT_EQ(nav->AppendChild(root, a), S_OK);
  ASSERT_EQ(nav->AppendChild(a, b), S_OK);
  ASSERT_EQ(nav->AppendChild(b, c), S_OK);
  // The chain is root, a, b, c. The first three rows try to hang a below itself at growing depth.
  // The last one has no old parent to name, so it passes null.
  struct SRow {
    const char* name;
    IGraphic* oldParent;
    IGraphic* newParent;
    IGraphic* child;
  } rows[] = {{"under itself", root, a, a}, {"under its child", root, b, a}, {"under its grandchild", root, c, a},
              {"the root under a descendant", nullptr, c, root}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Null arguments are tested before the cycle, so the last row gets E_POINTER even though c
    // lies below the root.
    const HRESULT expected = row.oldParent == nullptr ? E_POINTER : E_INVALIDARG;
    EXPECT_EQ(nav->MoveChild(row.oldParent, row.newParent, row.child, nullptr), expected);
    EXPECT_EQ(Parent(nav, a).p, root.p);
    EXPECT_EQ(Parent(nav, b).p, a.p);
    EXPECT_EQ(Parent(nav, c).p, b.p);
    EXPECT_EQ(Children(nav, root), (std::vector<IGraphic*>{a}));
  }
  // The root has no parent to move from: naming any gives not found.
  EXPECT_EQ(nav->MoveChild(a, c, root, nullptr), kNotFound);
  // A move down into a sibling's sub-tree is fine.
  CComPtr<IGraphic> d = Canvas();
  ASSERT_EQ(nav->AppendChild(root, d), S_OK);
  EXPECT_EQ(nav->MoveChild(root, c, d, nullptr), S_OK);
  EXPECT_EQ(Parent(nav, d).p, c.p);
}

TEST_F(TreeNavigator, RemovingDuringAWalkHandsOutNoFreedNode) {
  CComPtr<IGraphic> root = Root();
  CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
  std::vector<IGraphic*> leaves;
  for (int i = 0; i < 4; ++i) {
    CComPtr<CTestLeaf> leaf = MakeLeaf(factory);
    ASSERT_EQ(nav->AppendChild(root, leaf), S_OK);
    leaves.push_back(leaf);  // only the navigator holds them from here
  }
  CComPtr<IGraphicIterator> iterator;
  ASSERT_EQ(nav->GetChildren(root, &iterator, EGraphicType::All), S_OK);
  int walked = 0;
  for (;;) {
    // Declared inside the loop so that each round starts with an empty pointer and gives up its
    // reference at the end. The leaf counts after the walk depend on that.
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    iterator->Next(1, &child, &fetched);
    if (fetched == 0) break;
    EXPECT_EQ(child.p, leaves[walked]);
    EXPECT_EQ(child->GetType(), EGraphicType::Path) << "still a live node";
    // Remove this child and every later one while the walk goes on.
    for (int i = walked; i < 4; ++i) nav->RemoveChild(root, leaves[i]);
    ++walked;
  }
  EXPECT_EQ(walked, 4) << "the snapshot keeps its entries alive";
  UINT count = 9;
  ASSERT_EQ(nav->GetChildCount(root, &count, EGraphicType::All), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(CLiveCountT<CTestLeaf>::Live(), 4) << "the snapshot still holds them";
  iterator.Release();
  EXPECT_EQ(CLiveCountT<CTestLeaf>::Live(), 0) << "released with the iterator";
}

TEST_F(TreeNavigator, AnIteratorOutlivesItsNavigator) {
  CComPtr<IGraphic> root = Root(), a = Canvas();
  CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
  ASSERT_EQ(nav->AppendChild(root, a), S_OK);
  CComPtr<IGraphicIterator> iterator;
  ASSERT_EQ(nav->GetChildren(root, &iterator, EGraphicType::All), S_OK);
  // With the test's own references to the navigator, a and root gone, the iterator is the only
  // thing keeping the tree alive. The chain runs from the iterator to the navigator and from there
  // to the nodes.
  nav.Release();
  a.Release();
  root.Release();
  EXPECT_EQ(CLiveCountT<CGraphicsTreeNavigator>::Live(), 1) << "the iterator holds it";
  // Reset reads the children from the navigator again, so it shows that the navigator still works
  // and is not merely allocated.
  EXPECT_EQ(iterator->Reset(), S_OK);
  CComPtr<IGraphic> child;
  ASSERT_EQ(iterator->Next(1, &child, nullptr), S_OK);
  EXPECT_EQ(child->GetType(), EGraphicType::Canvas);
  child.Release();
  iterator.Release();
  EXPECT_EQ(CLiveCountT<CGraphicsTreeNavigator>::Live(), 0);
}

TEST_F(TreeNavigator, ResetAfterTheParentLeftIsNotFoundAndEmpty) {
  CComPtr<IGraphic> root = Root(), a = Canvas(), b = Canvas();
  CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
  ASSERT_EQ(nav->AppendChild(root, a), S_OK);
  ASSERT_EQ(nav->AppendChild(a, b), S_OK);
  CComPtr<IGraphicIterator> iterator;
  ASSERT_EQ(nav->GetChildren(a, &iterator, EGraphicType::All), S_OK);
  // Takes b out together with a, while the iterator still holds its earlier list with b in it. The
  // failed Reset must empty that list, otherwise Next would hand out b.
  ASSERT_EQ(nav->RemoveChild(root, a), S_OK);
  EXPECT_EQ(iterator->Reset(), kNotFound);
  IGraphic* child = nullptr;
  ULONG fetched = 9;
  EXPECT_EQ(iterator->Next(1, &child, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(child, nullptr);
  // Back in the tree (now without b), Reset finds it again.
  ASSERT_EQ(nav->AppendChild(root, a), S_OK);
  // The iterator refers to the node a and not to its former place, so it works again once a is
  // back. S_FALSE on the next call shows that b did not return with it.
  EXPECT_EQ(iterator->Reset(), S_OK);
  EXPECT_EQ(iterator->Next(1, &child, &fetched), S_FALSE);
}

TEST_F(TreeNavigator, SkipSaturatesAtTheEnd) {
  CComPtr<IGraphic> root = Root();
  CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(nav->AppendChild(root, Canvas()), S_OK);
  CComPtr<IGraphicIterator> iterator;
  ASSERT_EQ(nav->GetChildren(root, &iterator, EGraphicType::All), S_OK);
  EXPECT_EQ(iterator->Skip(2), S_OK);
  // The position is 2 of 3. Added in 32 bits, 2 + 0xFFFFFFFF wraps to 1, and the next call would
  // hand out the second child again. The position has to stop at 3 instead.
  EXPECT_EQ(iterator->Skip(0xFFFFFFFFu), S_FALSE);
  IGraphic* child = nullptr;
  ULONG fetched = 9;
  EXPECT_EQ(iterator->Next(1, &child, &fetched), S_FALSE) << "a wrapped position would hand out stops again";
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(iterator->Skip(1), S_FALSE);
  EXPECT_EQ(iterator->Skip(0), S_FALSE) << "still at the end";
  ASSERT_EQ(iterator->Reset(), S_OK);
  // The answers here and above follow one rule: S_OK while a child is left to hand out, S_FALSE
  // once the position is at the end. Skipping exactly three of three thus gives S_FALSE, although
  // all three were there to skip.
  EXPECT_EQ(iterator->Skip(3), S_FALSE) << "landing exactly on the end";
}

// One nested call per level would mean 100000 frames on the stack. The chain is taken down in two
// ways, by removing its top node and by releasing the navigator with the whole chain in it, and
// both must manage without that.
TEST_F(TreeNavigator, AVeryDeepChainIsRemovedAndReleasedWithoutRecursion) {
  constexpr int kDepth = 100000;
  for (bool removeFirst : {true, false}) {
    SCOPED_TRACE(removeFirst ? "removed" : "released with the navigator");
    CComPtr<IGraphic> root = Root();
    CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
    CComPtr<IGraphic> top;
    IGraphic* parent = root;
    for (int i = 0; i < kDepth; ++i) {
      CComPtr<IGraphic> canvas = Canvas();
      ASSERT_EQ(nav->AppendChild(parent, canvas), S_OK);
      if (i == 0) top = canvas;
      parent = canvas;  // the navigator holds it
    }
    EXPECT_EQ(CLiveCountT<CGraphicCanvas>::Live(), kDepth);
    CComPtr<IGraphic> deepest(parent);
    CComPtr<IGraphic> deepestParent = Parent(nav, deepest);
    ASSERT_NE(deepestParent.p, nullptr);
    // Must be released before the removal. Otherwise a third canvas would survive and the live
    // count below would be 3 instead of 2.
    deepestParent.Release();
    if (removeFirst) {
      ASSERT_EQ(nav->RemoveChild(root, top), S_OK);
      HRESULT hr = S_OK;
      EXPECT_EQ(Parent(nav, deepest, &hr).p, nullptr);
      EXPECT_EQ(hr, kNotFound);
      EXPECT_EQ(CLiveCountT<CGraphicCanvas>::Live(), 2) << "only the two held here remain";
    }
    // In the second pass the chain is still in the tree here, so this release takes it down. The
    // test's references to the top and deepest canvases go afterwards, and the live count can then
    // reach 0.
    nav.Release();
    top.Release();
    deepest.Release();
    EXPECT_EQ(CLiveCountT<CGraphicCanvas>::Live(), 0);
  }
}

TEST_F(TreeNavigator, TheLookupTableAgreesWithAMapUnderChurn) {
  // Keys spaced like heap objects, in a range small enough that they collide
  // and wrap around the table; insertions and removals mixed.
  CNodeIndexTable table;
  std::unordered_map<std::uintptr_t, std::uint32_t> model;
  std::mt19937 random(5);
  for (int step = 0; step < 60000; ++step) {
    // Gives 3000 possible keys, 16 apart, from 0x10000 to 0x1BB70. They are made-up addresses with
    // no object behind them, used as plain numbers.
    const std::uintptr_t key = 0x10000 + 16 * (random() % 3000);
    const void* address = reinterpret_cast<const void*>(key);
    auto found = model.find(key);
    if (found == model.end()) {
      const auto index = static_cast<std::uint32_t>(step);
      // Insert is called here only for a key the model does not have, and right after Reserve.
      // Add, tested further below, does both jobs in one call.
      table.Reserve();
      table.Insert(address, index);
      model.emplace(key, index);
    } else if (random() % 2 == 0) {
      table.Erase(address);
      model.erase(found);
    }
    if (step % 97 == 0) {
      // Probes the whole key range, not just the stored keys, so an erased key that can still be
      // found is caught as well as a lost one.
      for (std::uintptr_t probe = 0x10000; probe < 0x10000 + 16 * 3000; probe += 16) {
        const auto it = model.find(probe);
        ASSERT_EQ(table.Find(reinterpret_cast<const void*>(probe)),
                  it == model.end() ? CNodeIndexTable::kNone : it->second)
            << "step " << step;
      }
    }
  }
}

TEST_F(TreeNavigator, AddingToTheLookupTableAgreesWithAMapUnderChurn) {
  // Add probes once when there is room and falls back to a rehash when not;
  // both paths must refuse a key already there and keep its first index.
  CNodeIndexTable table;
  std::unordered_map<std::uintptr_t, std::uint32_t> model;
  std::mt19937 random(11);
  for (int step = 0; step < 40000; ++step) {
    const std::uintptr_t key = 0x20000 + 16 * (random() % 2500);
    const void* address = reinterpret_cast<const void*>(key);
    auto found = model.find(key);
    // One draw in three for a key already present goes to Add as a duplicate, and the others erase
    // it. The duplicate carries a new index, so an overwritten entry would differ from the model.
    if (found == model.end() || random() % 3 == 0) {
      const auto index = static_cast<std::uint32_t>(step);
      const std::uint32_t answer = table.Add(address, index);
      // Add answers kNone when it stored the key, and otherwise the index stored earlier. The
      // model is extended in the first case only.
      ASSERT_EQ(answer, found == model.end() ? CNodeIndexTable::kNone : found->second) << "step " << step;
      if (found == model.end()) model.emplace(key, index);
    } else {
      table.Erase(address);
      model.erase(found);
    }
    if (step % 89 == 0) {
      for (std::uintptr_t probe = 0x20000; probe < 0x20000 + 16 * 2500; probe += 16) {
        const auto it = model.find(probe);
        ASSERT_EQ(table.Find(reinterpret_cast<const void*>(probe)),
                  it == model.end() ? CNodeIndexTable::kNone : it->second)
            << "step " << step;
      }
    }
  }
}

TEST_F(TreeNavigator, VisitingChildrenInPlaceMatchesTheIterator) {
  // After appends, inserts before a sibling and removals (some of them still
  // queued), the children visited in place are the iterator's, in order, with
  // no reference taken; a visit answering false stops the walk there, and a
  // parent not in the tree is refused without a call.
  CComPtr<IGraphic> root = Root();
  CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
  // VisitChildren is called on the class itself, so the test has to get from the interface pointer
  // to the implementation.
  auto* ours = dynamic_cast<CGraphicsTreeNavigator*>(nav.p);
  ASSERT_NE(ours, nullptr);
  std::vector<CComPtr<IGraphic>> nodes;
  for (int i = 0; i < 300; ++i) nodes.push_back(Canvas());
  for (int i = 0; i < 200; ++i) ASSERT_EQ(nav->AppendChild(root, nodes[i]), S_OK);
  // 7 and 200 have no common factor, so the 60 insertions name 60 different siblings: node 200
  // goes before node 0, node 201 before node 7, and so on.
  for (int i = 200; i < 260; ++i) ASSERT_EQ(nav->InsertChild(root, nodes[(i * 7) % 200], nodes[i]), S_OK);
  // Removes 67 of the first 200 nodes, which leaves 133 of them and the 60 inserted ones, 193
  // children in all. Nodes 1 and 2 stay, as 3 does not divide their numbers, and the cases below
  // use them as parents.
  for (int i = 0; i < 200; i += 3) ASSERT_EQ(nav->RemoveChild(root, nodes[i]), S_OK);
  for (int i = 260; i < 270; ++i) ASSERT_EQ(nav->AppendChild(nodes[1], nodes[i]), S_OK);
  struct SCase {
    IGraphic* parent;
    std::size_t stopAfter;  // visits answered true before the one answered false
  };
  // 1000 is more than any list here holds, so the walk runs to its end. With 0 it stops at the
  // first child, with 57 at the 58th. Node 1 has ten children and node 2 has none.
  const SCase cases[] = {{root, 1000}, {root, 0}, {root, 57}, {nodes[1], 1000}, {nodes[1], 4}, {nodes[2], 1000}};
  for (const SCase& c : cases) {
    const std::vector<IGraphic*> expected = Children(nav, c.parent);
    std::vector<IGraphic*> visited;
    // Both readings include the reference just added, so they can be compared directly. A visit
    // that kept a reference to the parent would make the second one larger.
    const ULONG before = c.parent->AddRef();
    c.parent->Release();
    EXPECT_TRUE(ours->VisitChildren(c.parent, [&](IGraphic* child) {
      visited.push_back(child);
      // The child just visited is already in the list, so the answer turns false on visit
      // stopAfter + 1. That child still counts as visited, hence the + 1 in the expected length.
      // Stopping early still makes VisitChildren return true.
      return visited.size() <= c.stopAfter;
    }));
    const std::size_t walked = std::min(expected.size(), c.stopAfter + 1);
    EXPECT_EQ(visited, std::vector<IGraphic*>(expected.begin(), expected.begin() + walked)) << c.stopAfter;
    const ULONG after = c.parent->AddRef();
    c.parent->Release();
    EXPECT_EQ(after, before);
  }
  for (IGraphic* child : Children(nav, root)) {
    // Each child is held by the tree and by the test alone.
    EXPECT_EQ(child->AddRef(), 3u);
    child->Release();
  }
  int calls = 0;
  // Node 0 was removed above and node 299 was never added. Both must be refused in the same way,
  // without the function being called.
  EXPECT_FALSE(ours->VisitChildren(nodes[0], [&](IGraphic*) { return ++calls, true; }));
  EXPECT_FALSE(ours->VisitChildren(nodes[299], [&](IGraphic*) { return ++calls, true; }));
  EXPECT_EQ(calls, 0);
}

TEST_F(TreeNavigator, LeavesRemovedWhileTheirUnlinksWaitAreGoneAtOnce) {
  // A removed leaf leaves the lookup at once, though its record and its slot
  // are cleared later. Before that happens it must read as absent to every
  // call, come back as a new node when added again, and not be counted; the
  // table may double meanwhile. Each row acts on a canvas with leaves L0..L9
  // under the root, right after L2, L5 and L7 were removed.
  struct SRow {
    const char* name;
    // A row must apply its changes to expected as well, which lists the canvas's direct children
    // in order. When it is called, the list is L0, L1, L3, L4, L6, L8, L9.
    std::function<void(IGraphicsTreeNavigator*, IGraphic* canvas, std::vector<CComPtr<IGraphic>>&,
                       std::vector<IGraphic*>& expected)>
        run;
  };
  const std::vector<SRow> rows = {
      {"nothing more", [](auto*, auto*, auto&, auto&) {}},
      {"every call on a removed leaf is refused",
       [](IGraphicsTreeNavigator* nav, IGraphic* canvas, std::vector<CComPtr<IGraphic>>& leaves, auto&) {
         CComPtr<IGraphic> parent;
         EXPECT_EQ(nav->GetParent(leaves[5], &parent), kNotFound);
         EXPECT_EQ(parent.p, nullptr);
         CComPtr<IGraphicIterator> iterator;
         EXPECT_EQ(nav->GetChildren(leaves[5], &iterator, EGraphicType::All), kNotFound);
         UINT count = 7;
         EXPECT_EQ(nav->GetChildCount(leaves[2], &count, EGraphicType::All), kNotFound);
         EXPECT_EQ(nav->RemoveChild(canvas, leaves[7]), kNotFound);
         EXPECT_EQ(nav->MoveChild(canvas, canvas, leaves[2], nullptr), S_OK);  // same parent: no check
         EXPECT_EQ(nav->MoveChild(canvas, leaves[0], leaves[2], nullptr), kNotFound);
         // L0 is in the tree already, so E_FAIL would be the answer if the child were tested
         // first. A removed sibling has to be noticed before that.
         EXPECT_EQ(nav->InsertChild(canvas, leaves[7], leaves[0]), kNotFound);
         EXPECT_EQ(nav->AppendChild(leaves[2], leaves[0]), kNotFound);
       }},
      {"a removed leaf appended again comes last",
       [](IGraphicsTreeNavigator* nav, IGraphic* canvas, std::vector<CComPtr<IGraphic>>& leaves,
          std::vector<IGraphic*>& expected) {
         EXPECT_EQ(nav->AppendChild(canvas, leaves[5]), S_OK);
         expected.push_back(leaves[5]);
       }},
      {"a removed leaf inserted again, then removed again",
       [](IGraphicsTreeNavigator* nav, IGraphic* canvas, std::vector<CComPtr<IGraphic>>& leaves,
          std::vector<IGraphic*>& expected) {
         // L7 first comes back before L0, leaves again and then returns before L3. Only the last
         // place may count, so the list should read L0, L1, L7, L3 and so on.
         EXPECT_EQ(nav->InsertChild(canvas, leaves[0], leaves[7]), S_OK);
         EXPECT_EQ(nav->RemoveChild(canvas, leaves[7]), S_OK);
         EXPECT_EQ(nav->InsertChild(canvas, leaves[3], leaves[7]), S_OK);
         expected.insert(std::find(expected.begin(), expected.end(), leaves[3].p), leaves[7]);
       }},
      {"a removed leaf appended under another leaf",
       [](IGraphicsTreeNavigator* nav, IGraphic*, std::vector<CComPtr<IGraphic>>& leaves, auto&) {
         // L2 is now one level deeper, so the canvas's own list does not change and expected stays
         // as it is. The sum named below accounts for the extra node.
         EXPECT_EQ(nav->AppendChild(leaves[9], leaves[2]), S_OK);
         CComPtr<IGraphic> parent;
         EXPECT_EQ(nav->GetParent(leaves[2], &parent), S_OK);
         EXPECT_EQ(parent.p, leaves[9].p);
       }},
      {"the table doubles several times while the unlinks wait",
       [](IGraphicsTreeNavigator* nav, IGraphic* canvas, std::vector<CComPtr<IGraphic>>& leaves,
          std::vector<IGraphic*>& expected) {
         EXPECT_EQ(nav->AppendChild(canvas, leaves[2]), S_OK);
         expected.push_back(leaves[2]);
         // With L2 back and 90 more appended, the canvas has 98 children. Taking out L2 and the 45
         // nodes with even numbers from 10 on leaves 52.
         for (std::size_t i = 10; i < leaves.size(); ++i) {
           EXPECT_EQ(nav->AppendChild(canvas, leaves[i]), S_OK);
           expected.push_back(leaves[i]);
         }
         EXPECT_EQ(nav->RemoveChild(canvas, leaves[2]), S_OK);
         expected.erase(std::find(expected.begin(), expected.end(), leaves[2].p));
         for (std::size_t i = 10; i < leaves.size(); i += 2) {
           EXPECT_EQ(nav->RemoveChild(canvas, leaves[i]), S_OK);
           expected.erase(std::find(expected.begin(), expected.end(), leaves[i].p));
         }
       }},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IGraphic> root = Root();
    CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
    auto* ours = dynamic_cast<CGraphicsTreeNavigator*>(nav.p);
    ASSERT_NE(ours, nullptr);
    CComPtr<IGraphic> canvas = Canvas();
    ASSERT_EQ(nav->AppendChild(root, canvas), S_OK);
    std::vector<CComPtr<IGraphic>> leaves;
    // The leaves are canvases here. They are leaves only in having no children when they are
    // added.
    for (int i = 0; i < 100; ++i) leaves.push_back(Canvas());
    std::vector<IGraphic*> expected;
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(nav->AppendChild(canvas, leaves[i]), S_OK);
      expected.push_back(leaves[i]);
    }
    ASSERT_EQ(Children(nav, canvas), expected);  // everything linked: the removals below queue alone
    for (int i : {2, 5, 7}) {
      ASSERT_EQ(nav->RemoveChild(canvas, leaves[i]), S_OK);
      expected.erase(std::find(expected.begin(), expected.end(), leaves[i].p));
    }
    row.run(nav, canvas, leaves, expected);
    // Counted before the reads below, which bring the records up to date.
    std::size_t held = 0;
    for (const CComPtr<IGraphic>& leaf : leaves) {
      leaf.p->AddRef();
      const ULONG references = leaf.p->Release();
      // Two references mean the vector and the tree, one means the vector alone. A removed leaf
      // must already be down to one here, even if its record has not been cleared.
      if (references == 2) ++held;
      EXPECT_LE(references, 2u);
    }
    // The 2 stands for the root and the canvas. In the first row seven leaves remain, so the count
    // is 9. It is taken again after the reads, because clearing the waiting records must not
    // change it.
    EXPECT_EQ(ours->NodeCount(), 2 + held);
    std::size_t below = 0;
    // Adds up the children one level below the canvas. Only the row that puts L2 under L9 makes
    // this 1, and there 8 held nodes equal 7 in the list plus 1 below.
    for (IGraphic* child : Children(nav, canvas)) below += Children(nav, child).size();
    EXPECT_EQ(held, expected.size() + below);
    EXPECT_EQ(ours->NodeCount(), 2 + held);
    EXPECT_EQ(Children(nav, canvas), expected);
  }
}

TEST_F(TreeNavigator, TheLookupTableAgreesWithAMapForEveryLayoutOfKeys) {
  // Keys laid out as objects come from blocks and from the heap: runs of
  // small and node-sized objects, the same offset in many 64 KiB windows,
  // short runs in many windows, strides sharing the low bits, and addresses
  // at random. Add, Insert and Erase mixed, checked against a map.
  struct SLayout {
    const char* name;
    // Maps a number to an address. Different numbers below count must give different addresses,
    // because the first fill expects Add to accept each one as new.
    std::function<std::uintptr_t(std::size_t)> key;
    std::size_t count;
  };
  // In the layout of short runs, 64 keys lie 32 apart at the start of a 64 KiB window and key 64
  // opens the next window, so 5000 keys touch 79 windows. The last layout multiplies with
  // wrap-around and clears the low four bits, which leaves scattered addresses that are multiples
  // of 16.
  const SLayout layouts[] = {
      {"one window, 16 apart", [](std::size_t i) { return 0x7F0000010000u + 16 * i; }, 4000},
      {"node-sized run over many windows", [](std::size_t i) { return 0x7F0000000040u + 208 * i; }, 6000},
      {"same offset in every window", [](std::size_t i) { return 0x550000000040u + 0x10000 * i; }, 3000},
      {"windows of short runs", [](std::size_t i) { return 0x550000000000u + 0x10000 * (i / 64) + 32 * (i % 64); },
       5000},
      {"256 apart", [](std::size_t i) { return 0x7F1234560000u + 256 * i; }, 5000},
      {"4 KiB apart", [](std::size_t i) { return 0x7F0000000000u + 4096 * i; }, 3000},
      {"at random", [](std::size_t i) { return (std::uintptr_t{0x9E3779B97F4A7C15u} * (i + 1)) & ~std::uintptr_t{15}; },
       5000},
  };
  for (const SLayout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    CNodeIndexTable table;
    std::unordered_map<std::uintptr_t, std::uint32_t> model;
    std::mt19937 random(7);
    // Compares the size and then looks up all keys of the layout, stored or not. The step only
    // labels the message: -1 is the state after the first fill, 30000 the end of the churn.
    const auto check = [&](int step) {
      ASSERT_EQ(table.Size(), model.size()) << "step " << step;
      for (std::size_t i = 0; i < layout.count; ++i) {
        const std::uintptr_t key = layout.key(i);
        const auto it = model.find(key);
        ASSERT_EQ(table.Find(reinterpret_cast<const void*>(key)),
                  it == model.end() ? CNodeIndexTable::kNone : it->second)
            << "step " << step << " key " << i;
      }
    };
    // Fills most of the keys in order first, as a page does, then churns.
    for (std::size_t i = 0; i < layout.count * 3 / 4; ++i) {
      const auto index = static_cast<std::uint32_t>(i);
      ASSERT_EQ(table.Add(reinterpret_cast<const void*>(layout.key(i)), index), CNodeIndexTable::kNone);
      model.emplace(layout.key(i), index);
    }
    check(-1);
    for (int step = 0; step < 30000; ++step) {
      const std::uintptr_t key = layout.key(random() % layout.count);
      const void* address = reinterpret_cast<const void*>(key);
      const auto found = model.find(key);
      // The offset keeps these indices apart from those of the first fill, which stay below 4500.
      // An old entry that reappears after its key was erased and added again would therefore show
      // a different index.
      const auto index = static_cast<std::uint32_t>(step + 1000000);
      // An absent key goes through Reserve and Insert for 0 and through Add otherwise. A present
      // key is offered to Add as a duplicate for 1 and erased for the other three values.
      const unsigned action = random() % 4;
      if (found == model.end() && action == 0) {
        table.Reserve();
        table.Insert(address, index);
        model.emplace(key, index);
      } else if (found == model.end() || action == 1) {
        ASSERT_EQ(table.Add(address, index), found == model.end() ? CNodeIndexTable::kNone : found->second)
            << "step " << step;
        if (found == model.end()) model.emplace(key, index);
      } else {
        table.Erase(address);
        model.erase(found);
      }
      if (step % 1499 == 0) check(step);
    }
    check(30000);
    // Emptied in order of the keys, every remaining key still found.
    for (std::size_t i = 0; i < layout.count; ++i) {
      const std::uintptr_t key = layout.key(i);
      // The model's erase returns 0 for a key it does not have, so the table is asked to erase
      // only keys that are stored.
      if (model.erase(key) != 0) table.Erase(reinterpret_cast<const void*>(key));
      if (i % 997 == 0) check(static_cast<int>(i));
    }
    EXPECT_EQ(table.Size(), 0u);
  }
}

// A large table doubles in place several times (its slots in a mapped
// block); after each doubling every key is found with its index and tag and
// absent keys are not, and removals after the growth keep the rest findable.
// Each layout is built twice in a row, so that the second table grows in
// blocks the first one gave back, which hold its old entries.
TEST_F(TreeNavigator, TheLookupTableAgreesWithAMapAsItDoublesInPlace) {
  struct SLayout {
    const char* name;
    std::function<std::uintptr_t(std::size_t)> key;
  };
  const SLayout layouts[] = {
      {"16 apart", [](std::size_t i) { return 0x7F0000010000u + 16 * i; }},
      {"node-sized", [](std::size_t i) { return 0x7F0000000040u + 208 * i; }},
      {"at random", [](std::size_t i) { return (std::uintptr_t{0x9E3779B97F4A7C15u} * (i + 1)) & ~std::uintptr_t{15}; }},
  };
  constexpr std::size_t kCount = 70000;
  for (const SLayout& layout : layouts) {
    for (int pass = 0; pass < 2; ++pass) {
      CNodeIndexTable table;
      auto address = [&](std::size_t i) { return reinterpret_cast<const void*>(layout.key(i)); };
      for (std::size_t i = 0; i < kCount; ++i) {
        // The tag is three times the index, so an entry whose two numbers were swapped or came
        // from different keys is noticed. The largest, 209997, fits easily into 32 bits.
        ASSERT_EQ(table.Add(address(i), static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 3)),
                  CNodeIndexTable::kNone)
            << layout.name << " key " << i;
        // Just past each doubling (the table grows when it would be more than half full).
        if (std::has_single_bit(i) && i >= 2048) {
          for (std::size_t j = 0; j <= i; ++j) {
            const CNodeIndexTable::SEntry* entry = table.Lookup(address(j));
            ASSERT_NE(entry, nullptr) << layout.name << " pass " << pass << " at " << i << " key " << j;
            ASSERT_EQ(entry->index, j);
            ASSERT_EQ(entry->tag, j * 3);
          }
          // The next 199 keys have not been added yet. In the second pass the earlier table did
          // hold them, so finding one would mean that its entries show through.
          for (std::size_t j = i + 1; j < i + 200; ++j) {
            ASSERT_EQ(table.Find(address(j)), CNodeIndexTable::kNone) << layout.name << " at " << i << " key " << j;
          }
        }
      }
      EXPECT_EQ(table.Size(), kCount);
      // Takes out 23334 of the 70000 keys after the last growth. The loop below then expects these
      // to be absent and the others to keep their index.
      for (std::size_t i = 0; i < kCount; i += 3) table.Erase(address(i));
      for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(table.Find(address(i)), i % 3 == 0 ? CNodeIndexTable::kNone : static_cast<std::uint32_t>(i))
            << layout.name << " pass " << pass << " key " << i;
      }
    }
  }
}

TEST_F(TreeNavigator, TreesBuiltOneAfterAnotherKeepTheirShape) {
  // Large trees hand their storage on to the next; a tree built in storage
  // another tree used must hold only its own nodes, in order.
  for (int round = 0; round < 3; ++round) {
    // All owners are declared inside the loop, so one tree is gone completely before the next is
    // built.
    CComPtr<IGraphic> root = Root();
    CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
    CComPtr<IGraphic> canvas = Canvas();
    ASSERT_EQ(nav->AppendChild(root, canvas), S_OK);
    std::vector<CComPtr<IGraphic>> leaves;
    // The rounds use 5000, 6500 and 8000 children. Each tree is larger than the one before, so it
    // has to grow past whatever that one left behind.
    const int count = 5000 + 1500 * round;
    for (int i = 0; i < count; ++i) {
      leaves.push_back(Canvas());
      ASSERT_EQ(nav->AppendChild(canvas, leaves.back()), S_OK);
    }
    // Adding a child a second time, or the root under itself, has to fail here too. A lookup
    // confused by entries of the previous tree could miss that these nodes are present. The list
    // read below also shows that the refused calls added nothing.
    EXPECT_EQ(nav->AppendChild(canvas, leaves[count / 2]), E_FAIL);
    EXPECT_EQ(nav->AppendChild(root, root), E_FAIL);
    const std::vector<IGraphic*> children = Children(nav, canvas);
    ASSERT_EQ(children.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(children[i], leaves[i].p) << "round " << round << " child " << i;
  }
  EXPECT_EQ(CLiveCountT<CGraphicCanvas>::Live(), 0);
}

TEST_F(TreeNavigator, LongRunsOfChangesToAWideCanvasKeepOrderAndReferences) {
  // Thousands of inserts before random siblings, appends, removals (of
  // nodes maybe just added, and with the wrong parent) and returns of
  // removed nodes, with only reference counts read between whole checks, so
  // that many changes wait to be linked in at a time.
  constexpr int kNodes = 3000;
  CComPtr<IGraphic> root = Root();
  CComPtr<IGraphicsTreeNavigator> nav = NewTree(root);
  CComPtr<IGraphic> canvas = Canvas();
  CComPtr<IGraphic> other = Canvas();
  ASSERT_EQ(nav->AppendChild(root, canvas), S_OK);
  ASSERT_EQ(nav->AppendChild(root, other), S_OK);
  std::vector<CComPtr<IGraphic>> nodes;
  for (int i = 0; i < kNodes; ++i) nodes.push_back(Canvas());
  std::vector<int> order;  // the model: the canvas's children
  // Mirrors which nodes are in order, so membership is known without searching the list.
  std::vector<bool> in(kNodes, false);
  auto countOf = [](IGraphic* node) {
    node->AddRef();
    return node->Release();
  };
  std::mt19937 random(29);
  for (int step = 0; step < 40000; ++step) {
    const int c = static_cast<int>(random() % kNodes);
    const unsigned kind = random() % 10;
    // A node outside the tree is inserted six times in ten and otherwise appended, also when there
    // is no sibling to name. A node in the tree is offered with a wrong parent one time in ten and
    // removed the other nine.
    if (!in[c] && kind < 6 && !order.empty()) {
      const std::size_t at = random() % order.size();
      ASSERT_EQ(nav->InsertChild(canvas, nodes[order[at]], nodes[c]), S_OK) << "step " << step;
      // Placing c at the sibling's position pushes the sibling one to the right. With order {5,
      // 8}, at 1 and c 2, the result is {5, 2, 8}, the same as inserting 2 before 8.
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), c);
      in[c] = true;
    } else if (!in[c]) {
      ASSERT_EQ(nav->AppendChild(canvas, nodes[c]), S_OK) << "step " << step;
      order.push_back(c);
      in[c] = true;
    } else if (kind == 0) {
      // Two wrong parents are tried: one that is in the tree but has no such child, and the pair
      // turned round, with the child named as the parent of its canvas. Neither may change
      // anything.
      ASSERT_EQ(nav->RemoveChild(other, nodes[c]), kNotFound) << "step " << step;
      ASSERT_EQ(nav->RemoveChild(nodes[c], canvas), kNotFound) << "step " << step;
    } else {
      ASSERT_EQ(nav->RemoveChild(canvas, nodes[c]), S_OK) << "step " << step;
      order.erase(std::find(order.begin(), order.end(), c));
      in[c] = false;
    }
    ASSERT_EQ(countOf(nodes[c]), in[c] ? 2u : 1u) << "step " << step;
    // True for steps 4999, 9999 and so on, eight times in all. Up to 5000 changes can therefore
    // gather before the children are read.
    if (step % 5000 == 4999) {
      std::vector<IGraphic*> expected;
      for (int i : order) expected.push_back(nodes[i]);
      ASSERT_EQ(Children(nav, canvas), expected) << "step " << step;
      UINT count = 0;
      ASSERT_EQ(nav->GetChildCount(canvas, &count, EGraphicType::All), S_OK);
      ASSERT_EQ(count, order.size());
    }
  }
  nav.Release();
  // With the navigator gone, the vector's reference is the only one left on each node, whether it
  // was in the tree at the end or had been removed and added many times before.
  for (int i = 0; i < kNodes; ++i) ASSERT_EQ(countOf(nodes[i]), 1u) << "node " << i;
}

}  // namespace
}  // namespace Korv::Testing
