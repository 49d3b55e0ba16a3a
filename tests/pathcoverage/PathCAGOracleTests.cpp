// Random path sets against the test's own winding counts and against Clipper.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "CoverageTestSupport.h"
#include "RandomSets.h"

using namespace Korv;
using namespace CoverageTest;

namespace {

// Each random set goes through Compute, and its regions are checked in two independent ways. One
// test samples points and counts windings over the input figures; the other builds the area of
// each label combination with Clipper, for grid sets without a transform. Both rely on path k,
// counted from 0, carrying label k + 1 and on the uncovered region coming first.
constexpr unsigned kSetCount = 200;
// One grid unit, the inverse of the 65536 used for Clipper's coordinates; the two must change
// together or the areas no longer compare.
constexpr double kGrid = 1.0 / 65536;

struct Computed {
  std::vector<Region> regions;
};

Computed Compute(const RandomSet& set) {
  IPathCAG* cag = nullptr;
  EXPECT_EQ(CreatePathCAG(&cag), S_OK);
  // Growth may move the Buffer holders, but the point buffers they own stay where they are, so the
  // pointers already added remain valid.
  std::vector<Buffer> buffers;
  for (const RandomPath& path : set.paths) {
    buffers.emplace_back(path.precision, SegmentsOf(path));
    EXPECT_EQ(cag->AddPath(path.transform, buffers.back().get(), path.fillRule), S_OK);
  }
  EXPECT_EQ(cag->Compute(), S_OK);
  Computed out{ReadRegions(cag)};
  cag->Release();
  return out;
}

ClipperLib::Paths ClipperPaths(const RandomPath& path) {
  ClipperLib::Paths in;
  for (const Figure& f : path.figures) {
    ClipperLib::Path p;
    // Clipper works on integers, so 0.5 becomes 32768. The path's transform is not applied here.
    for (const Pt& q : f) p.push_back(ClipperLib::IntPoint(std::llround(q.first * 65536), std::llround(q.second * 65536)));
    in.push_back(p);
  }
  ClipperLib::Paths out;
  // Resolves self-overlaps under the path's own rule, after which nonzero filling is right for
  // either kind and Apply can use it throughout.
  ClipperLib::SimplifyPolygons(in, out, path.fillRule == 0 ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero);
  return out;
}

ClipperLib::Paths Apply(ClipperLib::ClipType type, const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  c.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

double AreaOf(const ClipperLib::Paths& paths) {
  double sum = 0;
  for (const auto& p : paths) sum += ClipperLib::Area(p);
  // The absolute value is taken once, after summing, so that holes still subtract: a 10 by 10
  // outline with a 4 by 4 hole gives 84, not 116.
  return std::fabs(sum) * kGrid * kGrid;
}

}  // namespace

TEST(PathCAGOracle, RandomSetsAgreeWithWindingCounts) {
  // One generator runs on across all the sets, so the points sampled for a seed depend on the
  // seeds before it.
  std::mt19937 rng(2026);
  for (unsigned seed = 0; seed < kSetCount; ++seed) {
    SCOPED_TRACE(seed);
    const RandomSet set = MakeRandomSet(seed);
    const Computed computed = Compute(set);
    std::vector<std::vector<Figure>> device;
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const RandomPath& p : set.paths) {
      device.push_back(DeviceFigures(p));
      for (const Figure& f : device.back()) {
        for (const Pt& q : f) {
          x0 = std::min(x0, q.first);
          x1 = std::max(x1, q.first);
          y0 = std::min(y0, q.second);
          y1 = std::max(y1, q.second);
        }
      }
    }

    // Regions: uncovered first, then ascending labels in key order, covered
    // ones with negative area.
    const auto& regions = computed.regions;
    ASSERT_FALSE(regions.empty());
    EXPECT_TRUE(regions[0].labels.empty());
    for (std::size_t i = 1; i < regions.size(); ++i) {
      const auto& labels = regions[i].labels;
      ASSERT_FALSE(labels.empty());
      // Finds a neighbouring pair that does not rise: {1, 3} passes, {1, 1} and {3, 1} fail.
      EXPECT_TRUE(std::adjacent_find(labels.begin(), labels.end(), std::greater_equal<std::size_t>()) == labels.end());
      // A strict order also rules out two regions with the same labels.
      EXPECT_TRUE(std::lexicographical_compare(regions[i - 1].labels.begin(), regions[i - 1].labels.end(),
                                               labels.begin(), labels.end()));
      EXPECT_LT(regions[i].area, 0);
      for (std::size_t l : labels) EXPECT_LE(l, set.paths.size());
    }

    // Sample points away from every edge.
    std::uniform_real_distribution<double> ux(x0 - 1, x1 + 1), uy(y0 - 1, y1 + 1);
    int accepted = 0;
    for (int attempt = 0; attempt < 4000 && accepted < 200; ++attempt) {
      const double x = ux(rng), y = uy(rng);
      bool nearEdge = false;
      for (const auto& figures : device) {
        for (const Figure& f : figures) {
          for (std::size_t i = 0; i < f.size() && !nearEdge; ++i)
            nearEdge = SegmentDistance(f[i], f[(i + 1) % f.size()], x, y) < 8 * kGrid;
        }
      }
      // Rounding to the grid can shift an edge slightly, so points within 8 units of an input edge
      // are not judged.
      if (nearEdge) continue;
      ++accepted;
      std::vector<std::size_t> covering;
      for (std::size_t k = 0; k < set.paths.size(); ++k) {
        if (Covers(device[k], set.paths[k].fillRule, x, y)) covering.push_back(k + 1);
      }
      int containing = 0;
      for (std::size_t i = 1; i < regions.size(); ++i) {
        const bool nonZero = Covers(regions[i].figures, 1, x, y);
        const bool evenOdd = Covers(regions[i].figures, 0, x, y);
        // A point wound twice is inside by nonzero and outside by even-odd, so agreement shows
        // that the region's figures do not overlap there.
        EXPECT_EQ(nonZero, evenOdd) << "region " << i << " at " << x << ", " << y;
        if (!nonZero) continue;
        ++containing;
        EXPECT_EQ(regions[i].labels, covering) << "at " << x << ", " << y;
      }
      // The loop leaves out region 0, so an uncovered point must be found in none.
      EXPECT_EQ(containing, covering.empty() ? 0 : 1) << "at " << x << ", " << y;
    }
    EXPECT_GE(accepted, 200);
  }
}

