#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CoverageTestSupport.h"

using namespace Korv;
using namespace CoverageTest;

namespace {

struct Cag {
  Cag() { EXPECT_EQ(CreatePathCAG(&p), S_OK); }
  ~Cag() {
    if (p) p->Release();
  }
  IPathCAG* operator->() const { return p; }
  IPathCAG* p = nullptr;
};

struct Expected {
  std::vector<std::size_t> labels;
  double area;
};

void ExpectRegions(const std::vector<Region>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].labels, want[i].labels) << "region " << i;
    EXPECT_NEAR(got[i].area, want[i].area, 1e-6) << "region " << i;
  }
}

}  // namespace

TEST(PathCAG, KnownAnswers) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::vector<Seg>, int>> paths;
    std::vector<Expected> regions;
  };
  const Case cases[] = {
      {"one square", {{Rect(0, 0, 4, 4), 1}}, {{{}, 16}, {{1}, -16}}},
      {"two squares",
       {{Rect(0, 0, 10, 10), 1}, {Rect(5, 5, 15, 15), 1}},
       {{{}, 175}, {{1}, -75}, {{1, 2}, -25}, {{2}, -75}}},
      {"three squares",
       {{Rect(0, 0, 10, 10), 1}, {Rect(5, 0, 15, 10), 1}, {Rect(2, 5, 12, 15), 1}},
       {{{}, 200},
        {{1}, -35},
        {{1, 2}, -25},
        {{1, 2, 3}, -25},
        {{1, 3}, -15},
        {{2}, -40},
        {{2, 3}, -10},
        {{3}, -50}}},
      {"nested squares",
       {{Rect(0, 0, 10, 10), 1}, {Rect(3, 3, 6, 6), 1}},
       {{{}, 100}, {{1}, -91}, {{1, 2}, -9}}},
      {"disjoint squares",
       {{Rect(0, 0, 2, 2), 1}, {Rect(5, 0, 8, 3), 1}},
       {{{}, 13}, {{1}, -4}, {{2}, -9}}},
      {"overlap in one path, even-odd",
       {{Join(Rect(0, 0, 10, 10), Rect(5, 5, 15, 15)), 0}},
       {{{}, 175 - 25}, {{1}, -150}}},  // the overlap is uncovered too
      {"overlap in one path, nonzero",
       {{Join(Rect(0, 0, 10, 10), Rect(5, 5, 15, 15)), 1}},
       {{{}, 175}, {{1}, -175}}},
      {"square traced twice, nonzero",
       {{Join(Rect(0, 0, 3, 3), Rect(0, 0, 3, 3)), 1}},
       {{{}, 9}, {{1}, -9}}},
      {"square traced twice, even-odd", {{Join(Rect(0, 0, 3, 3), Rect(0, 0, 3, 3)), 0}}, {{{}, 0}}},
      {"empty-area path keeps its label",
       {{Rect(0, 0, 2, 2), 1}, {Polygon({{0, 0}, {5, 5}}), 1}, {Rect(4, 4, 6, 6), 1}},
       {{{}, 8}, {{1}, -4}, {{3}, -4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cag cag;
    std::vector<Buffer> buffers;
    for (const auto& [segs, rule] : c.paths) {
      buffers.emplace_back(1, segs);
      EXPECT_EQ(cag->AddPath(kIdentity, buffers.back().get(), rule), S_OK);
    }
    ASSERT_EQ(cag->Compute(), S_OK);
    const std::vector<Region> regions = ReadRegions(cag.p);
    if (std::string(c.name) == "square traced twice, even-odd") {
      ASSERT_EQ(regions.size(), 1u);  // nothing moved: the single empty region
      EXPECT_TRUE(regions[0].labels.empty());
      EXPECT_TRUE(regions[0].figures.empty());
      continue;
    }
    ExpectRegions(regions, c.regions);
  }
}
