// Known answers of the anti-aliased coverage sweep: small shapes whose
// coverage follows from the 16 x 16 sample grid, as (x, length, cover) runs.

#include <gtest/gtest.h>

#include "RasterTestSupport.h"

namespace KorvTest {
namespace {

using Korv::CScanlineRasterizerAA;

struct SKnownCase {
  const char* name;
  std::vector<Polygon> polygons;
  bool nonZero;  // rules the answer holds under
  bool evenOdd;
  Runs expected;
};

Polygon Square(double x1, double y1, double x2, double y2) { return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}; }
Polygon Reverse(Polygon p) { return Polygon(p.rbegin(), p.rend()); }

std::vector<SKnownCase> KnownCases() {
  return {
      {"Square13", {Square(1, 1, 3, 3)}, true, true, {{1, {{1, 2, 240}}}, {2, {{1, 2, 255}}}}},
      {"Square12", {Square(1, 1, 2, 2)}, true, true, {{1, {{1, 1, 240}}}}},
      {"Square15Clockwise",
       {Square(1.5, 1.5, 3.5, 3.5)},
       true,
       true,
       {{1, {{1, 1, 56}, {2, 1, 112}, {3, 1, 56}}},
        {2, {{1, 1, 128}, {2, 1, 255}, {3, 1, 128}}},
        {3, {{1, 1, 72}, {2, 1, 144}, {3, 1, 72}}}}},
      {"Square15Anticlockwise",
       {Reverse(Square(1.5, 1.5, 3.5, 3.5))},
       true,
       true,
       {{1, {{1, 1, 56}, {2, 1, 112}, {3, 1, 56}}},
        {2, {{1, 1, 128}, {2, 1, 255}, {3, 1, 128}}},
        {3, {{1, 1, 72}, {2, 1, 144}, {3, 1, 72}}}}},
      {"ThinQuarter", {Square(1, 1.25, 3, 1.5)}, true, true, {{1, {{1, 2, 64}}}}},
      {"ThinSixteenth", {Square(1, 1.0, 3, 1.0625)}, true, true, {{1, {{1, 2, 16}}}}},
      {"Diamond", {{{2, 1}, {3, 2}, {2, 3}, {1, 2}}}, true, true, {{1, {{1, 2, 120}}}, {2, {{1, 2, 136}}}}},
      {"OverlapNonZero",
       {Square(1, 1, 4, 4), Square(2, 2, 5, 5)},
       true,
       false,
       {{1, {{1, 3, 240}}}, {2, {{1, 3, 255}, {4, 1, 240}}}, {3, {{1, 4, 255}}}, {4, {{2, 3, 255}}}}},
      {"OverlapEvenOdd",
       {Square(1, 1, 4, 4), Square(2, 2, 5, 5)},
       false,
       true,
       {{1, {{1, 3, 240}}},
        {2, {{1, 1, 255}, {2, 2, 16}, {4, 1, 240}}},
        {3, {{1, 1, 255}, {4, 1, 255}}},
        {4, {{2, 3, 255}}}}},
      {"OppositeDouble", {Square(1, 1, 3, 3), Reverse(Square(1, 1, 3, 3))}, true, false, {}},
      {"GapSpan", {Square(1, 1, 9, 3)}, true, true, {{1, {{1, 8, 240}}}, {2, {{1, 8, 255}}}}},
  };
}

void PrintTo(const SKnownCase& c, std::ostream* os) { *os << c.name; }

class ScanlineAAKnownAnswers : public ::testing::TestWithParam<SKnownCase> {};

TEST_P(ScanlineAAKnownAnswers, RunsUnderEachRule) {
  const SKnownCase& c = GetParam();
  for (unsigned rule : {0u, 1u}) {
    if ((rule == 0 && !c.nonZero) || (rule == 1 && !c.evenOdd)) continue;
    SCOPED_TRACE(rule == 0 ? "non-zero" : "even-odd");
    const Runs runs = FillRuns(c.polygons, rule);
    EXPECT_EQ(runs, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScanlineAAKnownAnswers, ::testing::ValuesIn(KnownCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Windings beyond 16 bits: 65536 copies of one square wind 65536 times, which
// a 16-bit counter would take for zero and leave the square empty.
TEST(ScanlineAAKnownAnswers, WindingsBeyondSixteenBits) {
  const std::vector<Polygon> copies(65536, Square(1, 1, 3, 3));
  const Runs expected = {{1, {{1, 2, 240}}}, {2, {{1, 2, 255}}}};
  EXPECT_EQ(FillRuns(copies, 0), expected);
  // An odd number of copies under even-odd leaves the square itself.
  const std::vector<Polygon> odd(65537, Square(1, 1, 3, 3));
  EXPECT_EQ(FillRuns(odd, 1), expected);
}

}  // namespace
}  // namespace KorvTest
