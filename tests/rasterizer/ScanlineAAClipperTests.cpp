// The line clipper against AGG's integer scanline clipper: the same parts
// passed on for the same segments, and the notifications around them.

#include <agg_rasterizer_sl_clip.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CLineClipper.h"

namespace KorvTest {
namespace {

using Korv::CLineClipper;

// Records what a clipper passes on: "L x1 y1 x2 y2" for a part, and the
// notifications "V" (visible), "D" (dropped), "S" and "E" (start or end clipped).
struct CRecorder {
  std::vector<std::string> events;
  void line(int x1, int y1, int x2, int y2) {
    events.push_back("L " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                     std::to_string(y2));
  }
  void Line(int x1, int y1, int x2, int y2) { line(x1, y1, x2, y2); }
  void OnSegmentVisible() { events.push_back("V"); }
  void OnSegmentDropped() { events.push_back("D"); }
  void OnEndpointClipped(bool atStart) { events.push_back(atStart ? "S" : "E"); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const std::string& e : events) {
      if (e[0] == 'L') lines.push_back(e);
    }
    return lines;
  }
};

TEST(ScanlineAAClipper, SameLinesAsAgg) {
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> coordinate(-600, 1600);
  std::uniform_int_distribution<int> pick(0, 9);
  const int box[4] = {100, 200, 900, 700};
  auto point = [&](int axis) {
    // Some points on the box's edges, so equal coordinates are covered.
    const int k = pick(random);
    if (k == 0) return box[axis];
    if (k == 1) return box[axis + 2];
    return coordinate(random);
  };
  for (int run = 0; run < 200; ++run) {
    CLineClipper ours;
    agg::rasterizer_sl_clip_int theirs;
    // Give the box corners in either order: both normalise it.
    if (run % 2 == 0) {
      ours.SetClipBox(box[0], box[1], box[2], box[3]);
      theirs.clip_box(box[0], box[1], box[2], box[3]);
    } else {
      ours.SetClipBox(box[2], box[3], box[0], box[1]);
      theirs.clip_box(box[2], box[3], box[0], box[1]);
    }
    CRecorder a;
    CRecorder b;
    const int x0 = point(0);
    const int y0 = point(1);
    ours.MoveTo(x0, y0);
    theirs.move_to(x0, y0);
    for (int i = 0; i < 40; ++i) {
      const int x = point(0);
      const int y = point(1);
      ours.LineTo(a, x, y);
      theirs.line_to(b, x, y);
    }
    ASSERT_EQ(a.Lines(), b.Lines()) << "run " << run;
  }
}

// The notifications arrive before (clipped ends) or after (visible) the part
// they describe, and a dropped part is replaced by one.
struct SOrderCase {
  const char* name;
  int x1, y1, x2, y2;
  std::vector<std::string> expected;
};

void PrintTo(const SOrderCase& c, std::ostream* os) { *os << c.name; }

const SOrderCase kOrder[] = {
    {"Visible", 10, 10, 50, 60, {"L 10 10 50 60", "V"}},
    {"AboveDropped", 10, -10, 50, -60, {"D"}},
    {"BelowDropped", 10, 110, 50, 160, {"D"}},
    {"TopToBottom", 20, -20, 20, 120, {"S", "E", "L 20 0 20 100"}},
    {"BottomToTop", 20, 120, 20, -20, {"S", "E", "L 20 100 20 0"}},
    {"IntoTop", 20, -20, 40, 50, {"S", "L 26 0 40 50"}},
    {"OutOfBottom", 40, 50, 20, 150, {"E", "L 40 50 30 100"}},
    // Left of the box: the part runs along its left side; the cut through the
    // top sends the start's notification.
    {"LeftAcrossTop", -50, -50, -50, 50, {"S", "L 0 0 0 50"}},
    // Across the right side: the inside part is visible, the part along the
    // side goes on.
    {"AcrossRight", 50, 50, 150, 70, {"L 50 50 100 60", "V", "L 100 60 100 70", "V"}},
};

class ScanlineAAClipperOrder : public ::testing::TestWithParam<SOrderCase> {};

TEST_P(ScanlineAAClipperOrder, Notifications) {
  const SOrderCase& c = GetParam();
  CLineClipper clipper;
  clipper.SetClipBox(0, 0, 100, 100);
  CRecorder r;
  clipper.MoveTo(c.x1, c.y1);
  clipper.LineTo(r, c.x2, c.y2);
  EXPECT_EQ(r.events, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Segments, ScanlineAAClipperOrder, ::testing::ValuesIn(kOrder),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a box every segment is passed on unchanged, with no notification.
TEST(ScanlineAAClipper, NoBoxPassesSegments) {
  CLineClipper clipper;
  CRecorder r;
  clipper.MoveTo(-5, -5);
  clipper.LineTo(r, 2147483647, -2147483647);
  EXPECT_EQ(r.events, (std::vector<std::string>{"L -5 -5 2147483647 -2147483647"}));
}

// A segment is passed on whole exactly when both its ends lie in the box,
// edges included: one subpixel beyond any edge clips, also for boxes that
// reach the ends of the 32-bit range. The way back from such a point starts
// outside and clips too.
TEST(ScanlineAAClipper, WholeOnlyWithinEdges) {
  struct SBox {
    int x1, y1, x2, y2;
  };
  const SBox boxes[] = {
      {0, 0, 100, 100},
      {-2147483647, -2147483647, 2147483647, 2147483647},
      {2147483600, -2147483647, 2147483647, -2147483600},
      {-2147483647, 2147483600, -2147483600, 2147483647},
      {-5, 7, -5, 7},
  };
  for (const SBox& b : boxes) {
    const int cx = static_cast<int>((static_cast<long long>(b.x1) + b.x2) / 2);
    const int cy = static_cast<int>((static_cast<long long>(b.y1) + b.y2) / 2);
    struct STarget {
      long long x, y;
      bool inside;
    };
    const STarget targets[] = {
        {b.x1, cy, true},      {b.x2, cy, true},      {cx, b.y1, true},      {cx, b.y2, true},
        {b.x1, b.y1, true},    {b.x2, b.y2, true},    {b.x1 - 1LL, cy, false}, {b.x2 + 1LL, cy, false},
        {cx, b.y1 - 1LL, false}, {cx, b.y2 + 1LL, false}, {b.x2 + 1LL, b.y2 + 1LL, false},
    };
    for (const STarget& t : targets) {
      // Beyond the 32-bit range there is nothing to test.
      if (t.x < -2147483647 || t.x > 2147483647 || t.y < -2147483647 || t.y > 2147483647) continue;
      const int x = static_cast<int>(t.x);
      const int y = static_cast<int>(t.y);
      CLineClipper clipper;
      clipper.SetClipBox(b.x1, b.y1, b.x2, b.y2);
      clipper.MoveTo(cx, cy);
      CRecorder out;
      clipper.LineTo(out, x, y);
      CRecorder back;
      clipper.LineTo(back, cx, cy);
      const std::vector<std::string> wholeOut = {"L " + std::to_string(cx) + " " + std::to_string(cy) + " " +
                                                     std::to_string(x) + " " + std::to_string(y),
                                                 "V"};
      const std::vector<std::string> wholeBack = {"L " + std::to_string(x) + " " + std::to_string(y) + " " +
                                                      std::to_string(cx) + " " + std::to_string(cy),
                                                  "V"};
      const std::string where = "box " + std::to_string(b.x1) + " " + std::to_string(b.y1) + ", point " +
                                std::to_string(x) + " " + std::to_string(y);
      if (t.inside) {
        EXPECT_EQ(out.events, wholeOut) << where;
        EXPECT_EQ(back.events, wholeBack) << where;
      } else {
        EXPECT_NE(out.events, wholeOut) << where;
        EXPECT_NE(back.events, wholeBack) << where;
      }
    }
  }
}

// Extreme coordinates need 33-bit differences; nothing overflows.
TEST(ScanlineAAClipper, ExtremeCoordinates) {
  CLineClipper clipper;
  clipper.SetClipBox(0, 0, 1600, 1600);
  CRecorder r;
  clipper.MoveTo(-2147483647, -2147483647);
  clipper.LineTo(r, 2147483647, 2147483647);
  ASSERT_FALSE(r.events.empty());
  clipper.LineTo(r, -2147483647, 2147483647);
  clipper.LineTo(r, 2147483647, -2147483647);
}

}  // namespace
}  // namespace KorvTest
