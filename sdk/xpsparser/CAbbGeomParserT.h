// The reader of the abbreviated path geometry syntax ("F1 M 0,0 L 10,0 ...
// Z"): one pass over the text, each segment appended to the point buffer as
// soon as its group of numbers is complete. A single-precision reader stops at
// a group whose coordinates do not fit a float buffer; ParseAbbreviatedGeometry
// then promotes the buffer and resumes that group in double precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "CCoordParserT.h"
#include "CDecimalNumber.h"
#include "EFillRule.h"

namespace Korv {

template <class T>
class CAbbGeomParserT : public CCoordParserT<T> {
  using Base = CCoordParserT<T>;
  template <class>
  friend class CAbbGeomParserT;

 public:
  static constexpr int kNoCommand = 9;

  CAbbGeomParserT(const WCHAR* text, std::int32_t length, IPointBuffer* buffer) : Base(text, length, buffer) {}
  CAbbGeomParserT(const WCHAR* text, std::int32_t length, CSegmentListT<T>* list) : Base(text, length, list) {}

  // Reads the optional "F0"/"F1" prefix, then the commands. False when a
  // single-precision reader stopped at a group beyond its limit.
  bool ReadFillRule() {
    this->m_cursor.SkipWhiteSpace();
    if (!this->m_cursor.IsEmpty() && this->m_cursor.Front() == u'F') {
      this->m_cursor.Advance();
      this->m_cursor.SkipWhiteSpace();
      if (!this->m_cursor.IsEmpty()) {
        m_fillRule = this->m_cursor.Front() == u'0' ? EFillRule::EvenOdd : EFillRule::NonZero;
        this->m_cursor.Advance();
      } else {
        m_fillRule = EFillRule::NonZero;
      }
      this->m_cursor.SkipWhiteSpace();
    }
    return Parse();
  }

  // The command loop from the cursor to the end of the text.
  bool Parse() {
    while (!this->m_cursor.IsEmpty()) {
      m_relative = false;
      const WCHAR letter = this->m_cursor.Front();
      int kind = 0;
      int count = 0;
      if (!CommandOf(letter, &kind, &count)) ThrowSyntaxError();
      this->m_cursor.Advance();
      if (kind == SegmentClose) {
        m_valueCount = 0;
        m_kind = m_commandKind = SegmentClose;
        m_current[0] = m_figureStart[0];
        m_current[1] = m_figureStart[1];
        this->AddSegment(m_values, 0, SegmentClose);
      } else {
        m_relative = letter >= u'a';
        m_commandKind = m_kind = kind;
        m_valueCount = count;
        const EGroups result = ReadGroups();
        if (result == GroupsStopped) return false;
        if (result == GroupsEnded) return true;
      }
      this->m_cursor.SkipWhiteSpace();
    }
    return true;
  }

  // Takes over the state of a single-precision reader that stopped; the
  // cursor stays at this reader's own start (the other's group start).
  template <class U>
  void TakeStateFrom(const CAbbGeomParserT<U>& other) {
    m_fillRule = other.m_fillRule;
    m_relative = other.m_relative;
    m_valueCount = other.m_valueCount;
    m_kind = other.m_kind;
    m_commandKind = other.m_commandKind;
    m_current[0] = other.m_current[0];
    m_current[1] = other.m_current[1];
    m_figureStart[0] = other.m_figureStart[0];
    m_figureStart[1] = other.m_figureStart[1];
    this->m_checkRange = false;
  }

  // Reads the interrupted command again from the cursor, with its further
  // implicit groups, then the rest of the text.
  bool Resume() {
    if (m_kind == kNoCommand) KORV_THROW(E_PENDING);
    const int kind = SegmentKindOf(static_cast<std::uint8_t>(m_kind));
    if (kind < 0 || m_kind < 0 || m_kind > 0xFF) KORV_THROW(E_FAIL);
    if (kind != SegmentClose) {
      m_commandKind = m_kind = kind;
      m_valueCount = static_cast<int>(kSegmentValueCounts[kind]);
      const EGroups result = ReadGroups();
      if (result == GroupsStopped) return false;
      if (result == GroupsEnded) return true;
      this->m_cursor.SkipWhiteSpace();
    }
    return Parse();
  }

  EFillRule GetFillRule() const { return m_fillRule; }

 private:
  enum EGroups { GroupsDone, GroupsStopped, GroupsEnded };

  [[noreturn]] static void ThrowSyntaxError() {
    KORV_THROW_DESC(E_INVALIDARG, u"Error parsing abbreviated geometry");
  }

