#include "CAbbGeomParserT.h"

#include <cstring>
#include <type_traits>

#include "CPathBuilderT.h"
#include "CPointBuffer.h"
#include "atl/CComPtr.h"

namespace Korv {

EFillRule ParseAbbreviatedGeometry(const CSubString& text, IPointBuffer* buffer) {
  KORV_CHECK_POINTER(text.text);
  KORV_CHECK_POINTER(buffer);
  switch (buffer->GetPrecision()) {
    case PointPrecisionFloat: {
      CAbbGeomParserT<float> reader(text.text, text.length, buffer);
      if (reader.ReadFillRule()) return reader.GetFillRule();
      // A group did not fit single precision: the buffer turns double (its
      // segments kept) and the group is read again in double precision.
      KORV_CHECK_HR(buffer->SetPrecision(PointPrecisionDouble));
      const CSubString& groupStart = reader.GetGroupStart();
      CAbbGeomParserT<double> resumed(groupStart.text, groupStart.length, buffer);
      resumed.TakeStateFrom(reader);
      if (!resumed.Resume()) KORV_THROW(HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
      return resumed.GetFillRule();
    }
    case PointPrecisionDouble: {
      CAbbGeomParserT<double> reader(text.text, text.length, buffer);
      if (!reader.ReadFillRule()) KORV_THROW(HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
      return reader.GetFillRule();
    }
    default:
      KORV_THROW(E_INVALIDARG);
  }
}

namespace {

constexpr double kPowersOfTen[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// What the short path asks of an ASCII code unit, one bit a question: white
// space (any unit up to the space), a separator after a value (white space
// or a comma), the start of a number of the common form (a digit, "-" or
// "."), and a unit that must not follow a number of that form (".", "-",
// "+", "e" or "E", which would make it another form). No unit past ASCII
// has any of them.
enum : std::uint8_t { kSpaceUnit = 1, kSeparatorUnit = 2, kNumberStartUnit = 4, kNumberBreakUnit = 8 };

struct SUnitClasses {
  std::uint8_t bits[128];
  constexpr SUnitClasses() : bits() {
    for (int c = 0; c <= 0x20; ++c) bits[c] = kSpaceUnit | kSeparatorUnit;
    bits[static_cast<int>(',')] = kSeparatorUnit;
    for (int c = '0'; c <= '9'; ++c) bits[c] = kNumberStartUnit;
    bits[static_cast<int>('-')] = kNumberStartUnit | kNumberBreakUnit;
    bits[static_cast<int>('.')] = kNumberStartUnit | kNumberBreakUnit;
    bits[static_cast<int>('+')] = kNumberBreakUnit;
    bits[static_cast<int>('e')] = kNumberBreakUnit;
    bits[static_cast<int>('E')] = kNumberBreakUnit;
  }
};
constexpr SUnitClasses kUnitClasses{};

[[gnu::always_inline]] inline unsigned ClassOf(WCHAR c) { return c < 128 ? kUnitClasses.bits[c] : 0u; }
[[gnu::always_inline]] inline bool IsWhiteSpace(WCHAR c) { return c <= 0x20; }
[[gnu::always_inline]] inline bool IsNumberStart(WCHAR c) { return (ClassOf(c) & kNumberStartUnit) != 0; }

// Whether a text ends in a unit of no class (a close letter, as most
// geometries end), which ends every run the short path scans within a value
// and after it (digits, separators) and can be neither a minus nor a point
// that a value's scan steps past. A scan that starts before the end of such
// a text stops at that unit at the latest, so it need not test for the end;
// kEndTested says whether the scans of a reading test for it.
inline bool EndsInStopUnit(const WCHAR* text, std::size_t length) {
  return length > 0 && ClassOf(text[length - 1]) == 0;
}
template <bool kEndTested>
[[gnu::always_inline]] inline bool Before(const WCHAR* at, const WCHAR* end) {
  return !kEndTested || at < end;
}

// The digits from at up to end or the first other unit, as a number (only
// its last nine digits kept); at is left past them. While the text goes on
// past them, *stop is the unit after them.
template <bool kEndTested>
[[gnu::always_inline]] inline std::uint32_t ReadDigits(const WCHAR*& at, const WCHAR* end, unsigned* stop) {
  std::uint32_t digits = 0;
  *stop = 0;
  while (Before<kEndTested>(at, end)) {
    *stop = *at;
    const std::uint32_t digit = *stop - u'0';
    if (digit > 9) break;
    digits = digits * 10 + digit;
    ++at;
  }
  return digits;
}

// A number in the common form the shared number rule reads on its short path
// (an optional minus, at most nine digits, optionally a point and at most
// nine digits, ended by the end or by a character that ends no number),
// within the float limit, and the white space and commas after it: one value
// of a group, giving the value that rule gives. False, p untouched, for any
// other run (or at the end). Small and taken at each of the reader's few
// uses.
//
// The unit that ends the digits is read once: it is the point, a unit that
// must not follow such a number, or the first of the separators skipped.
template <bool kEndTested>
[[gnu::always_inline]] inline bool ReadCoordinate(const WCHAR*& p, const WCHAR* end, double* value) {
  constexpr double kLimit = static_cast<double>(CCoordParserT<float>::kLimit);
  if (p == end) return false;
  const WCHAR* at = p;
  const bool minus = *at == u'-';
  if (minus) {
    ++at;
  } else if (static_cast<std::uint32_t>(*at) - u'0' > 9 && *at != u'.') {
    return false;
  }
  const WCHAR* const wholeStart = at;
  unsigned stop = 0;  // the unit after the digits while the text goes on
  const std::uint32_t whole = ReadDigits<kEndTested>(at, end, &stop);
  if (at - wholeStart > 9) return false;
  double result = static_cast<double>(whole);
  if (Before<kEndTested>(at, end) && stop == u'.') {
    const WCHAR* const partStart = ++at;
    const std::uint32_t part = ReadDigits<kEndTested>(at, end, &stop);
    const std::ptrdiff_t partDigits = at - partStart;
    if (partDigits > 9) return false;
    if (part != 0) result = static_cast<double>(part) / kPowersOfTen[partDigits] + result;
  }
  // |value| is result, which is never a NaN.
  if (result > kLimit) return false;
  if (Before<kEndTested>(at, end)) {
    const unsigned unitClass = ClassOf(static_cast<WCHAR>(stop));
    if ((unitClass & kNumberBreakUnit) != 0) return false;
    if ((unitClass & kSeparatorUnit) != 0) {
      ++at;
      while (Before<kEndTested>(at, end) && (ClassOf(*at) & kSeparatorUnit) != 0) ++at;
    }
  }
  *value = minus ? -result : result;
  p = at;
  return true;
}

// The common text read in single precision on a short path: an optional fill
// rule prefix, then absolute or relative moves, lines (also horizontal and
// vertical) and closes, each value a number of the common form beginning with
// a digit, "-" or ".", every coordinate within the float limit. Each group
// gives what the full reader gives it. False, nothing committed to the list,
// as soon as the text leaves that form (another command, another number
// form, a character the full reader would read as 0 or refuse, a partial
// group, a coordinate past the limit): the full reader then reads it from the
// start.
//
// The segments are written in place into room taken once: every value is a
// number of at least one character and two values are parted by at least one
// other character, so n characters hold at most (n + 1) / 2 values; every
// segment has a value or a letter of its own, so at most n segments.
//
// An absolute value within the limit (as every value read is) stays within
// it as the nearest float, the limit being a float itself: only a relative
// value, offset from the current point, is checked again.
template <bool kEndTested>
bool ReadCommonGeometryT(const WCHAR* p, std::size_t length, CSegmentListT<float>* list, EFillRule* rule) {
  constexpr double kLimit = static_cast<double>(CCoordParserT<float>::kLimit);
  const WCHAR* const end = p + length;
  float* const valueStart = list->ValueRoom((length + 1) / 2);
  std::uint8_t* const typeStart = list->TypeRoom(length);
  float* out = valueStart;
  std::uint8_t* types = typeStart;
  EFillRule fillRule = EFillRule::EvenOdd;
  while (p < end && IsWhiteSpace(*p)) ++p;
  if (p < end && *p == u'F') {
    ++p;
    while (p < end && IsWhiteSpace(*p)) ++p;
    fillRule = EFillRule::NonZero;
    if (p < end) {
      if (*p == u'0') fillRule = EFillRule::EvenOdd;
      ++p;
    }
    while (p < end && IsWhiteSpace(*p)) ++p;
  }
  double current[2] = {0.0, 0.0};
  double figureStart[2] = {0.0, 0.0};
  while (p < end) {
    const WCHAR letter = *p++;
    int kind = 0;
    switch (letter) {
      case u'M':
      case u'm': kind = SegmentMove; break;
      case u'L':
      case u'l': kind = SegmentLine; break;
      case u'H':
      case u'h': kind = SegmentLineH; break;
      case u'V':
      case u'v': kind = SegmentLineV; break;
      case u'Z':
      case u'z': kind = SegmentClose; break;
      default: return false;
    }
    if (kind == SegmentClose) {
      current[0] = figureStart[0];
      current[1] = figureStart[1];
      *types++ = static_cast<std::uint8_t>(SegmentClose);
      while (p < end && IsWhiteSpace(*p)) ++p;
      continue;
    }
    const bool relative = letter >= u'a';
    while (p < end && IsWhiteSpace(*p)) ++p;
    // After a value the separators are skipped, so the next unit is the
    // next group's number or ends the command.
    if (kind == SegmentMove || kind == SegmentLine) {
      for (;;) {
        double readX = 0.0;
        double readY = 0.0;
        if (!ReadCoordinate<kEndTested>(p, end, &readX) || !ReadCoordinate<kEndTested>(p, end, &readY)) return false;
        // Offsets in double from the current point, stored as the nearest
        // float; the current point keeps the double.
        float fx = static_cast<float>(readX);
        float fy = static_cast<float>(readY);
        double x = static_cast<double>(fx);
        double y = static_cast<double>(fy);
        if (relative) {
          x += current[0];
          y += current[1];
          fx = static_cast<float>(x);
          fy = static_cast<float>(y);
          if (std::fabs(x) > kLimit || std::fabs(y) > kLimit || std::fabs(static_cast<double>(fx)) > kLimit ||
              std::fabs(static_cast<double>(fy)) > kLimit) {
            return false;
          }
        }
        current[0] = x;
        current[1] = y;
        out[0] = fx;
        out[1] = fy;
        out += 2;
        *types++ = static_cast<std::uint8_t>(kind);
        if (kind == SegmentMove) {
          figureStart[0] = x;
          figureStart[1] = y;
          break;
        }
        // Further groups of the same command follow while a number does.
        // Anything else ends the group: the letter switch takes it or gives
        // up, as the next group's number would have.
        if (!Before<kEndTested>(p, end) || !IsNumberStart(*p)) break;
      }
    } else {
      const int axis = kind == SegmentLineH ? 0 : 1;
      for (;;) {
        double read = 0.0;
        if (!ReadCoordinate<kEndTested>(p, end, &read)) return false;
        float fv = static_cast<float>(read);
        double v = static_cast<double>(fv);
        if (relative) {
          v += current[axis];
          fv = static_cast<float>(v);
          if (std::fabs(v) > kLimit || std::fabs(static_cast<double>(fv)) > kLimit) return false;
        }
        current[axis] = v;
        *out++ = fv;
        *types++ = static_cast<std::uint8_t>(kind);
        if (!Before<kEndTested>(p, end) || !IsNumberStart(*p)) break;
      }
    }
  }
  list->Commit(static_cast<std::size_t>(out - valueStart), static_cast<std::size_t>(types - typeStart));
  *rule = fillRule;
  return true;
}

bool ReadCommonGeometry(const CSubString& text, CSegmentListT<float>* list, EFillRule* rule) {
  const std::size_t length = text.length > 0 ? static_cast<std::size_t>(text.length) : 0;
  return EndsInStopUnit(text.text, length) ? ReadCommonGeometryT<false>(text.text, length, list, rule)
                                           : ReadCommonGeometryT<true>(text.text, length, list, rule);
}

}  // namespace

template <class T>
bool ReadAbbreviatedGeometry(const CSubString& text, CSegmentListT<T>* list, EFillRule* rule) {
  KORV_CHECK_POINTER(text.text);
  KORV_CHECK_POINTER(list);
  KORV_CHECK_POINTER(rule);
  list->Clear();
  if constexpr (std::is_same_v<T, float>) {
    if (ReadCommonGeometry(text, list, rule)) return true;
    list->Clear();
  }
  CAbbGeomParserT<T> reader(text.text, text.length, list);
  if (!reader.ReadFillRule()) return false;
  *rule = reader.GetFillRule();
  return true;
}

template bool ReadAbbreviatedGeometry(const CSubString&, CSegmentListT<float>*, EFillRule*);
template bool ReadAbbreviatedGeometry(const CSubString&, CSegmentListT<double>*, EFillRule*);

namespace {

// A list holds only segments a reader makes (plain kinds, each with its
// kind's values), so its segments are written straight into the store's
// room and committed once, as the AddSegment calls for them in order would
// leave it: a close drops a final line back to the figure's first point
// unless that line is the figure's only drawing segment (before the first
// move the figure starts at (0, 0)), and the kind mask keeps every kind
// offered, a dropped line's too.
template <class T>
IPointBuffer* BufferOfList(const CSegmentListT<T>& list) {
  const std::size_t typeCount = list.GetTypeCount();
  CPathBuilderT<T>* store = nullptr;
  CComPtr<IPointBuffer> buffer;
  buffer.Attach(PointBufferInOneBlock(list.GetValueCount(), typeCount, &store));
  if (typeCount == 0) return buffer.Detach();
  const T* values = list.GetValues();
  const std::uint8_t* types = list.GetTypes();
  T* const outValues = store->GetValueData();
  std::uint8_t* const outTypes = store->GetTypeData();
  std::size_t valueCount = 0;
  std::size_t kept = 0;
  std::size_t figureStart = 0;
  bool hasMove = false;
  unsigned kinds = 0;
  // A close can drop only a line just before it, and a dropped line's close
  // then follows what preceded the line, so the segments up to the first
  // close right after a line are stored as they are: their kinds and last
  // move are found in one pass over the types, and they are copied whole.
  std::size_t i = 0;
  std::uint8_t previous = SegmentClose;
  for (; i < typeCount; ++i) {
    const std::uint8_t type = types[i];
    if (type == SegmentClose && previous == SegmentLine) break;
    if (type == SegmentMove) {
      figureStart = valueCount;
      hasMove = true;
    }
    kinds |= 1u << type;
    valueCount += kSegmentValueCounts[type];
    previous = type;
  }
  if (valueCount != 0) std::memcpy(outValues, values, valueCount * sizeof(T));
  std::memcpy(outTypes, types, i);
  values += valueCount;
  kept = i;
  // The rest segment by segment.
  for (; i < typeCount; ++i) {
    const std::uint8_t type = types[i];
    if (type == SegmentClose) {
      if (kept >= 2 && outTypes[kept - 1] == SegmentLine && outTypes[kept - 2] != SegmentMove) {
        const T startX = hasMove ? outValues[figureStart] : T(0);
        const T startY = hasMove ? outValues[figureStart + 1] : T(0);
        if (outValues[valueCount - 2] == startX && outValues[valueCount - 1] == startY) {
          valueCount -= 2;
          kept -= 1;
        }
      }
    } else {
      if (type == SegmentMove) {
        figureStart = valueCount;
        hasMove = true;
      }
      const std::size_t count = kSegmentValueCounts[type];
      for (std::size_t k = 0; k < count; ++k) outValues[valueCount + k] = values[k];
      values += count;
      valueCount += count;
    }
    outTypes[kept++] = type;
    kinds |= 1u << type;
  }
  store->CommitWritten(valueCount, kept, static_cast<EPathKindMask>(kinds),
                       hasMove ? figureStart : static_cast<std::size_t>(-1));
  return buffer.Detach();
}

}  // namespace

IPointBuffer* PointBufferOfSegments(const CSegmentListT<float>& list) { return BufferOfList(list); }
IPointBuffer* PointBufferOfSegments(const CSegmentListT<double>& list) { return BufferOfList(list); }

}  // namespace Korv
