// The abbreviated geometry syntax: commands, implicit repeats, relative
// coordinates, arc rotations, fill-rule prefix and the switch of a float
// buffer to double precision.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "CAbbGeomParserT.h"
#include "CPointBuffer.h"
#include "ParserTestSupport.h"

using namespace Korv;
using ParserTest::Catch;
using ParserTest::Narrow;
using ParserTest::Segments;
using ParserTest::SOutcome;
using ParserTest::SSegment;

namespace {

struct SParsed {
  SOutcome outcome;
  std::int32_t fillRule = -1;
  std::vector<SSegment> segments;
  EPointPrecision precision = PointPrecisionEmpty;
};

SParsed Parse(const std::u16string& text, std::int32_t precision = PointPrecisionFloat) {
  SParsed parsed;
  IPointBuffer* buffer = nullptr;
  EXPECT_EQ(CreatePointBuffer(precision, &buffer), S_OK);
  parsed.outcome = Catch([&] {
    const EFillRule rule =
        ParseAbbreviatedGeometry(CSubString(text.data(), static_cast<std::int32_t>(text.size())), buffer);
    parsed.fillRule = static_cast<std::int32_t>(rule);
  });
  parsed.segments = Segments(buffer);
  parsed.precision = buffer->GetPrecision();
  buffer->Release();
  return parsed;
}

constexpr int kMove = SegmentMove, kClose = SegmentClose, kLine = SegmentLine, kH = SegmentLineH,
              kV = SegmentLineV, kC = SegmentCBez, kQ = SegmentQBez, kS = SegmentSCBez, kA = SegmentElliptArc;

// A double value as a float buffer stores it.
double F(double value) { return static_cast<float>(value); }

const std::u16string kSyntaxError = u"Error parsing abbreviated geometry";

}  // namespace

