// The frame's command rules: zoom steps and entries, fit scales (with the
// faulty inputs), rotation, the page-request rule and the idle-time states.
#include <QPoint>

#include <gtest/gtest.h>

#include <map>

#include "CMainFrame.h"
#include "Resources.h"

namespace Korv {
namespace {

// The scale is held between 0.1 and 10.0: 9.95 steps in to 10.0, not past it, and 0.15 steps out
// to 0.1. From 1.0 a step lands on 110 or 90 percent, and 110 matches no preset, so its entry is
// the custom one.
TEST(Commands, ZoomStepsStopAtTheLimits) {
  EXPECT_FLOAT_EQ(CMainFrame::ZoomInScale(9.95f), 10.0f);
  EXPECT_FLOAT_EQ(CMainFrame::ZoomInScale(10.0f), 10.0f);
  EXPECT_FLOAT_EQ(CMainFrame::ZoomOutScale(0.15f), 0.1f);
  EXPECT_FLOAT_EQ(CMainFrame::ZoomOutScale(0.1f), 0.1f);
  const float in = CMainFrame::ZoomInScale(1.0f);
  EXPECT_EQ(CMainFrame::ZoomPercentOf(in), 110);
  EXPECT_EQ(CMainFrame::ZoomEntryOf(in), CMainFrame::kCustomZoom);
  EXPECT_EQ(CMainFrame::ZoomPercentOf(CMainFrame::ZoomOutScale(1.0f)), 90);
}

// Entry and scale must map to each other without tolerance: 1e-9 beside a preset is already
// custom. All nine values are exact in binary floating point, which makes comparing for equality
// workable.
TEST(Commands, ZoomEntriesMatchExactly) {
  const double presets[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(CMainFrame::ZoomEntryOf(presets[i]), i);
    EXPECT_EQ(CMainFrame::PresetScale(i), presets[i]);
    EXPECT_EQ(CMainFrame::ZoomEntryOf(presets[i] + 1e-9), CMainFrame::kCustomZoom);
  }
  EXPECT_EQ(CMainFrame::ZoomEntryOf(0.1), CMainFrame::kCustomZoom);
  EXPECT_EQ(CMainFrame::ZoomEntryOf(10.0), CMainFrame::kCustomZoom);
  // The presets take indexes 0 to 8, so 9 and -1 are the nearest ones outside, and both give 0.0.
  EXPECT_EQ(CMainFrame::PresetScale(9), 0.0);
  EXPECT_EQ(CMainFrame::PresetScale(-1), 0.0);
}

// Angles stay within 0 to 270 degrees: a left turn from 0 gives 270, not -90, and a right turn
// from 270 gives 0, not 360.
TEST(Commands, RotationWrapsBothWays) {
  EXPECT_EQ(CMainFrame::RotatedLeft(0), 270);
  EXPECT_EQ(CMainFrame::RotatedLeft(270), 180);
  EXPECT_EQ(CMainFrame::RotatedRight(270), 0);
  LONG r = 0;
  for (int i = 0; i < 4; ++i) r = CMainFrame::RotatedRight(r);
  EXPECT_EQ(r, 0);
}

TEST(Commands, OffsetStaysProportional) {
  EXPECT_EQ(CMainFrame::ScaledOffset(QPoint(100, 50), 1.0, 2.0), QPoint(200, 100));
  // Half of 101 and 51 is 50.5 and 25.5, and the fractions are dropped. QPoint's own
  // multiplication rounds to the nearest integer and would give 51 here.
  EXPECT_EQ(CMainFrame::ScaledOffset(QPoint(101, 51), 2.0, 1.0), QPoint(50, 25));
  // An old scale of zero gives no ratio, so the offset comes back unchanged.
  EXPECT_EQ(CMainFrame::ScaledOffset(QPoint(7, 9), 0.0, 1.0), QPoint(7, 9));
}

// Fit page takes the smaller ratio: 1000 / 500 = 2.0 against 800 / 800 = 1.0 gives 1.0. The rows
// that keep the scale pass a current value other than 1.0, so a fallback to 1.0 would be noticed.
TEST(Commands, FitScale) {
  // A 1000 × 800 client without bars; bars 15 high and 17 wide.
  struct SRow {
    const char* what;
    int mode;
    double pageWidth, pageHeight;
    float current;
    float expected;
  };
  const SRow rows[] = {
      {"page, tall", CMainFrame::kFitPage, 500, 800, 1.0f, 1.0f},
      {"page, square", CMainFrame::kFitPage, 1000, 1000, 1.0f, 0.8f},
      {"width, fits", CMainFrame::kFitWidth, 500, 200, 1.0f, 2.0f},
      // 2.0 × 500 > 800: a vertical bar will show, so its width is taken off.
      {"width, overflows", CMainFrame::kFitWidth, 500, 500, 1.0f, 1.96f},
      {"height, fits", CMainFrame::kFitHeight, 200, 400, 1.0f, 2.0f},
      // 2.0 × 600 > 1000: a horizontal bar will show.
      {"height, overflows", CMainFrame::kFitHeight, 600, 400, 1.0f, 1.96f},
      {"zero page keeps", CMainFrame::kFitPage, 0, 0, 1.25f, 1.25f},
      {"zero width keeps", CMainFrame::kFitWidth, 0, 100, 0.5f, 0.5f},
      {"negative keeps", CMainFrame::kFitHeight, 100, -5, 3.0f, 3.0f},
      {"NaN keeps", CMainFrame::kFitPage, std::nan(""), 100, 1.5f, 1.5f},
      {"tiny page is held at 10", CMainFrame::kFitPage, 1, 1, 1.0f, 10.0f},
      {"huge page is held at 0.1", CMainFrame::kFitPage, 1e9, 1e9, 1.0f, 0.1f},
      {"unknown mode keeps", 4, 100, 100, 0.75f, 0.75f},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The bar height comes before the bar width. Swapped, the overflow rows would give 985 / 500 =
    // 1.97 and 783 / 400 = 1.95 instead of 1.96 for both.
    const float scale = CMainFrame::FitScale(row.mode, 1000, 800, 15, 17, row.pageWidth, row.pageHeight, row.current);
    EXPECT_NEAR(scale, row.expected, 1e-6);
  }
  // Truncated to hundredths: 800 / 1056 = 0.7575... gives 0.75.
  EXPECT_FLOAT_EQ(CMainFrame::FitScale(CMainFrame::kFitHeight, 1000, 800, 15, 17, 816, 1056, 1.0f), 0.75f);
  // Fit width overflow with the bar: (1000 - 17) / 500 = 1.966 → 1.96.
  EXPECT_FLOAT_EQ(CMainFrame::FitScale(CMainFrame::kFitWidth, 1000, 800, 15, 17, 500, 500, 1.0f), 1.96f);
}

// The range is what decides first: a number below 1 or above the count is refused, so with no
// pages even 1 is refused. A valid number equal to the current page needs no action.
TEST(Commands, GoToPageRule) {
  using E = CMainFrame::EGoToPage;
  struct SRow {
    int n, current, count;
    E expected;
  };
  const SRow rows[] = {
      {0, 1, 3, E::Refuse}, {4, 1, 3, E::Refuse}, {-2, 1, 3, E::Refuse}, {2, 2, 3, E::Nothing},
      {3, 1, 3, E::Show},   {1, 3, 3, E::Show},   {1, 0, 0, E::Refuse},
  };
  for (const SRow& row : rows) {
    EXPECT_EQ(CMainFrame::GoToPageAction(row.n, row.current, row.count), row.expected)
        << row.n << " of " << row.count << " at " << row.current;
  }
}

TEST(Commands, IdleStates) {
  // Keys the states by command, with enabled first and checked second. Looking up an absent
  // command with [] inserts false for both, so a missing command fails the checks for true but
  // passes those for false.
  auto states = [](const CMainFrame::SIdleInput& input) {
    std::map<UINT, std::pair<bool, bool>> map;
    for (const auto& state : CMainFrame::CommandStates(input)) map[state.command] = {state.enabled, state.checked};
    return map;
  };
  // No page: everything page-bound is off.
  CMainFrame::SIdleInput none;
  for (const auto& [command, state] : states(none)) {
    if (command == ID_RECENT_FILES) continue;
    EXPECT_FALSE(state.first) << command;
  }
  EXPECT_TRUE(states(none)[ID_EDGE_MODE].second);   // anti-aliased by default
  EXPECT_TRUE(states(none)[ID_ACTUAL_SIZE].second);  // selection 2
  struct SRow {
    int current, count;
    bool finished;
    bool first, previous, next, last;
  };
  // Last needs a finished parse, since the count can still grow: on page 1 of 3 while parsing,
  // Next is on and Last is off.
  const SRow rows[] = {
      {1, 3, false, false, false, true, false}, {1, 3, true, false, false, true, true},
      {2, 3, true, true, true, true, true},     {3, 3, true, true, true, false, false},
      {1, 1, true, false, false, false, false},
  };
  for (const SRow& row : rows) {
    CMainFrame::SIdleInput input;
    input.pageShown = true;
    input.currentPage = row.current;
    input.pageCount = row.count;
    input.parseFinished = row.finished;
    auto map = states(input);
    SCOPED_TRACE(testing::Message() << row.current << " of " << row.count << (row.finished ? " finished" : ""));
    EXPECT_EQ(map[ID_FIRST_PAGE].first, row.first);
    EXPECT_EQ(map[ID_PREVIOUS_PAGE].first, row.previous);
    EXPECT_EQ(map[ID_NEXT_PAGE].first, row.next);
    EXPECT_EQ(map[ID_LAST_PAGE].first, row.last);
    // These commands are expected on in every row, whatever the page number and the parse state.
    for (UINT command : {ID_ZOOM_TO, ID_ACTUAL_SIZE, ID_ZOOM_IN, ID_ZOOM_OUT, ID_FIT_WIDTH, ID_FIT_HEIGHT, ID_FIT_PAGE,
                         ID_GOTO_PAGE, ID_ROTATE_LEFT, ID_ROTATE_RIGHT, ID_EDGE_MODE}) {
      EXPECT_TRUE(map[command].first) << command;
    }
  }
  // The checks follow the zoom selection, the edge mode and the popup.
  for (int selection : {2, 9, 10, 11, 12, 0}) {
    CMainFrame::SIdleInput input;
    input.pageShown = true;
    input.zoomSelection = selection;
    input.antiAliased = false;
    input.recentPopupVisible = true;
    auto map = states(input);
    // Selections 2, 9, 10 and 11 check one of these four commands each; 12 and 0 check none of
    // them.
    EXPECT_EQ(map[ID_ACTUAL_SIZE].second, selection == 2);
    EXPECT_EQ(map[ID_FIT_WIDTH].second, selection == 9);
    EXPECT_EQ(map[ID_FIT_HEIGHT].second, selection == 10);
    EXPECT_EQ(map[ID_FIT_PAGE].second, selection == 11);
    EXPECT_FALSE(map[ID_EDGE_MODE].second);
    EXPECT_TRUE(map[ID_RECENT_FILES].second);
  }
}

}  // namespace
}  // namespace Korv