TEST(PathCAGOracle, GridSetsAgreeWithClipperAreas) {
  int compared = 0;
  for (unsigned seed = 0; seed < kSetCount; ++seed) {
    const RandomSet set = MakeRandomSet(seed);
    // Clipper is given the untransformed figures rounded to the grid, so only sets already in that
    // form compare fairly.
    if (!set.grid || !set.identity) continue;
    SCOPED_TRACE(seed);
    ++compared;
    const Computed computed = Compute(set);
    std::vector<ClipperLib::Paths> simplified;
    double perimeter = 0;
    for (const RandomPath& p : set.paths) {
      simplified.push_back(ClipperPaths(p));
      perimeter += Perimeter(p.figures);
    }
    std::map<std::vector<std::size_t>, double> ours;
    for (std::size_t i = 1; i < computed.regions.size(); ++i)
      ours[computed.regions[i].labels] = std::fabs(computed.regions[i].area);
    const std::size_t n = set.paths.size();
    // With three paths, mask 5 is labels {1, 3}: the area of path 1 intersected with path 3, less
    // path 2. Mask 0, the uncovered area, is left out.
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
      std::vector<std::size_t> labels;
      ClipperLib::Paths inside, others;
      bool firstInside = true;
      for (std::size_t k = 0; k < n; ++k) {
        if (mask & (1u << k)) {
          labels.push_back(k + 1);
          // The first path is taken as it is, because intersecting with an empty start would stay
          // empty; the union of the others can start empty.
          inside = firstInside ? simplified[k] : Apply(ClipperLib::ctIntersection, inside, simplified[k]);
          firstInside = false;
        } else {
          others = Apply(ClipperLib::ctUnion, others, simplified[k]);
        }
      }
      const double expected = AreaOf(Apply(ClipperLib::ctDifference, inside, others));
      const double got = ours.count(labels) ? ours[labels] : 0;
      // The allowance grows with outline length, as rounding shifts edges sideways: a perimeter of
      // 40 allows 40 * 2 / 65536, about 0.0012.
      EXPECT_NEAR(got, expected, perimeter * 2 * kGrid) << "labels mask " << mask;
    }
  }
  // Keeps the test from passing with hardly any sets left by the filter above.
  EXPECT_GT(compared, 50);
}
