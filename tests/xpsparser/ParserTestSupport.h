// Small helpers shared by the page parser tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CException.h"
#include "CSubString.h"
#include "IPointBuffer.h"

namespace ParserTest {

// The outcome of a call that may throw: its HRESULT and description.
struct SOutcome {
  HRESULT hr = S_OK;
  std::u16string description;
};

// Runs f and turns a thrown CException into data a test can compare. A call that returns normally
// leaves hr at S_OK and the description empty. Exceptions of other types pass through to the test
// framework and fail the test there.
template <class F>
SOutcome Catch(F f) {
  SOutcome outcome;
  try {
    f();
  } catch (const Korv::CException& e) {
    outcome.hr = e.hr;
    outcome.description = e.description != nullptr ? e.description : u"";
  }
  return outcome;
}

// Widens one char at a time and decodes no UTF-8, so it suits ASCII text only. Narrow goes the
// other way and writes '?' for each unit from 0x80 up.
inline std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }
inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

inline Korv::CSubString View(const std::u16string& text) {
  return Korv::CSubString(text.data(), static_cast<std::int32_t>(text.size()));
}

// A segment as read back from a point buffer, its values widened to double.
struct SSegment {
  int type = 0;
  std::vector<double> values;
  // Exact comparison without a tolerance. Widening a float to double loses nothing, so expected
  // values for a float buffer must be ones a float can hold: 0.5 matches, 0.1 does not.
  bool operator==(const SSegment& other) const { return type == other.type && values == other.values; }
};

inline std::ostream& operator<<(std::ostream& out, const SSegment& s) {
  out << "{" << s.type << ":";
  for (double v : s.values) out << " " << v;
  return out << "}";
}

// Splits the buffer's flat value array into segments, with one running index over the whole array.
// If the first type takes 2 values and the next 6, they get values 0 to 1 and 2 to 7.
inline std::vector<SSegment> Segments(Korv::IPointBuffer* buffer) {
  std::vector<SSegment> segments;
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  void* points = nullptr;
  std::size_t size = 0;
  std::size_t valueCount = 0;
  if (buffer->GetTypeCount() == 0) return segments;
  EXPECT_EQ(buffer->GetTypes(&types, &typeCount), S_OK);
  EXPECT_EQ(buffer->GetPoints(&points, &size, &valueCount), S_OK);
  const bool isFloat = buffer->GetPrecision() == Korv::PointPrecisionFloat;
  std::size_t at = 0;
  for (std::size_t i = 0; i < typeCount; ++i) {
    SSegment segment;
    segment.type = types[i];
    // A type without a known kind is kept as a segment with no values, and the index stays where
    // it is for the next one.
    const int kind = Korv::SegmentKindOf(types[i]);
    const std::size_t count = kind >= 0 ? Korv::kSegmentValueCounts[kind] : 0;
    // The second bound keeps the read inside the array when the types ask for more values than
    // there are; the last segments then come out short.
    for (std::size_t k = 0; k < count && at < valueCount; ++k, ++at) {
      segment.values.push_back(isFloat ? static_cast<const float*>(points)[at] : static_cast<const double*>(points)[at]);
    }
    segments.push_back(segment);
  }
  return segments;
}

}  // namespace ParserTest