  // The segment kind of each ASCII code unit: one of the 18 command letters
  // (either case) gives its kind, anything else kNoCommand.
  struct SCommandTable {
    std::uint8_t kinds[128];
    constexpr SCommandTable() : kinds() {
      for (std::uint8_t& kind : kinds) kind = kNoCommand;
      const struct {
        char letter;
        int kind;
      } commands[] = {{'m', SegmentMove},  {'z', SegmentClose}, {'l', SegmentLine},
                      {'h', SegmentLineH}, {'v', SegmentLineV}, {'c', SegmentCBez},
                      {'q', SegmentQBez},  {'s', SegmentSCBez}, {'a', SegmentElliptArc}};
      for (const auto& command : commands) {
        kinds[static_cast<unsigned char>(command.letter)] = static_cast<std::uint8_t>(command.kind);
        kinds[static_cast<unsigned char>(command.letter - 'a' + 'A')] = static_cast<std::uint8_t>(command.kind);
      }
    }
  };
  static constexpr SCommandTable kCommands{};

  // The kind and value count of one of the 18 command letters.
  static bool CommandOf(WCHAR letter, int* kind, int* count) {
    if (letter >= 128 || kCommands.kinds[letter] == kNoCommand) return false;
    *kind = kCommands.kinds[letter];
    *count = static_cast<int>(kSegmentValueCounts[*kind]);
    return true;
  }
  static bool IsCommandLetter(WCHAR letter) {
    int kind = 0;
    int count = 0;
    return CommandOf(letter, &kind, &count);
  }

  // An arc rotation as stored: beyond +-36000 degrees the written digits are
  // reduced exactly (five decimal places, half up) modulo 360; otherwise the
  // floating-point remainder. The result keeps the angle's sign.
  double ReduceRotation(double value) const {
    if (value > 36000.0 || value < -36000.0) {
      CDecimalNumber rotation = CDecimalNumber::WithPrecision(5);
      rotation.FromString(this->m_number, this->m_numberLength);
      CDecimalNumber quotient = CDecimalNumber::WithPrecision(10);
      rotation.Divide(CDecimalNumber(360), &quotient, &rotation);
      return rotation.ToDouble();
    }
    return std::fmod(value, 360.0);
  }

  // Reads the groups of the current command until it ends.
  EGroups ReadGroups() {
    for (;;) {
      m_kind = m_commandKind;
      m_valueCount = static_cast<int>(kSegmentValueCounts[m_commandKind]);
      // A group that would begin, after separators, at a character no number
      // can start with would read nothing and repeat for ever.
      CSubString next = this->m_cursor;
      next.SkipSeparators();
      if (!next.IsEmpty() && !CSubString::IsNumberChar(next.Front()) && !IsCommandLetter(next.Front())) {
        ThrowSyntaxError();
      }

      this->SaveGroupStart();
      double read[7];
      for (int i = 0; i < m_valueCount; ++i) {
        double value = 0.0;
        if (!this->ReadRawValue(&value)) return GroupsEnded;  // a partial group is dropped
        if (m_commandKind == SegmentElliptArc && i == 2) value = ReduceRotation(value);
        read[i] = CSubString::CheckFinite(value);
      }

      // All seven taken over in one fixed copy; those past the group's count
      // stay unread.
      T values[7] = {};
      double current[2] = {m_current[0], m_current[1]};
      if (!ComputeGroup(read, values, current)) {
        // Nothing of this group is applied; the double reader takes it again.
        this->RestoreGroupStart();
        return GroupsStopped;
      }
      static_assert(sizeof(values) == sizeof(m_values));
      std::memcpy(m_values, values, sizeof(m_values));
      m_current[0] = current[0];
      m_current[1] = current[1];

      if (m_commandKind == SegmentElliptArc && (m_values[0] == 0 || m_values[1] == 0)) {
        // An arc without a radius is a line to its end point.
        m_values[0] = m_values[5];
        m_values[1] = m_values[6];
        m_valueCount = 2;
        m_kind = SegmentLine;
      }

      if (m_commandKind == SegmentMove) {
        m_figureStart[0] = m_current[0];
        m_figureStart[1] = m_current[1];
        this->AddSegment(m_values, m_valueCount, m_kind);
        return GroupsDone;
      }
      this->m_cursor.SkipWhiteSpace();
      const bool last = this->m_cursor.IsEmpty() || IsCommandLetter(this->m_cursor.Front());
      this->AddSegment(m_values, m_valueCount, m_kind);
      if (last) return GroupsDone;
    }
  }