TEST(AbbreviatedGeometry, EdgeCaseTable) {
  const EPointPrecision fl = PointPrecisionFloat;
  const EPointPrecision db = PointPrecisionDouble;
  struct SRow {
    std::u16string text;
    std::int32_t fillRule;  // an EFillRule value (0 EvenOdd, 1 NonZero); -1 when the parse fails
    std::vector<SSegment> segments;
    EPointPrecision precision;
    HRESULT hr = S_OK;
    std::u16string description = u"";
  };
  const SRow rows[] = {
      {u"", 0, {}, fl},
      {u" \t\r\n ", 0, {}, fl},
      {u"F1", 1, {}, fl},
      {u"F 0", 0, {}, fl},
      {u"F2", 1, {}, fl},
      {u"F", 1, {}, fl},
      {u"  F0 M 1,2", 0, {{kMove, {1, 2}}}, fl},
      {u"F1M1,2", 1, {{kMove, {1, 2}}}, fl},
      {u"M 10,10 L 20,20 30,30", 0, {{kMove, {10, 10}}, {kLine, {20, 20}}, {kLine, {30, 30}}}, fl},
      {u"M 10,10 20,20", -1, {{kMove, {10, 10}}}, fl, E_INVALIDARG, kSyntaxError},
      {u"m 10,10 l 5,5", 0, {{kMove, {10, 10}}, {kLine, {15, 15}}}, fl},
      {u"M 1,1 L 5,5 z m 2,2 l 1,0", 0,
       {{kMove, {1, 1}}, {kLine, {5, 5}}, {kClose, {}}, {kMove, {3, 3}}, {kLine, {4, 3}}}, fl},
      {u"M 0,0 h 10 v 10 z l 1,1", 0,
       {{kMove, {0, 0}}, {kH, {10}}, {kV, {10}}, {kClose, {}}, {kLine, {1, 1}}}, fl},
      {u"M 5,5 h 1 v 2 H 0 V 0 h 3", 0,
       {{kMove, {5, 5}}, {kH, {6}}, {kV, {7}}, {kH, {0}}, {kV, {0}}, {kH, {3}}}, fl},
      {u"M1,2L3,4", 0, {{kMove, {1, 2}}, {kLine, {3, 4}}}, fl},
      {u"M 1 2 L 3 4", 0, {{kMove, {1, 2}}, {kLine, {3, 4}}}, fl},
      {u"M 1, 2 L 3, 4", 0, {{kMove, {1, 2}}, {kLine, {3, 4}}}, fl},
      {u"M 0,0 L 1-2,3", 0, {{kMove, {0, 0}}, {kLine, {-12, 3}}}, fl},
      {u"M 0,0 L 1,1 2,2", 0, {{kMove, {0, 0}}, {kLine, {1, 1}}, {kLine, {2, 2}}}, fl},
      {u"M 0,0 l 1,1 1,1", 0, {{kMove, {0, 0}}, {kLine, {1, 1}}, {kLine, {2, 2}}}, fl},
      {u"M 1,1 c 1,1 2,2 3,3", 0, {{kMove, {1, 1}}, {kC, {2, 2, 3, 3, 4, 4}}}, fl},
      {u"M 1,1 q 1,1 2,2 s 1,0 1,1", 0, {{kMove, {1, 1}}, {kQ, {2, 2, 3, 3}}, {kS, {4, 3, 4, 4}}}, fl},
      {u"M 1,1 C 1,2 3,4 5,6 7,8 9,10 11,12", 0,
       {{kMove, {1, 1}}, {kC, {1, 2, 3, 4, 5, 6}}, {kC, {7, 8, 9, 10, 11, 12}}}, fl},
      {u"M 0,0 A 1,1 30 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, 30, 0, 1, 5, 5}}}, fl},
      {u"M 1,1 a 2,2 0 1 0 3,3", 0, {{kMove, {1, 1}}, {kA, {2, 2, 0, 1, 0, 4, 4}}}, fl},
      {u"M 0,0 A 0,5 0 0 1 10,10", 0, {{kMove, {0, 0}}, {kLine, {10, 10}}}, fl},
      {u"M 0,0 A 5,0 0 0 1 10,10", 0, {{kMove, {0, 0}}, {kLine, {10, 10}}}, fl},
      {u"M 1,1 a 0,5 0 0 1 2,2", 0, {{kMove, {1, 1}}, {kLine, {3, 3}}}, fl},
      {u"M 0,0 A 0,1 0 0 1 5,5 1,1 0 0 1 6,6", 0,
       {{kMove, {0, 0}}, {kLine, {5, 5}}, {kA, {1, 1, 0, 0, 1, 6, 6}}}, fl},
      {u"M 0,0 A 1,1 720 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, 0, 0, 1, 5, 5}}}, fl},
      {u"M 0,0 A 1,1 370 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, 10, 0, 1, 5, 5}}}, fl},
      {u"M 0,0 A 1,1 -370 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, -10, 0, 1, 5, 5}}}, fl},
      {u"M 0,0 A 1,1 36001 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, 1, 0, 1, 5, 5}}}, fl},
      {u"M 0,0 A 1,1 -36001 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, -1, 0, 1, 5, 5}}}, fl},
      {u"M 0,0 A 1,1 36000.1234567 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, F(0.12346), 0, 1, 5, 5}}}, fl},
      {u"M 0,0 A 1,1 123456789012345678.25 0 1 5,5", 0,
       {{kMove, {0, 0}}, {kA, {1, 1, F(198.25), 0, 1, 5, 5}}}, fl},
      {u"M 0,0 A 1,1 1e400 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, 280, 0, 1, 5, 5}}}, fl},
      {u"M 0,0 A 1,1 -1e400 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, -280, 0, 1, 5, 5}}}, fl},
      {u"M 0,0 A 1,1 1e2000 0 1 5,5", -1, {{kMove, {0, 0}}}, fl, E_INVALIDARG, u"None"},
      {u"M 0,0 L 100000,0 L 1,1", 0, {{kMove, {0, 0}}, {kLine, {100000, 0}}, {kLine, {1, 1}}}, db},
      {u"M 0,0 L 83886.078125,0", 0, {{kMove, {0, 0}}, {kLine, {83886.078125, 0}}}, fl},
      {u"M 0,0 L -83886.08,0", 0, {{kMove, {0, 0}}, {kLine, {-83886.08, 0}}}, db},
      {u"M 0,0 L 1e300,0", 0, {{kMove, {0, 0}}, {kLine, {1e300, 0}}}, db},
      {u"M 0,0 A 90000,1 0 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {90000, 1, 0, 0, 1, 5, 5}}}, db},
      {u"M 0,0 A 1,1 0 90000 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, 0, 90000, 1, 5, 5}}}, db},
      {u"M 0,0 A 1,1 36090.5 0 1 5,5", 0, {{kMove, {0, 0}}, {kA, {1, 1, 90.5, 0, 1, 5, 5}}}, fl},
      {u"M 90000,0 l 1,0", 0, {{kMove, {90000, 0}}, {kLine, {90001, 0}}}, db},
      {u"m 80000,0 l 5000.01,0 l 1,0", 0,
       {{kMove, {80000, 0}}, {kLine, {80000 + 5000.01, 0}}, {kLine, {80000 + 5000.01 + 1, 0}}}, db},
      {u"m 80000,0 h 5000", 0, {{kMove, {80000, 0}}, {kH, {85000}}}, db},
      {u"m 0,80000 v 5000", 0, {{kMove, {0, 80000}}, {kV, {85000}}}, db},
      {u"M 80000,0 q 5000,0 1,0", 0, {{kMove, {80000, 0}}, {kQ, {85000, 0, 80001, 0}}}, db},
      {u"M 1,2", 0, {{kMove, {1, 2}}}, db},  // precision of the buffer given (double)
      {u"L 1,1", 0, {{kLine, {1, 1}}}, fl},
      {u"M 0,0 L M 1,1", 0, {{kMove, {0, 0}}, {kLine, {0, 0}}, {kMove, {1, 1}}}, fl},
      // A group cut short by the end of the text is dropped.
      {u"M 0,0 L 1", 0, {{kMove, {0, 0}}}, fl},
      {u"M 0,0 L 1, ", 0, {{kMove, {0, 0}}}, fl},
      {u"M 0,0 L", 0, {{kMove, {0, 0}}}, fl},
      {u"M 0,0 C 1,2 3,4 5", 0, {{kMove, {0, 0}}}, fl},
      {u"M 0,0 L 1,2 3", 0, {{kMove, {0, 0}}, {kLine, {1, 2}}}, fl},
      {u"M 1", 0, {}, fl},
      // A character no group can begin with, where a command is due or a
      // repeat would begin.
      {u"M 0,0 T 1,1", -1, {{kMove, {0, 0}}}, fl, E_INVALIDARG, kSyntaxError},
      {u"M 0,0 F 1,1", -1, {{kMove, {0, 0}}}, fl, E_INVALIDARG, kSyntaxError},
      {u"1,1", -1, {}, fl, E_INVALIDARG, kSyntaxError},
      {u"M 0,0 Z ,", -1, {{kMove, {0, 0}}, {kClose, {}}}, fl, E_INVALIDARG, kSyntaxError},
      {u"M 0,0 L 1,2 x", -1, {{kMove, {0, 0}}, {kLine, {1, 2}}}, fl, E_INVALIDARG, kSyntaxError},
      {u"M 0,0 L 1,2 #3,4", -1, {{kMove, {0, 0}}, {kLine, {1, 2}}}, fl, E_INVALIDARG, kSyntaxError},
      {u"M 0,0 L x", -1, {{kMove, {0, 0}}}, fl, E_INVALIDARG, kSyntaxError},
      {u"M 0,0 L 1,2 ,x", -1, {{kMove, {0, 0}}, {kLine, {1, 2}}}, fl, E_INVALIDARG, kSyntaxError},
      // A comma where a group begins reads as an empty number.
      {u"M 0,0 L ,1,2", 0, {{kMove, {0, 0}}, {kLine, {0, 1}}}, fl},
      {u"M x", -1, {}, fl, E_INVALIDARG, kSyntaxError},
      // Code units beyond ASCII whose low bits are a command letter's.
      {u"M 0,0 \u014C 1,1", -1, {{kMove, {0, 0}}}, fl, E_INVALIDARG, kSyntaxError},
      {u"M 0,0 L 1,2 \u00EC 3,4", -1, {{kMove, {0, 0}}, {kLine, {1, 2}}}, fl, E_INVALIDARG, kSyntaxError},
      {u"\uFF4D 1,1", -1, {}, fl, E_INVALIDARG, kSyntaxError},
      // Numbers that cannot be stored.
      {u"M 0,0 L 1e400,0", -1, {{kMove, {0, 0}}}, fl, E_INVALIDARG, u"None"},
      {u"M 0,0 L " + std::u16string(128, u'1') + u",0", -1, {{kMove, {0, 0}}}, fl, E_INVALIDARG, u"None"},
  };
  for (const SRow& row : rows) {
    const bool startDouble = row.text == u"M 1,2";
    const SParsed parsed = Parse(row.text, startDouble ? PointPrecisionDouble : PointPrecisionFloat);
    EXPECT_EQ(parsed.outcome.hr, row.hr) << Narrow(row.text);
    if (row.hr != S_OK) {
      EXPECT_EQ(parsed.outcome.description, row.description) << Narrow(row.text);
    } else {
      EXPECT_EQ(parsed.fillRule, row.fillRule) << Narrow(row.text);
    }
    EXPECT_EQ(parsed.segments, row.segments) << Narrow(row.text);
    EXPECT_EQ(parsed.precision, row.precision) << Narrow(row.text);
  }
}

TEST(AbbreviatedGeometry, FloatBufferTurnsDoubleAtTheGroupThatNeedsIt) {
  IPointBuffer* buffer = nullptr;
  ASSERT_EQ(CreatePointBuffer(PointPrecisionFloat, &buffer), S_OK);
  const std::u16string first = u"M 0.1,0.2 L 1,1 2,2";
  const std::u16string second = u"M 0,0 L 1,1 2,2 90000,3 4,4";
  ASSERT_EQ(Catch([&] { ParseAbbreviatedGeometry(ParserTest::View(first), buffer); }).hr, S_OK);
  EXPECT_EQ(buffer->GetPrecision(), PointPrecisionFloat);
  ASSERT_EQ(Catch([&] { ParseAbbreviatedGeometry(ParserTest::View(second), buffer); }).hr, S_OK);
  EXPECT_EQ(buffer->GetPrecision(), PointPrecisionDouble);
  // The segments stored in float before the switch keep their float values.
  const std::vector<SSegment> expected = {{kMove, {F(0.1), F(0.2)}}, {kLine, {1, 1}},  {kLine, {2, 2}},
                                          {kMove, {0, 0}},           {kLine, {1, 1}},  {kLine, {2, 2}},
                                          {kLine, {90000, 3}},       {kLine, {4, 4}}};
  EXPECT_EQ(Segments(buffer), expected);
  buffer->Release();
}

TEST(AbbreviatedGeometry, RefusesMissingTextOrBuffer) {
  IPointBuffer* buffer = nullptr;
  ASSERT_EQ(CreatePointBuffer(PointPrecisionFloat, &buffer), S_OK);
  EXPECT_EQ(Catch([&] { ParseAbbreviatedGeometry(CSubString(nullptr, 0), buffer); }).hr, E_POINTER);
  EXPECT_EQ(Catch([&] { ParseAbbreviatedGeometry(ParserTest::View(u"M 1,1"), nullptr); }).hr, E_POINTER);
  // Readers refuse a buffer of the other precision.
  const std::u16string text = u"M 1,1";
  EXPECT_EQ(Catch([&] { CAbbGeomParserT<double> reader(text.data(), 5, buffer); }).hr, E_INVALIDARG);
  EXPECT_EQ(Catch([&] { CAbbGeomParserT<float> reader(nullptr, 5, buffer); }).hr, E_POINTER);
  // A double reader resumed before any command was read.
  IPointBuffer* doubles = nullptr;
  ASSERT_EQ(CreatePointBuffer(PointPrecisionDouble, &doubles), S_OK);
  EXPECT_EQ(Catch([&] {
              CAbbGeomParserT<double> reader(text.data(), 5, doubles);
              reader.Resume();
            }).hr,
            E_PENDING);
  doubles->Release();
  buffer->Release();
}

namespace {

// The round-trip model: commands with their absolute values, printed in
// absolute or relative spelling, and the segments they must give.
struct SCommand {
  int kind;
  std::vector<double> values;  // absolute; arcs as written (rotation within +-360)
};

struct SPrinter {
  std::mt19937& random;
  std::string text = {};
  int lastKind = -1;
  bool lastRelative = false;

  const char* Separator() {
    static const char* kSeparators[] = {",", " ", " , ", "\t", ",\n", "  ", ", "};
    return kSeparators[random() % 7];
  }
  void Number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.3f", value);
    std::string number = buffer;
    // Trailing zeros and points are optional in the syntax.
    if (random() % 2 && number.find('.') != std::string::npos) {
      while (number.back() == '0') number.pop_back();
      if (number.back() == '.') number.pop_back();
    }
    if (number == "-0") number = "0";
    text += number;
  }
};

const char kLetters[] = "MZLHVCQSA";

}  // namespace

TEST(AbbreviatedGeometry, RoundTripOfRandomCommandLists) {
  std::mt19937 random(2024);
  for (int sample = 0; sample < 300; ++sample) {
    const bool exact = sample % 2 == 0;  // eighths: exact in both precisions
    auto coordinate = [&]() {
      if (exact) return static_cast<double>(static_cast<int>(random() % 8001) - 4000) / 8.0;
      return static_cast<double>(static_cast<int>(random() % 100001) - 50000) / 100.0;
    };
    std::vector<SSegment> model;
    SPrinter printer{random};
    double current[2] = {0, 0};
    double start[2] = {0, 0};
    const int commandCount = 1 + static_cast<int>(random() % 25);
    for (int c = 0; c < commandCount; ++c) {
      int kind = c == 0 ? kMove : static_cast<int>(random() % 9);
      if (kind == kClose && model.empty()) kind = kLine;
      SCommand command{kind, {}};
      const bool relative = random() % 2 == 0;
      switch (kind) {
        case kMove:
        case kLine: command.values = {coordinate(), coordinate()}; break;
        case kH:
        case kV: command.values = {coordinate()}; break;
        case kC: command.values = {coordinate(), coordinate(), coordinate(), coordinate(), coordinate(), coordinate()}; break;
        case kQ:
        case kS: command.values = {coordinate(), coordinate(), coordinate(), coordinate()}; break;
        case kA:
          command.values = {std::fabs(coordinate()) + 1, std::fabs(coordinate()) + 1,
                            static_cast<double>(static_cast<int>(random() % 719) - 359), static_cast<double>(random() % 2),
                            static_cast<double>(random() % 2), coordinate(), coordinate()};
          break;
        default: break;
      }
      // Print: an implicit repeat leaves the letter out.
      const bool repeat = kind == printer.lastKind && relative == printer.lastRelative && kind != kMove &&
                          kind != kClose && random() % 2 == 0;
      if (repeat) {
        printer.text += printer.Separator();
      } else {
        if (!printer.text.empty() && random() % 2) printer.text += " ";
        const char letter = kLetters[kind];
        printer.text.push_back(relative && kind != kClose ? static_cast<char>(letter + 32) : letter);
        if (random() % 2) printer.text += " ";
      }
      // The relative spelling writes differences to the current point.
      std::vector<double> written = command.values;
      std::vector<bool> isX(written.size(), false), isY(written.size(), false);
      if (kind == kH) isX[0] = true;
      if (kind == kV) isY[0] = true;
      if (kind == kMove || kind == kLine || kind == kC || kind == kQ || kind == kS) {
        for (std::size_t i = 0; i < written.size(); ++i) (i % 2 ? isY : isX)[i] = true;
      }
      if (kind == kA) {
        isX[5] = true;
        isY[6] = true;
      }
      if (relative) {
        for (std::size_t i = 0; i < written.size(); ++i) {
          if (isX[i]) written[i] -= current[0];
          if (isY[i]) written[i] -= current[1];
        }
      }
      for (std::size_t i = 0; i < written.size(); ++i) {
        if (i > 0) printer.text += printer.Separator();
        printer.Number(written[i]);
      }
      printer.lastKind = kind;
      printer.lastRelative = relative;

      // The model's segment.
      SSegment segment{kind, command.values};
      if (relative && !exact) {
        // What a reader given the written differences computes, in double.
        for (std::size_t i = 0; i < written.size(); ++i) {
          double value = 0;
          char buffer[64];
          std::snprintf(buffer, sizeof(buffer), "%.3f", written[i]);
          value = std::strtod(buffer, nullptr);
          if (isX[i]) value += current[0];
          if (isY[i]) value += current[1];
          if (isX[i] || isY[i]) segment.values[i] = value;
        }
      }
      switch (kind) {
        case kMove:
          current[0] = start[0] = segment.values[0];
          current[1] = start[1] = segment.values[1];
          break;
        case kClose:
          current[0] = start[0];
          current[1] = start[1];
          break;
        case kH: current[0] = segment.values[0]; break;
        case kV: current[1] = segment.values[0]; break;
        default:
          current[0] = segment.values[segment.values.size() - 2];
          current[1] = segment.values[segment.values.size() - 1];
          break;
      }
      model.push_back(segment);
    }

    const std::u16string text = ParserTest::U16(printer.text);
    for (const std::int32_t precision : {PointPrecisionDouble, PointPrecisionFloat}) {
      const SParsed parsed = Parse(text, precision);
      ASSERT_EQ(parsed.outcome.hr, S_OK) << printer.text;
      ASSERT_EQ(parsed.segments.size(), model.size()) << printer.text;
      for (std::size_t s = 0; s < model.size(); ++s) {
        ASSERT_EQ(parsed.segments[s].type, model[s].type) << printer.text << " segment " << s;
        ASSERT_EQ(parsed.segments[s].values.size(), model[s].values.size());
        for (std::size_t i = 0; i < model[s].values.size(); ++i) {
          const double got = parsed.segments[s].values[i];
          const double want = model[s].values[i];
          if (exact) {
            EXPECT_EQ(got, want) << printer.text << " segment " << s << " value " << i;
          } else if (precision == PointPrecisionDouble) {
            // Only the written decimals round; sums of the parsed values
            // follow the model's arithmetic.
            EXPECT_NEAR(got, want, 1e-9 * (std::fabs(want) + 1)) << printer.text << " segment " << s;
          } else {
            // Each stored float rounds its value; relative control points
            // add in float.
            EXPECT_NEAR(got, want, 4 * std::ldexp(1.0, -23) * (std::fabs(want) + 1e5 / 8)) << printer.text;
          }
        }
      }
    }
  }
}

TEST(AbbreviatedGeometry, RandomTextsEndCleanly) {
  static const char16_t kAlphabet[] = u"0123456789+-.eE, MmZzLlHhVvCcQqSsAaFT#";
  constexpr int kAlphabetSize = static_cast<int>(sizeof(kAlphabet) / sizeof(kAlphabet[0])) - 1;
  std::mt19937 random(7);
  IPointBuffer* buffer = nullptr;
  for (int sample = 0; sample < 100000; ++sample) {
    std::u16string text;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) text.push_back(kAlphabet[random() % kAlphabetSize]);
    ASSERT_EQ(CreatePointBuffer(sample % 3 == 0 ? PointPrecisionDouble : PointPrecisionFloat, &buffer), S_OK);
    const SOutcome outcome = Catch([&] { ParseAbbreviatedGeometry(ParserTest::View(text), buffer); });
    ASSERT_TRUE(outcome.hr == S_OK || outcome.hr == E_INVALIDARG) << Narrow(text) << " " << std::hex << outcome.hr;
    ASSERT_LE(buffer->GetTypeCount(), text.size()) << Narrow(text);
    buffer->Release();
  }
}

TEST(AbbreviatedGeometry, FillRuleComesBackAsTheTreeEnumeration) {
  static_assert(std::is_same_v<decltype(ParseAbbreviatedGeometry(CSubString(), nullptr)), EFillRule>);
  // The fill rule of both precisions, also across a switch to double.
  struct SRow {
    std::u16string text;
    std::int32_t precision;
    EFillRule rule;
  };
  const SRow rows[] = {
      {u"M 1,1", PointPrecisionFloat, EFillRule::EvenOdd},
      {u"F0 M 1,1", PointPrecisionDouble, EFillRule::EvenOdd},
      {u"F1 M 1,1", PointPrecisionDouble, EFillRule::NonZero},
      {u"F1 M 1,1 L 90000,0 2,2", PointPrecisionFloat, EFillRule::NonZero},
      {u"F0 M 1,1 L 90000,0 2,2", PointPrecisionFloat, EFillRule::EvenOdd},
  };
  for (const SRow& row : rows) {
    IPointBuffer* buffer = nullptr;
    ASSERT_EQ(CreatePointBuffer(row.precision, &buffer), S_OK);
    EFillRule rule = static_cast<EFillRule>(-1);
    EXPECT_EQ(Catch([&] { rule = ParseAbbreviatedGeometry(ParserTest::View(row.text), buffer); }).hr, S_OK);
    EXPECT_EQ(rule, row.rule) << Narrow(row.text);
    buffer->Release();
  }
}

namespace {

// Everything a buffer shows of its path: precision, segments, kind mask, and
// how the store takes a line and a close appended afterwards (which reads the
// figure start it kept).
struct SBufferState {
  EPointPrecision precision = PointPrecisionEmpty;
  std::vector<SSegment> segments;
  EPathKindMask mask = PathKindNone;
  std::vector<SSegment> afterAppend;
  bool operator==(const SBufferState& o) const {
    return precision == o.precision && segments == o.segments && mask == o.mask && afterAppend == o.afterAppend;
  }
};

SBufferState StateOf(IPointBuffer* buffer) {
  SBufferState state;
  state.precision = buffer->GetPrecision();
  state.segments = Segments(buffer);
  EXPECT_EQ(buffer->GetKindMask(&state.mask), S_OK);
  // The line ends where the last figure began (or at (2,2) when it began
  // there), so the close either drops it or keeps it.
  const bool isFloat = state.precision == PointPrecisionFloat;
  double start[2] = {0, 0};
  for (const SSegment& s : state.segments) {
    if (s.type == kMove) start[0] = s.values[0], start[1] = s.values[1];
  }
  const float floats[2] = {static_cast<float>(start[0]), static_cast<float>(start[1])};
  EXPECT_EQ(isFloat ? buffer->AddSegment(floats, sizeof floats, 2, kLine) : buffer->AddSegment(start, sizeof start, 2, kLine),
            S_OK);
  EXPECT_EQ(buffer->AddSegment(nullptr, 0, 0, kClose), S_OK);
  state.afterAppend = Segments(buffer);
  return state;
}

}  // namespace

TEST(AbbreviatedGeometry, AReusedSegmentListGivesWhatAFreshBufferGets) {
  // Long texts before short ones, figures with and without a move, closes
  // that drop a line back to the start (twice in a row), relative commands
  // and arcs: each read through the one reused list must give the buffer that
  // reading straight into a fresh buffer gives, with nothing of the text
  // before it.
  const std::u16string texts[] = {
      u"F1 M 0,0 L 5,5 L 0,0 L 0,0 Z M 9,9 h 3 v 3 c 1,1 2,2 3,3 q 1,1 2,2 s 1,1 2,2 a 3,3 45 1 0 4,4 Z L 1,1",
      u"L 3,3",
      u"M 10,20 V 21 H 15 V 20 Z",
      u"",
      u"M 1,1 L 2,2 L 1,1 Z Z z",
      u"F0 m 7,7 l 1,1 1,1 -2,-2 z",
      u"M 1,1 L 2,2 M 4,4",
      u"M 2,2 A 0,3 0 0 1 6,6 Z",
      u"F1",
      u"M 1,1 L 2,2 3,3 X",  // a syntax error after three segments
  };
  for (const std::int32_t precision : {PointPrecisionFloat, PointPrecisionDouble}) {
    CSegmentListT<float> floats;
    CSegmentListT<double> doubles;
    for (int round = 0; round < 2; ++round) {
      for (const std::u16string& text : texts) {
        SCOPED_TRACE(Narrow(text) + (precision == PointPrecisionFloat ? " float" : " double"));
        IPointBuffer* fresh = nullptr;
        ASSERT_EQ(CreatePointBuffer(precision, &fresh), S_OK);
        EFillRule expectedRule = static_cast<EFillRule>(-1);
        const SOutcome expected = Catch([&] { expectedRule = ParseAbbreviatedGeometry(ParserTest::View(text), fresh); });
        const SBufferState want = StateOf(fresh);
        fresh->Release();

        EFillRule rule = static_cast<EFillRule>(-1);
        IPointBuffer* made = nullptr;
        const SOutcome outcome = Catch([&] {
          if (precision == PointPrecisionFloat) {
            ASSERT_TRUE(ReadAbbreviatedGeometry(ParserTest::View(text), &floats, &rule));
            made = PointBufferOfSegments(floats);
          } else {
            ASSERT_TRUE(ReadAbbreviatedGeometry(ParserTest::View(text), &doubles, &rule));
            made = PointBufferOfSegments(doubles);
          }
        });
        EXPECT_EQ(outcome.hr, expected.hr);
        if (expected.hr != S_OK) continue;  // the parser drops a failed value's buffer
        EXPECT_EQ(rule, expectedRule);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(StateOf(made) == want);
        made->Release();
      }
    }
  }
}

TEST(AbbreviatedGeometry, SegmentListsRefuseWhatNoReaderMakesAndGiveBackLargeArrays) {
  CSegmentListT<float> list;
  const float values[7] = {1, 2, 3, 4, 5, 6, 7};
  // Flagged bytes, kinds past the last, negative and wide types, and counts
  // that are not the kind's are refused, and nothing is recorded.
  const struct {
    int type;
    int count;
  } refused[] = {{SegmentMove | SegmentNotFilled, 2}, {SegmentLine | SegmentNotStroked, 2}, {9, 0}, {-1, 0},
                 {0x102, 2}, {SegmentLine, 1}, {SegmentClose, 1}, {SegmentElliptArc, 6}, {SegmentCBez, 7}};
  for (const auto& row : refused) {
    EXPECT_EQ(Catch([&] { list.Add(values, row.count, row.type); }).hr, E_INVALIDARG) << row.type << " " << row.count;
  }
  EXPECT_EQ(Catch([&] { list.Add(nullptr, 2, SegmentLine); }).hr, E_POINTER);
  EXPECT_EQ(list.GetTypeCount(), 0u);
  EXPECT_EQ(list.GetValueCount(), 0u);

  // One large value leaves no large arrays behind; a small one keeps its room.
  std::u16string large = u"M 0,0";
  for (int i = 0; i < 5000; ++i) large += u" L 1,2";
  EFillRule rule = EFillRule::NonZero;
  ASSERT_TRUE(ReadAbbreviatedGeometry(ParserTest::View(large), &list, &rule));
  EXPECT_EQ(rule, EFillRule::EvenOdd);
  EXPECT_EQ(list.GetTypeCount(), 5001u);
  list.Clear();
  EXPECT_EQ(list.GetTypeCount(), 0u);
  EXPECT_LE(list.GetValueCapacity(), CSegmentListT<float>::kKeptValues);
  EXPECT_LE(list.GetTypeCapacity(), CSegmentListT<float>::kKeptTypes);
  const std::u16string small = u"M 1,1 L 2,2";
  ASSERT_TRUE(ReadAbbreviatedGeometry(ParserTest::View(small), &list, &rule));
  const std::size_t held = list.GetValueCapacity();
  list.Clear();
  EXPECT_EQ(list.GetValueCapacity(), held);

  // A float reading that needs double gives false and leaves the rule alone.
  rule = EFillRule::NonZero;
  EXPECT_FALSE(ReadAbbreviatedGeometry(ParserTest::View(u"F0 M 1,1 L 90000,0"), &list, &rule));
  EXPECT_EQ(rule, EFillRule::NonZero);
  EXPECT_EQ(Catch([&] { ReadAbbreviatedGeometry(ParserTest::View(small), static_cast<CSegmentListT<float>*>(nullptr), &rule); }).hr,
            E_POINTER);
}

namespace {

// What reading a text straight into a fresh float buffer gives: how it
// ended, the fill rule, the buffer's state, and (taken before StateOf, which
// appends to the buffer) its segments and precision.
struct SBufferReading {
  SOutcome outcome;
  EFillRule rule = static_cast<EFillRule>(-1);
  SBufferState state;
  std::vector<SSegment> segments;
  EPointPrecision precision = PointPrecisionFloat;
};

void ReadIntoBuffer(const CSubString& view, SBufferReading* reading) {
  IPointBuffer* fresh = nullptr;
  ASSERT_EQ(CreatePointBuffer(PointPrecisionFloat, &fresh), S_OK);
  reading->outcome = Catch([&] { reading->rule = ParseAbbreviatedGeometry(view, fresh); });
  reading->segments = Segments(fresh);
  reading->precision = fresh->GetPrecision();
  reading->state = StateOf(fresh);
  fresh->Release();
}

// The float list reading of view must fail as the buffer reading `want` did,
// or give what it gave: the same segments and fill rule, and give up exactly
// when the buffer had to turn double (or, having given up, leave a failure to
// the buffer reading).
void ExpectFloatListMatches(const CSubString& view, CSegmentListT<float>& list, const SBufferReading& want) {
  EFillRule rule = static_cast<EFillRule>(-1);
  bool read = false;
  IPointBuffer* made = nullptr;
  const SOutcome outcome = Catch([&] {
    read = ReadAbbreviatedGeometry(view, &list, &rule);
    if (read) made = PointBufferOfSegments(list);
  });
  if (outcome.hr != S_OK || want.outcome.hr != S_OK) {
    // A list reading that gives up leaves the value to the buffer reading,
    // which may fail further on.
    if (outcome.hr == S_OK && !read) return;
    EXPECT_EQ(outcome.hr, want.outcome.hr);
    EXPECT_EQ(Narrow(outcome.description), Narrow(want.outcome.description));
    if (made != nullptr) made->Release();
    return;
  }
  EXPECT_EQ(read, want.state.precision == PointPrecisionFloat);
  if (!read) {
    EXPECT_EQ(rule, static_cast<EFillRule>(-1));
    return;
  }
  EXPECT_EQ(rule, want.rule);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(StateOf(made) == want.state);
  made->Release();
}

// Reads a text through a float segment list and, separately, straight into
// a fresh float buffer; both must fail alike or give the same buffer and
// rule, and the list must give up exactly when the buffer had to turn double
// (or, having given up, leave a failure to the buffer reading).
// The list reading sees the text followed in memory by `after`, which lies
// outside its length and must not change what it reads.
void ExpectListMatchesBuffer(const std::u16string& text, CSegmentListT<float>& list, std::u16string_view after = {}) {
  SCOPED_TRACE(Narrow(text));
  const std::u16string stored = text + std::u16string(after);
  const CSubString listView(stored.c_str(), static_cast<std::int32_t>(text.size()));
  SBufferReading want;
  ReadIntoBuffer(ParserTest::View(text), &want);
  if (testing::Test::HasFatalFailure()) return;
  ExpectFloatListMatches(listView, list, want);
}

}  // namespace

TEST(AbbreviatedGeometry, ListReadingOfMovesLinesAndClosesMatchesTheBufferReading) {
  // Texts of moves, lines and closes as converters write them, and texts that
  // leave that form at every kind of place: other commands, numbers with an
  // exponent or a plus, commas where a number is due, partial groups, stray
  // characters, coordinates at and past the float limit (also by a relative
  // offset), and fill-rule prefixes of every shape.
  const std::u16string texts[] = {
      u"M 24,20 V 21 H 25.5 V 20 Z",
      u"M24,20V21H25.5V20Z",
      u"  M 24 20 v 1 h 1.5 v -1 z  ",
      u"F1 M 1,1 L 2,2 3,3 4,4 Z",
      u"F0M1,1L2,2",
      u"F",
      u"F 1",
      u"F9 M 1,1",
      u"m 1,1 l 2,2 2,2 h 3 3 v 4 4 z m 1,1 z",
      u"M 1,1 Z L 2,2 Z l 1,1 Z",
      u"M 0.1,0.2 L 0.30000001,7.25 H .5 V -.5",
      u"M -0,-0 L -.,. H -",
      u"M 1,,2 L 3 , , 4",
      u"M\t1\n2\rL 3\x01 4",
      u"M 1,1 L 2,2 C 1,1 2,2 3,3",
      u"M 1,1 Q 1,1 2,2 L 3,3",
      u"M 1,1 A 3,3 45 1 0 4,4",
      u"M 1e2,3 L 4,5",
      u"M 1,3 L 4E1,5",
      u"M +1,3",
      u"M 1,+3",
      u"M ,1,2",
      u"M 1,2 ,3",
      u"M 1,2 3,4",
      u"M 1",
      u"M 1,",
      u"M 1,2 L 3",
      u"M 1,2 L 3,4 5",
      u"M 1,2 H",
      u"M 1,2 L 3,4 X",
      u"M 1,2 L 3,4 #",
      u"M 1,2 Z 3",
      u"X 1,2",
      u"M 1,2 \u00e9",
      u"M 1234567890,1",
      u"M 123456789.1234567891,1",
      u"M 83886.078125,-83886.078125",
      u"M 83886.08,0",
      u"M 0,83886.0782",
      u"M 80000,80000 l 5000,0",
      u"M 80000,80000 l 3886,0 h -1",
      u"M 1,1 h 83886 h 1",
      u"M 1,1 v -83886 v -1",
      u"M 90000,0 L 1e999,0",
      u"M 1,1e999",
      u"M 1,1 L 2,2 Z M 1e999,0",
      u"",
      u"   ",
      u"Z",
      u"z M 1,1",
      // Closes after lines back to the start, with segments stored before
      // and after them: before any move, twice in one figure, as the
      // figure's only drawing segment, and in a later figure.
      u"L 5,5 L 0,0 Z",
      u"M 1,1 H 3 L 1,1 Z L 2,2 L 1,1 z",
      u"M 1,1 L 1,1 Z",
      u"M 1,1 V 2 L 1,1 Z M 3,3 L 4,4 L 3,3 Z h 1",
  };
  CSegmentListT<float> list;
  for (int round = 0; round < 2; ++round) {
    for (const std::u16string& text : texts) ExpectListMatchesBuffer(text, list);
  }
  // A long walk of relative steps: each offset is added to the current point
  // as the reader keeps it, not as the buffer stores it.
  std::u16string walk = u"m 0.1,0.7";
  for (int i = 0; i < 300; ++i) walk += i % 3 == 0 ? u" l 0.1,0.73" : i % 3 == 1 ? u" h 0.37 v 0.011" : u" m 0.3,-0.19";
  walk += u" z l 0.1,0.1";
  ExpectListMatchesBuffer(walk, list);
}

TEST(AbbreviatedGeometry, ListReadingOfTheUnitAfterANumberMatchesTheBufferReading) {
  // The unit that ends a value's digits decides at once whether the value
  // goes on (a point), must not end there (a point, minus, plus or exponent
  // after a whole or a fraction), or ends with separators: each of them after
  // whole numbers, fractions, empty fractions and signs alone, with digit
  // counts at and past nine, values at and past the float limit on both
  // sides, and separator runs of every length before a letter, a number or
  // the end.
  const std::u16string values[] = {u"7",          u"-7",          u"7.",         u"-7.",         u".7",
                                   u"-.7",        u".",           u"-",          u"-.",          u"0.5",
                                   u"12.25",      u"123456789",   u"1234567890", u"0.123456789", u"0.1234567890",
                                   u"83886.08",   u"-83886.08",   u"83886.0801", u"-83886.0801", u"0.000000001",
                                   u"000000007.5", u"0000000007"};
  const std::u16string stops[] = {u"",   u" ",   u",",  u" , ", u"\t\n", u".",  u".5", u"-", u"-5",
                                  u"+5", u"e5",  u"E5", u" Z",  u"Z",      u"L1,1", u" 9", u",,", u"\u00e9"};
  CSegmentListT<float> list;
  for (const std::u16string& value : values) {
    for (const std::u16string& stop : stops) {
      ExpectListMatchesBuffer(u"M " + value + stop + u" 1 H " + value + stop, list);
      ExpectListMatchesBuffer(u"M 1," + value + stop, list);
      ExpectListMatchesBuffer(u"m 1,1 v " + value + stop + u"Z", list);
    }
  }
}

TEST(AbbreviatedGeometry, ListReadingMatchesTheBufferReadingWhateverTheTextEndsIn) {
  // A text that ends in a unit of no number or separator role (a close
  // letter, another letter, a stray character) is scanned without tests for
  // its end: values run right up to that unit, or to the end itself, and
  // never past it, whatever lies beyond.
  const std::u16string bodies[] = {
      u"",
      u"M 1,2 L 3.25,4",
      u"m -1,-2 h 3.5 v .5",
      u"M 1,2 L 3,-",
      u"M 1,2 L 3,4.",
      u"M 1,2 L 3,4 5",
      u"M 83886.078125,1 l 0,1",
      u"F1 M 1,1 H 2 V",
      u"M 1234567890,1 L 1",
  };
  const std::u16string endings[] = {u"",  u"Z", u"z", u" Z", u"Z ", u"#",      u"X",    u"\u00e9", u"5",
                                    u" ", u",", u".", u"-",  u"+",  u"e", u"\x01", u"M 1,1"};
  // Units of numbers and separators after the text's end, where a reading
  // that ran past it would take them for more of the last value.
  const std::u16string_view afters[] = {u"", u"5", u".5", u"e5", u",5 5"};
  CSegmentListT<float> list;
  for (const std::u16string& body : bodies) {
    for (const std::u16string& ending : endings) {
      for (const std::u16string_view after : afters) ExpectListMatchesBuffer(body + ending, list, after);
    }
  }
}

TEST(AbbreviatedGeometry, ListReadingOfRandomNearCommonTextsMatchesTheBufferReading) {
  // Random texts built mostly of moves, lines and closes with plain numbers,
  // with now and then a piece that leaves the common form.
  std::mt19937 random(20261219);
  const std::u16string commands[] = {u"M", u"m", u"L", u"l", u"H", u"h", u"V", u"v", u"Z", u"z", u"C", u"F1", u"X"};
  const std::u16string separators[] = {u" ", u",", u"  ", u" , ", u"\t", u"", u",,"};
  auto number = [&]() {
    std::u16string n;
    const int shape = static_cast<int>(random() % 16);
    if (random() % 3 == 0) n += u"-";
    if (shape == 0) return n + u"83886.08";
    if (shape == 1) return n + u"83886.078125";
    if (shape == 2) return n + u"1e3";
    if (shape == 3) return std::u16string(u"+2");
    if (shape == 4) return n + u".";
    const int whole = static_cast<int>(random() % (shape == 5 ? 100000 : 1000));
    for (char c : std::to_string(whole)) n += static_cast<char16_t>(c);
    if (random() % 2 == 0) {
      n += u".";
      const int digits = 1 + static_cast<int>(random() % 4);
      for (int d = 0; d < digits; ++d) n += static_cast<char16_t>(u'0' + random() % 10);
    }
    return n;
  };
  CSegmentListT<float> list;
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int pieces = 1 + static_cast<int>(random() % 12);
    for (int p = 0; p < pieces; ++p) {
      const std::u16string& command =
          commands[random() % 100 < 95 ? random() % 10 : 10 + random() % 3];
      text += command;
      text += separators[random() % std::size(separators)];
      const int values = static_cast<int>(random() % 5);
      for (int v = 0; v < values; ++v) {
        text += number();
        text += separators[random() % std::size(separators)];
      }
    }
    ExpectListMatchesBuffer(text, list);
    if (HasFailure()) break;
  }
}

namespace {

// The value the number rule gives a plain run (optional minus, digits,
// optionally a point and digits) of at most nine whole digits, worked out
// here from the digits alone: the whole digits and the first nine fraction
// digits (later ones are ignored) as integers, the fraction divided by its
// power of ten and added to the whole.
double PlainValue(std::string_view digits) {
  const bool minus = !digits.empty() && digits.front() == '-';
  if (minus) digits.remove_prefix(1);
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  double wholeValue = 0.0;
  for (char c : whole) wholeValue = wholeValue * 10.0 + (c - '0');
  double part = 0.0;
  double scale = 1.0;
  for (std::size_t i = 0; i < fraction.size() && i < 9; ++i) {
    part = part * 10.0 + (fraction[i] - '0');
    scale *= 10.0;
  }
  double value = wholeValue;
  if (part != 0.0) value = part / scale + value;
  return minus ? -value : value;
}

// Reads text from storage of exactly its length (nothing after it that a
// reading past its end could take without AddressSanitizer noticing) through
// a float segment list, a double segment list and straight into a fresh
// float buffer. The list readings must fail as the buffer reading does or
// give what it gives (the float one giving up exactly when the buffer turned
// double). Returns the buffer's segments when the buffer reading succeeded.
std::vector<SSegment> ExpectReadingsAgreeAtTheEnd(const std::u16string& text, CSegmentListT<float>& floats,
                                                  CSegmentListT<double>& doubles, EPointPrecision* precision) {
  SCOPED_TRACE(Narrow(text));
  const std::unique_ptr<WCHAR[]> stored(new WCHAR[std::max<std::size_t>(text.size(), 1)]);
  std::copy(text.begin(), text.end(), stored.get());
  const CSubString view(stored.get(), static_cast<std::int32_t>(text.size()));

  SBufferReading want;
  ReadIntoBuffer(view, &want);
  if (testing::Test::HasFatalFailure()) return {};
  *precision = want.precision;
  ExpectFloatListMatches(view, floats, want);

  // The double reading never gives up and fails as the buffer reading does.
  EFillRule rule = static_cast<EFillRule>(-1);
  const SOutcome doubleOutcome = Catch([&] { EXPECT_TRUE(ReadAbbreviatedGeometry(view, &doubles, &rule)); });
  EXPECT_EQ(doubleOutcome.hr, want.outcome.hr);
  if (doubleOutcome.hr == S_OK && want.outcome.hr == S_OK) {
    EXPECT_EQ(rule, want.rule);
  }
  return want.outcome.hr == S_OK ? want.segments : std::vector<SSegment>();
}

}  // namespace

TEST(AbbreviatedGeometry, NumbersReadToTheLastUnitOfTheirStorage) {
  // Number spellings of every shape, each the last value of a text that ends
  // right after it or after one more unit, and the two values of a move: the
  // readings agree, never look past the text's end, and a plain value is the
  // one worked out from its digits. `plain` marks the spellings PlainValue
  // covers.
  struct SNumber {
    std::string text;
    bool plain;
  };
  std::vector<SNumber> numbers = {
      {"0", true},           {"7", true},
      {"-7", true},          {"007", true},
      {".5", true},          {"-.5", true},
      {"5.", true},          {"-5.", true},
      {"12", true},          {"123", true},
      {"1234", true},        {"12345", true},
      {"123456789", true},   {"000000001", true},
      {"0.000000001", true}, {"0.0000000001", true},
      {"1.25", true},        {"40.5", true},
      {"52.25", true},       {"8.22", true},
      {"99999.99999", true}, {"83886.078125", true},
      {"83886.0781251", true}, {"-83886.08", true},
      {"123456789.123456789", true}, {"1.12345678901234567890", true},
      {"0.1234", true},      {"1234567890", false},
      {"000000000000000000000007", false}, {"12345678901234567890123", false},
      {"1e5", false},        {"1E-5", false},
      {"-2.5e+3", false},    {"1e999", false},
      {"-1e999", false},     {"1e-999", false},
      {"+5", false},         {"5+", false},
      {"1.2.3", false},      {"--5", false},
      {".", false},          {"-", false},
      {"-.", false},         {"1-2", false},
      {"4e", false},         {"", false}};
  // Random plain spellings: up to nine whole digits (leading zeros kept), up
  // to twelve fraction digits, now and then a minus.
  std::mt19937 random(20261221);
  for (int i = 0; i < 400; ++i) {
    std::string n = random() % 4 == 0 ? "-" : "";
    const int wholeDigits = static_cast<int>(random() % 10);
    for (int d = 0; d < wholeDigits; ++d) n += static_cast<char>('0' + random() % 10);
    if (wholeDigits == 0 || random() % 2 == 0) {
      n += '.';
      const int fractionDigits = static_cast<int>(random() % 13);
      for (int d = 0; d < fractionDigits; ++d) n += static_cast<char>('0' + random() % 10);
    }
    numbers.push_back({n, true});
  }
  const std::u16string tails[] = {u"",  u" ", u",", u"Z",  u" Z", u",1", u"x", u"\u00e9",
                                  u"\u0130", u".", u"e", u"-", u"+", u"\t", u"L", u"5"};
  CSegmentListT<float> floats;
  CSegmentListT<double> doubles;
  for (const SNumber& number : numbers) {
    const std::u16string n(number.text.begin(), number.text.end());
    for (const std::u16string& tail : tails) {
      EPointPrecision precision = PointPrecisionEmpty;
      ExpectReadingsAgreeAtTheEnd(u"M 1," + n + tail, floats, doubles, &precision);
      ExpectReadingsAgreeAtTheEnd(u"m 1,1 v " + n + tail, floats, doubles, &precision);
      ExpectReadingsAgreeAtTheEnd(u"H" + n + tail, floats, doubles, &precision);
    }
    // Both values of an absolute move, the text ending right after them.
    for (const std::u16string_view separator : {u",", u" ", u" , ", u"\n"}) {
      EPointPrecision precision = PointPrecisionEmpty;
      const std::vector<SSegment> segments =
          ExpectReadingsAgreeAtTheEnd(u"M " + n + std::u16string(separator) + n, floats, doubles, &precision);
      if (!number.plain || HasFailure()) continue;
      SCOPED_TRACE(number.text);
      const double value = PlainValue(number.text);
      const double stored = precision == PointPrecisionFloat ? F(value) : value;
      ASSERT_EQ(segments.size(), 1u);
      EXPECT_EQ(segments[0], (SSegment{kMove, {stored, stored}}));
      EXPECT_EQ(precision, std::fabs(value) > 83886.078125 ? PointPrecisionDouble : PointPrecisionFloat);
    }
    if (HasFailure()) break;
  }
}
