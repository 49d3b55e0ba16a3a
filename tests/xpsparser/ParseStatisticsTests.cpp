// The parse statistics record and the colour-format counters.
#include <set>

#include <gtest/gtest.h>

#include "CountPixelFormat.h"
#include "SParseStatistics.h"

using namespace Korv;

namespace {

// The counters that one CountPixelFormat call raised by exactly one.
std::set<int> Raised(const SPixelFormat& format) {
  SParseStatistics statistics;
  // Starting from zero makes each counter's value equal to the amount the single call added.
  statistics.Clear();
  CountPixelFormat(statistics, format);
  std::set<int> raised;
  for (int i = 0; i < kParseCounterCount; ++i) {
    // A counter raised twice would still enter the set below, so the amount is checked here.
    EXPECT_TRUE(statistics.Counters[i] == 0 || statistics.Counters[i] == 1) << i;
    if (statistics.Counters[i] != 0) raised.insert(i);
  }
  return raised;
}

// Plain integers let the tables pass values such as -1 that should match no counter. Channel count
// and size stay fixed, as the tests vary just the other three fields.
SPixelFormat Format(int model, int channel, int alpha) {
  SPixelFormat format;
  format.ChannelCount = 3;
  format.BytesPerChannel = 1;
  format.ColorModel = static_cast<EColorModel>(model);
  format.DataType = static_cast<EChannelType>(channel);
  format.AlphaMode = static_cast<EAlphaMode>(alpha);
  return format;
}

}  // namespace

TEST(ParseStatistics, RecordIsSeventyOneCountersClearedToZero) {
  static_assert(kParseCounterCount == 71);
  static_assert(CounterStrokeAttribute == 70 && CounterUnknownElement == 54 && CounterColorModelRGB == 55);
  SParseStatistics statistics;
  // No counter starts at zero, as i * 3 = 7 has no whole solution, so Clear has to change every
  // one. Counter 70 gets 203 and counter 1 gets -4.
  for (int i = 0; i < kParseCounterCount; ++i) statistics.Counters[i] = i * 3 - 7;
  SParseStatistics copy = statistics;
  EXPECT_EQ(copy.Counters[70], 203);
  statistics.Clear();
  for (int i = 0; i < kParseCounterCount; ++i) EXPECT_EQ(statistics.Counters[i], 0) << i;
  // The copy has its own storage, so clearing the original leaves it as it was.
  EXPECT_EQ(copy.Counters[1], -4);
}

TEST(ParseStatistics, ColourModelsRaiseTheirCounter) {
  // Channel type 7 and alpha none raise nothing else.
  const struct {
    int model;
    std::set<int> raised;
  } rows[] = {{0, {55}}, {1, {56}}, {2, {57}}, {3, {58}}, {4, {59}}, {5, {}}, {6, {60}}, {7, {}}, {-1, {}}};
  // Model 5 has no counter, yet the numbering runs on without a gap: 4 raises 59 and 6 raises 60.
  for (const auto& row : rows) EXPECT_EQ(Raised(Format(row.model, 7, 0)), row.raised) << "model " << row.model;
}

TEST(ParseStatistics, ChannelTypesRaiseTheirCounter) {
  const struct {
    int channel;
    std::set<int> raised;
  } rows[] = {{0, {61}}, {1, {62}}, {2, {63}}, {3, {64}}, {4, {65}}, {5, {66}}, {6, {67}}, {7, {}}, {-1, {}}};
  // Model 5 and alpha 0 raise nothing, which isolates the channel type. Types 0 to 6 raise 61 plus
  // the type, so 3 raises 64.
  for (const auto& row : rows) EXPECT_EQ(Raised(Format(5, row.channel, 0)), row.raised) << "channel " << row.channel;
}

TEST(ParseStatistics, AlphaModesRaiseTheirCounter) {
  const struct {
    int alpha;
    std::set<int> raised;
  } rows[] = {{0, {}}, {1, {68}}, {2, {69}}, {3, {}}, {-1, {}}};
  // Alpha 0 is a valid mode without a counter; 1 and 2 raise 68 and 69.
  for (const auto& row : rows) EXPECT_EQ(Raised(Format(5, 7, row.alpha)), row.raised) << "alpha " << row.alpha;
}

TEST(ParseStatistics, OneFormatRaisesOneCounterOfEachKind) {
  // A "#AARRGGBB" colour: RGB, 8-bit, straight alpha.
  EXPECT_EQ(Raised(Format(0, 0, 1)), (std::set<int>{55, 61, 68}));
  // An "sc#" colour without alpha: RGB float.
  EXPECT_EQ(Raised(Format(0, 3, 0)), (std::set<int>{55, 64}));
  // A premultiplied CMYK 16-bit image.
  EXPECT_EQ(Raised(Format(2, 1, 2)), (std::set<int>{57, 62, 69}));
  // Counting adds up.
  SParseStatistics statistics;
  statistics.Clear();
  // Model 4, channel 3 and alpha 1 each hit one counter per call, so three calls without a Clear
  // between them leave 3 in each.
  for (int i = 0; i < 3; ++i) CountPixelFormat(statistics, Format(4, 3, 1));
  EXPECT_EQ(statistics[CounterColorModelNChannel], 3);
  EXPECT_EQ(statistics[CounterChannelFloat], 3);
  EXPECT_EQ(statistics[CounterAlphaStraight], 3);
}