  // The stored values of a group and the current point after it; false when
  // a single-precision reader cannot store them: a value as written, or an
  // end or control point after its offset, beyond the limit.
  bool ComputeGroup(const double* read, T* values, double* current) const {
    const int count = m_valueCount;
    bool exceeds = false;
    for (int i = 0; i < count; ++i) {
      exceeds = exceeds || this->ExceedsLimit(read[i]);
      values[i] = static_cast<T>(read[i]);
    }
    if (exceeds) return false;

    const double startX = m_current[0];
    const double startY = m_current[1];
    // The end point: offset in double, stored as the nearest T.
    auto endPoint = [&](int xIndex) {
      double x = static_cast<double>(values[xIndex]);
      double y = static_cast<double>(values[xIndex + 1]);
      if (m_relative) {
        x += startX;
        y += startY;
      }
      exceeds = exceeds || this->ExceedsLimit(x) || this->ExceedsLimit(y);
      values[xIndex] = static_cast<T>(x);
      values[xIndex + 1] = static_cast<T>(y);
      current[0] = x;
      current[1] = y;
    };
    // A control point: offset in the arithmetic of T.
    auto controlPoint = [&](int xIndex) {
      if (m_relative) {
        exceeds = exceeds || this->ExceedsLimit(static_cast<double>(values[xIndex]) + startX) ||
                  this->ExceedsLimit(static_cast<double>(values[xIndex + 1]) + startY);
        values[xIndex] = values[xIndex] + static_cast<T>(startX);
        values[xIndex + 1] = values[xIndex + 1] + static_cast<T>(startY);
      }
    };

    switch (m_commandKind) {
      case SegmentMove:
      case SegmentLine: endPoint(0); break;
      case SegmentLineH: {
        double x = static_cast<double>(values[0]);
        if (m_relative) x += startX;
        exceeds = exceeds || this->ExceedsLimit(x);
        values[0] = static_cast<T>(x);
        current[0] = x;
        break;
      }
      case SegmentLineV: {
        double y = static_cast<double>(values[0]);
        if (m_relative) y += startY;
        exceeds = exceeds || this->ExceedsLimit(y);
        values[0] = static_cast<T>(y);
        current[1] = y;
        break;
      }
      case SegmentCBez:
        controlPoint(0);
        controlPoint(2);
        endPoint(4);
        break;
      case SegmentQBez:
      case SegmentSCBez:
        controlPoint(0);
        endPoint(2);
        break;
      case SegmentElliptArc: endPoint(5); break;
      default: break;
    }
    // The stored values themselves, after their rounding to T.
    for (int i = 0; i < count; ++i) exceeds = exceeds || this->ExceedsLimit(static_cast<double>(values[i]));
    return !exceeds;
  }

  EFillRule m_fillRule = EFillRule::EvenOdd;
  bool m_relative = false;
  T m_values[7] = {};
  int m_valueCount = 0;
  int m_kind = kNoCommand;
  int m_commandKind = kNoCommand;
  double m_current[2] = {0.0, 0.0};
  double m_figureStart[2] = {0.0, 0.0};
};

// Parses an abbreviated geometry text into buffer (float or double
// precision; a float buffer becomes double when a coordinate needs it) and
// returns the fill rule of its prefix: EvenOdd for "F0" (and without a
// prefix), NonZero for any other character after "F". Null text or buffer: E_POINTER; a buffer of neither precision:
// E_INVALIDARG; a character where a command is due that is no command letter:
// E_INVALIDARG "Error parsing abbreviated geometry". Segments appended before
// a failure stay.
EFillRule ParseAbbreviatedGeometry(const CSubString& text, IPointBuffer* buffer);

// Reads the text as ParseAbbreviatedGeometry reads it into a buffer of
// precision T, recording the segments it would append into list (cleared
// first), and sets *rule. False, with *rule untouched, when a single-precision
// reading stops at a group beyond its limit: the caller then reads the text
// into a buffer, which turns double there. Failures are those of
// ParseAbbreviatedGeometry.
template <class T>
bool ReadAbbreviatedGeometry(const CSubString& text, CSegmentListT<T>* list, EFillRule* rule);
extern template bool ReadAbbreviatedGeometry(const CSubString&, CSegmentListT<float>*, EFillRule*);
extern template bool ReadAbbreviatedGeometry(const CSubString&, CSegmentListT<double>*, EFillRule*);

// A new point buffer (one reference) of the list's precision holding its
// segments in one block, in the state a buffer the reader appended to directly
// would be in (see PointBufferOfSegments.h). Failures are thrown.
IPointBuffer* PointBufferOfSegments(const CSegmentListT<float>& list);
IPointBuffer* PointBufferOfSegments(const CSegmentListT<double>& list);

}  // namespace Korv
