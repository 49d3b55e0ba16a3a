/*
 * Converts counted UTF-16 attribute text into numbers, geometry, enum values, glyph records,
 * colours and name parts, and throws when the text does not fit. Numbers share one path: the tuple
 * and list readers call ReadNumber or ReadNumberFloat, which skip white space, let ScanNumber take
 * one run of number characters and then check that the result is finite. Reading advances a view,
 * so the const converters work on a copy and leave the caller's view where it was. Glyph indices
 * bypass that path with a small state machine and converters of their own. A colour is recognised
 * by its prefix, after which its channels come from the float list reader or the hex pair reader.
 */
#include "CSubString.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "CException.h"
#include "IDataGlyph.h"
#include "MarkupNameTable.h"
#include "SGlyphIndex.h"
#include "MarkupValueTable.h"

namespace Korv {

namespace {

// The decimal order of magnitude of a well-formed decimal text that the
// conversion found out of range: >= 0 means too large, < 0 too small.
long DecimalOrder(const char* chars, const char* end) {
  // The result is the power of ten of the first significant digit, plus the exponent. "123.4" has
  // three integer digits and gives 2; "0.00012" has three zeros after the point and gives -4;
  // "1e400" gives 0 + 400.
  const char* p = chars;
  if (p < end && (*p == '-' || *p == '+')) ++p;
  long integerDigits = 0;
  bool significant = false;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    // Leading zeros carry no magnitude, so counting starts at the first digit that is not zero.
    if (*p != '0') significant = true;
    if (significant) ++integerDigits;
  }
  // With no significant integer digit this is -1, a placeholder that the first nonzero fraction
  // digit replaces below.
  long order = integerDigits - 1;
  if (p < end && *p == '.') {
    ++p;
    long zeros = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (!significant) {
        if (*p == '0') {
          ++zeros;
        } else {
          significant = true;
          order = -(zeros + 1);
        }
      }
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    long exponent = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      // Once the exponent reaches a million, further digits are dropped. It therefore stays below
      // ten million and cannot overflow a 32-bit long, while its sign still decides the result.
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
    }
    order += negative ? -exponent : exponent;
  }
  return order;
}

// The standard decimal conversion over the collected characters, locale-free:
// an optional sign, digits with an optional point, an optional exponent; it
// stops at the first character that does not fit; no digits give 0. Beyond
// the double range: infinity, below it: zero, each with the text's sign.
double ConvertStandard(const char* chars, int count) {
  const char* first = chars;
  const char* end = chars + count;
  // from_chars accepts a leading minus but no plus, so the plus is stepped over here. A second
  // sign after it is then refused by hand, or "+-5" would read as -5 instead of 0.
  if (first < end && *first == '+') {
    ++first;
    if (first < end && (*first == '-' || *first == '+')) return 0.0;
  }
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(first, end, value, std::chars_format::general);
  if (result.ec == std::errc()) return value;
  // The remaining error is text without digits, which counts as 0.
  if (result.ec != std::errc::result_out_of_range) return 0.0;
  const bool negative = *first == '-';
  // from_chars reports overflow and underflow with the same code and leaves value untouched, so
  // the order of magnitude tells the two apart.
  const double magnitude =
      DecimalOrder(first, result.ptr) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

// Pairs a word, given as its index in MarkupValueTable, with the number that the converters below
// cast to their enum or boolean.
struct SWordValue {
  EMarkupValue word;
  int value;
};

// Compares the view with the words in table order and returns the number of the first equal one.
// An empty view fails inside Equals, so it throws without the description that an unknown word
// gets.
template <std::size_t N>
int MatchWord(const CSubString& view, const SWordValue (&words)[N], const WCHAR* description) {
  for (const SWordValue& entry : words) {
    if (view.Equals(MarkupValueTable[entry.word])) return entry.value;
  }
  KORV_THROW_DESC(E_INVALIDARG, description);
}

// Returns 0 to 15 for a digit in either case, and -1 for any other character, which the caller
// must test before combining digits.
int HexDigit(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

// --- Numbers -------------------------------------------------------------------

double CSubString::ScanNumberGeneral(int* count) {
  // The run is walked again from its start; only a run that needs the
  // standard conversion is copied out as ASCII.
  const WCHAR* const start = text;
  // A negative length counts as empty, so end never lies before start.
  const WCHAR* const end = text + (length > 0 ? length : 0);
  const WCHAR* cursor = start;
  bool seenPoint = false;
  bool negative = false;
  bool stop = false;  // a second point: the rest is ignored
  bool fallBack = false;
  std::uint32_t integer = 0;
  std::uint32_t fraction = 0;
  int integerDigits = 0;
  int fractionDigits = 0;
  for (; cursor < end; ++cursor) {
    const WCHAR c = *cursor;
    if (c >= u'0' && c <= u'9') {
      if (!stop && !fallBack) {
        const auto digit = static_cast<std::uint32_t>(c - u'0');
        if (!seenPoint) {
          // Nine digits are at most 999999999, which fits 32 bits; a tenth might not. Leading
          // zeros count too, so "0000000001" also goes to the standard conversion, with the same
          // value.
          if (integerDigits == 9) {
            fallBack = true;
          } else {
            integer = integer * 10 + digit;
            ++integerDigits;
          }
        } else if (fractionDigits < 9) {
          // Fraction digits after the ninth are consumed but do not count: "0.1234567891" gives
          // 123456789 / 1e9.
          fraction = fraction * 10 + digit;
          ++fractionDigits;
        }
      }
    } else if (c == u'.') {
      if (seenPoint) {
        // From here on digits, signs and exponents are only consumed, so "1.5.7e3" gives 1.5 and
        // the view still moves past the whole run.
        stop = true;
      } else {
        seenPoint = true;
      }
    } else if (c == u'-' || c == u'+') {
      // A sign among the integer digits; after the point it needs the
      // standard conversion.
      if (seenPoint) {
        fallBack = fallBack || !stop;
      } else if (c == u'-') {
        // The sign applies to the whole number wherever it stands before the point, so "1-2" reads
        // as -12. A plus changes nothing.
        negative = true;
      }
    } else if (c == u'e' || c == u'E') {
      // An exponent needs the standard conversion, unless a second point has already ended the
      // number.
      fallBack = fallBack || !stop;
    } else {
      break;
    }
  }
  const auto taken = static_cast<std::int32_t>(cursor - start);
  // Checked before the view is moved, so a run that is too long leaves text and length unchanged.
  // It also guarantees that the run fits the buffer below.
  if (taken >= kNumberBufferSize) KORV_THROW(E_INVALIDARG);
  text = cursor;
  length -= taken;
  *count = taken;
  if (fallBack) {
    char buffer[kNumberBufferSize];
    // The narrowing loses nothing, because the loop above let only ASCII number characters into
    // the run.
    for (std::int32_t i = 0; i < taken; ++i) buffer[i] = static_cast<char>(start[i]);
    return ConvertStandard(buffer, taken);
  }
  double value = static_cast<double>(integer);
  // Same arithmetic and order as in ScanNumber, so both paths give identical doubles: "2.50" is 50
  // / 100 + 2. The division stays within the power table because fractionDigits is at most 9.
  if (fraction != 0) value = static_cast<double>(fraction) / kScanPowersOfTen[fractionDigits] + value;
  return negative ? -value : value;
}

// Out of line so that the inline CheckFinite in the header does not need the exception macros.
void CSubString::ThrowNotFinite() { KORV_THROW(E_INVALIDARG); }

// Two checks are needed because a finite double can still be too large for a float: 1e39 passes
// CheckFinite and becomes infinite only when narrowed.
float CSubString::NarrowFinite(double value) {
  const float narrowed = static_cast<float>(CheckFinite(value));
  if (!std::isfinite(narrowed)) KORV_THROW(E_INVALIDARG);
  return narrowed;
}

// The empty check comes after the white space is skipped, so text of blanks alone throws instead
// of reading as 0.
double CSubString::ReadNumber() {
  SkipWhiteSpace();
  if (length <= 0) KORV_THROW(E_INVALIDARG);
  int count = 0;
  return CheckFinite(ScanNumber(&count));
}

// Goes through NarrowFinite, so the limit here is the float range, not the double range that
// ReadNumber allows.
float CSubString::ReadNumberFloat() {
  SkipWhiteSpace();
  if (length <= 0) KORV_THROW(E_INVALIDARG);
  int count = 0;
  return NarrowFinite(ScanNumber(&count));
}

namespace {

// Reads count numbers of a tuple into values.
void ReadTuple(CSubString view, double* values, int count) {
  // The view is a by-value copy, so the caller's position does not move. The first number takes
  // white space before it but no comma as a separator.
  values[0] = view.ReadNumber();
  for (int i = 1; i < count; ++i) {
    view.SkipSeparators();
    // Tells a tuple that is too short from one with a further value: "1," throws here when two
    // numbers are wanted.
    if (view.IsEmpty()) KORV_THROW(E_INVALIDARG);
    values[i] = view.ReadNumber();
  }
}

// Reads items with read, which must advance the view it is given, until the text is used up. The
// capacity is only a first reservation; the list may grow past it.
template <class T, class TRead>
std::vector<T> ReadList(CSubString view, std::size_t firstCapacity, TRead read) {
  std::vector<T> values;
  view.SkipWhiteSpace();
  // Returning before the reservation means that an empty list allocates nothing.
  if (view.IsEmpty()) return values;
  values.reserve(firstCapacity);
  while (!view.IsEmpty()) {
    const WCHAR c = view.Front();
    // The number reader would stand still on any other character.
    if (!CSubString::IsNumberChar(c) && !CSubString::IsSeparator(c)) KORV_THROW(E_INVALIDARG);
    // Separators after each item are already skipped, so only the first item can start at a comma.
    // It then reads as 0 without moving: ",5" gives 0 and 5.
    values.push_back(read(view));
    view.SkipSeparators();
  }
  return values;
}

}  // namespace

// Takes x, then y.
SPoint CSubString::ToPoint() const {
  double values[2];
  ReadTuple(*this, values, 2);
  return SPoint(values[0], values[1]);
}

// Passes the four numbers to SRect in the order they are written.
SRect CSubString::ToRect() const {
  double values[4];
  ReadTuple(*this, values, 4);
  return SRect(values[0], values[1], values[2], values[3]);
}

// Passes the six numbers on in the order they are written.
CTransformT<double> CSubString::ToMatrix() const {
  double values[6];
  ReadTuple(*this, values, 6);
  return CTransformT<double>(values[0], values[1], values[2], values[3], values[4], values[5]);
}

std::vector<double> CSubString::ToNumberList() const {
  return ReadList<double>(*this, 10, [](CSubString& view) { return view.ReadNumber(); });
}

// The null check comes first because the view's own readers look only at the length before they
// dereference text.
std::vector<float> CSubString::ToFloatList(const WCHAR* listText, std::int32_t listLength) {
  KORV_CHECK_POINTER(listText);
  return ReadList<float>(CSubString(listText, listLength), 9, [](CSubString& view) { return view.ReadNumberFloat(); });
}

// Gathers the whole run of digits and signs before converting, so the view moves past all of it
// even when the conversion stops early: "12-3" gives 12 and consumes four characters. Text that
// starts with another character gives 0 and consumes only the white space before it.
std::int32_t CSubString::ToInteger() {
  SkipWhiteSpace();
  if (length <= 0) KORV_THROW(E_INVALIDARG);
  char buffer[kNumberBufferSize];
  int count = 0;
  while (length > 0 && ((*text >= u'0' && *text <= u'9') || *text == u'+' || *text == u'-')) {
    // Throws on the 128th character, by which time the view has already advanced over the first
    // 127.
    if (count == kNumberBufferSize - 1) KORV_THROW(E_INVALIDARG);
    buffer[count++] = static_cast<char>(*text);
    Advance();
  }
  const char* first = buffer;
  const char* end = buffer + count;
  // As in ConvertStandard, the plus is removed by hand and a second sign gives 0.
  if (first < end && *first == '+') {
    ++first;
    if (first < end && (*first == '-' || *first == '+')) return 0;
  }
  std::int32_t value = 0;
  const std::from_chars_result result = std::from_chars(first, end, value, 10);
  if (result.ec == std::errc::result_out_of_range) KORV_THROW(E_INVALIDARG);
  return result.ec == std::errc() ? value : 0;
}

// --- Words -----------------------------------------------------------------------

void CSubString::ThrowEmptyComparison() { KORV_THROW(E_INVALIDARG); }

// The length is compared first, so memcmp never reads past the end of a short view.
bool CSubString::StartsWith(const SKeyword& keyword) const {
  return keyword.length > 0 && length >= keyword.length &&
         std::memcmp(text, keyword.text, static_cast<std::size_t>(keyword.length) * sizeof(WCHAR)) == 0;
}

// Three table words map to true and three to false; any other text throws.
bool CSubString::ToBoolean() const {
  static constexpr SWordValue kWords[] = {{ValueTrueLower, 1},  {ValueTrueTitle, 1},  {ValueTrueUpper, 1},
                                          {ValueFalseLower, 0}, {ValueFalseTitle, 0}, {ValueFalseUpper, 0}};
  return MatchWord(*this, kWords, u"Error parsing boolean") != 0;
}

// The numbers in the table are cast straight to the enum, so they must stay equal to the
// enumerators' values. The same holds for the converters that follow.
ELineCap CSubString::ToLineCap() const {
  static constexpr SWordValue kWords[] = {{ValueFlat, 0}, {ValueRound, 1}, {ValueSquare, 2}, {ValueTriangle, 3}};
  return static_cast<ELineCap>(MatchWord(*this, kWords, u"Error parsing EndLineCap"));
}

ELineJoin CSubString::ToLineJoin() const {
  static constexpr SWordValue kWords[] = {{ValueMiter, 0}, {ValueBevel, 1}, {ValueRound, 2}};
  return static_cast<ELineJoin>(MatchWord(*this, kWords, u"Error parsing LineJoin"));
}

EStyleSimulations CSubString::ToStyleSimulations() const {
  static constexpr SWordValue kWords[] = {
      {ValueNone, 0}, {ValueItalicSimulation, 1}, {ValueBoldSimulation, 2}, {ValueBoldItalicSimulation, 3}};
  return static_cast<EStyleSimulations>(MatchWord(*this, kWords, u"Error parsing FontStyleSimulations"));
}

// Only one word is accepted, so any other mapping mode is an error.
EBrushMappingMode CSubString::ToMappingMode() const {
  static constexpr SWordValue kWords[] = {{ValueAbsolute, 0}};
  return static_cast<EBrushMappingMode>(MatchWord(*this, kWords, u"Error parsing MapUnits"));
}

EColorInterpolationMode CSubString::ToColorInterpolationMode() const {
  static constexpr SWordValue kWords[] = {{ValueSRgbLinearInterpolation, 0}, {ValueScRgbLinearInterpolation, 1}};
  return static_cast<EColorInterpolationMode>(MatchWord(*this, kWords, u"Error parsing color Interpolation"));
}

EGradientSpreadMethod CSubString::ToSpreadMethod() const {
  static constexpr SWordValue kWords[] = {{ValuePad, 0}, {ValueReflect, 1}, {ValueRepeat, 2}};
  return static_cast<EGradientSpreadMethod>(MatchWord(*this, kWords, u"Error parsing GradientSpreadMethod"));
}

ETileMode CSubString::ToTileMode() const {
  static constexpr SWordValue kWords[] = {
      {ValueNone, 0}, {ValueTile, 1}, {ValueFlipX, 2}, {ValueFlipY, 3}, {ValueFlipXY, 4}};
  return static_cast<ETileMode>(MatchWord(*this, kWords, u"Error parsing TileMode"));
}

// --- Glyph indices -------------------------------------------------------------------

namespace {

// Single exit for syntax and range faults in glyph indices, so that they carry the same code and
// description.
[[noreturn]] void ThrowGlyphIndices() { KORV_THROW_DESC(E_INVALIDARG, u"Error parsing glyph indices"); }

// The run of "+-.0-9eE" at position at of the terminated copy, as ASCII. The
// conversions below stop where their own syntax ends, so only this run can
// be consumed; it is at most as long as the view.
std::string_view NumberRun(const std::vector<char>& chars, std::size_t at) {
  // A terminator also ends the run, so a NUL inside the text cannot be read as part of a number.
  std::size_t end = at;
  while (end < chars.size() && chars[end] != '\0' && CSubString::IsNumberChar(static_cast<WCHAR>(chars[end]))) ++end;
  return std::string_view(chars.data() + at, end - at);
}

// A signed 32-bit integer at the front of run: optional "-", digits. Returns
// the characters consumed; none, or a value out of range, is a fault.
std::size_t ReadGlyphInteger(std::string_view run, std::int32_t* value) {
  const std::from_chars_result result = std::from_chars(run.data(), run.data() + run.size(), *value, 10);
  // Refusing an empty match also guarantees that the caller's position advances. A run such as
  // ".5" fails here, because an integer cannot start with a point.
  if (result.ec != std::errc() || result.ptr == run.data()) ThrowGlyphIndices();
  return static_cast<std::size_t>(result.ptr - run.data());
}

// A float at the front of run, by the locale-free double conversion narrowed
// to float; none, or a value that is not finite, is a fault.
std::size_t ReadGlyphFloat(std::string_view run, float* value) {
  // A run of one to nine digits alone is its integer exactly, as the
  // conversion below would read it.
  if (!run.empty() && run.size() <= 9) {
    // Nine digits fit both 32 bits and a double exactly, so the only rounding is the narrowing to
    // float, as on the general path.
    std::uint32_t whole = 0;
    std::size_t digits = 0;
    // The cast to unsigned char makes characters below '0' wrap to large values, so one comparison
    // tests both bounds.
    while (digits < run.size() && static_cast<unsigned char>(run[digits] - '0') <= 9u) {
      whole = whole * 10 + static_cast<std::uint32_t>(run[digits] - '0');
      ++digits;
    }
    // Only a run of digits alone ends here; "12.5" stops at the point and is read again from its
    // start below.
    if (digits == run.size()) {
      *value = static_cast<float>(static_cast<double>(whole));
      return digits;
    }
  }
  double number = 0.0;
  const std::from_chars_result result =
      std::from_chars(run.data(), run.data() + run.size(), number, std::chars_format::general);
  if (result.ptr == run.data()) ThrowGlyphIndices();
  if (result.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero with its sign; overflow is no finite number.
    const bool negative = run.front() == '-';
    // An order of 0 or more means overflow. Something like "1e-400" has order -400 and continues
    // as zero.
    if (DecimalOrder(run.data(), result.ptr) >= 0) ThrowGlyphIndices();
    number = negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc()) {
    ThrowGlyphIndices();
  }
  const float narrowed = static_cast<float>(number);
  // Catches values that fit a double but not a float.
  if (!std::isfinite(narrowed)) ThrowGlyphIndices();
  *value = narrowed;
  return static_cast<std::size_t>(result.ptr - run.data());
}

}  // namespace

// Walks the text with a state that names the field the next number belongs to: 0 start, 1 after
// "(", 2 after ":", 3 after ")", then 4, 5 and 6 after the first, second and third comma. For
// "(2:1)36,50.5" the states run 0, 1, 2, 3, 4 and store codeUnitCount 2, glyphCount 1, glyphIndex
// 36 and advance 50.5.
void CSubString::ToGlyphIndices(IDataGlyph* target) const {
  KORV_CHECK_POINTER(text);
  KORV_CHECK_POINTER(target);
  // A terminated copy; every code unit above ASCII is a fault anyway, so it
  // becomes a character no state accepts.
  const std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 0;
  std::vector<char> chars(count + 1, '\0');
  for (std::size_t i = 0; i < count; ++i) chars[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '\x7f';

  std::vector<SGlyphIndex> records;
  records.reserve(100);
  SGlyphIndex record;
  int state = 0;
  bool readSomething = false;
  std::size_t at = 0;
  for (;;) {
    const char c = at < count ? chars[at] : '\0';
    if (at >= count) {
      // Requires a number since the last ";", so a trailing ";" adds no extra record.
      if (readSomething) records.push_back(record);
      break;
    }
    if (c == ';') {
      // An empty mapping counts as a default record to keep later records in position: "1;;2"
      // gives three.
      if (readSomething || state == 0) records.push_back(record);
      record = SGlyphIndex();
      state = 0;
      readSomething = false;
      ++at;
      continue;
    }
    // Plus and "e" cannot start a number here; they fall through to the punctuation switch, which
    // rejects them.
    if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      const std::string_view run = NumberRun(chars, at);
      std::size_t used = 0;
      switch (state) {
        case 0:
        case 3:
          used = ReadGlyphInteger(run, &record.glyphIndex);
          record.hasIndex = 1;
          break;
        case 1: used = ReadGlyphInteger(run, &record.codeUnitCount); break;
        case 2: used = ReadGlyphInteger(run, &record.glyphCount); break;
        case 4:
          used = ReadGlyphFloat(run, &record.advance);
          record.hasAdvance = 1;
          break;
        case 5: used = ReadGlyphFloat(run, &record.uOffset); break;
        default: used = ReadGlyphFloat(run, &record.vOffset); break;
      }
      // Numbers leave the state alone; only punctuation changes it.
      readSomething = true;
      // The readers throw unless they consume something, so used is at least 1 and the loop always
      // moves on.
      at += used;
      continue;
    }
    int next = -1;
    switch (c) {
      case '(': next = state == 0 ? 1 : -1; break;
      case ':': next = state == 1 ? 2 : -1; break;
      case ')': next = (state == 1 || state == 2) ? 3 : -1; break;
      case ',':
        next = (state == 0 || state == 3) ? 4 : state == 4 ? 5 : state == 5 ? 6 : -1;
        break;
      default: break;
    }
    // White space has no transition either, so a blank anywhere in the indices is a fault.
    if (next < 0) ThrowGlyphIndices();
    state = next;
    ++at;
  }
  // Runs only after the whole text has parsed, so a syntax fault leaves the target untouched.
  if (!records.empty()) KORV_CHECK_HR(target->SetGlyphs(records.data(), records.size()));
}

// --- Colours -----------------------------------------------------------------------

namespace {

// The bytes of hex digit pairs after leading white space, written where
// room(count) says; an odd count or a character that is not a hex digit
// fails the value.
template <class TRoom>
void ReadHexPairs(CSubString digits, TRoom room) {
  // Only leading white space is skipped; trailing white space counts as digits and fails, which is
  // why ReadColor trims its value first.
  digits.SkipWhiteSpace();
  const std::size_t count = digits.IsEmpty() ? 0 : static_cast<std::size_t>(digits.length);
  if (count % 2 != 0) KORV_THROW_DESC(E_INVALIDARG, u"Error parsing hex digit");
  // Storage is requested only after the parity check, with the exact size. A bad digit found later
  // can leave it partly written.
  BYTE* const bytes = room(count / 2);
  for (std::size_t i = 0; i < count; i += 2) {
    const int high = HexDigit(digits.text[i]);
    const int low = HexDigit(digits.text[i + 1]);
    if (high < 0 || low < 0) KORV_THROW_DESC(E_INVALIDARG, u"Error parsing hex digit");
    // For example "1F" becomes 1 * 16 + 15 = 31.
    bytes[i / 2] = static_cast<BYTE>(high * 16 + low);
  }
}

}  // namespace

std::vector<BYTE> CSubString::ToHexBytes(const WCHAR* hexText, std::int32_t hexLength) {
  KORV_CHECK_POINTER(hexText);
  std::vector<BYTE> bytes;
  ReadHexPairs(CSubString(hexText, hexLength), [&bytes](std::size_t size) {
    bytes.resize(size);
    return bytes.data();
  });
  return bytes;
}

std::vector<BYTE> CSubString::ToColor(SPixelFormat* format, BSTR* profileUri) const {
  CColorChannels channels;
  ReadColor(&channels, format, profileUri);
  return channels.ToVector();
}

void CSubString::ReadColor(CColorChannels* out, SPixelFormat* format, BSTR* profileUri) const {
  KORV_CHECK_POINTER(out);
  KORV_CHECK_POINTER(format);
  // Trimming a copy keeps this method const, and removing the tail keeps trailing blanks out of
  // the hex digit count.
  CSubString value = *this;
  value.SkipWhiteSpace();
  while (value.length > 0 && IsWhiteSpace(value.text[value.length - 1])) --value.length;
  if (value.IsEmpty()) KORV_THROW(E_INVALIDARG);

  const SKeyword& scRgb = MarkupValueTable[ValueScRgbPrefix];
  const SKeyword& context = MarkupValueTable[ValueContextColor];
  const SKeyword& hex = MarkupValueTable[ValueHexPrefix];

  // The length must exceed the prefix, so a prefix with nothing after it matches no form and
  // reaches the throw at the end.
  if (value.length > scRgb.length && value.StartsWith(scRgb)) {
    std::vector<float> values = ToFloatList(value.text + scRgb.length, value.length - scRgb.length);
    EAlphaMode alpha = EAlphaMode::None;
    std::size_t first = 0;
    // With four values the first is alpha. An alpha of exactly 1 is dropped, so "1,0.5,0,0"
    // becomes three channels without alpha, while "0.5,1,0,0" keeps four with straight alpha at
    // index 0.
    if (values.size() == 4) {
      if (values[0] == 1.0f) {
        first = 1;
      } else {
        alpha = EAlphaMode::Straight;
      }
    }
    out->Assign(values.data() + first, (values.size() - first) * sizeof(float));
    format->ChannelCount = values.size() - first;
    format->BytesPerChannel = 4;
    format->DataType = EChannelType::Float;
    format->AlphaMode = alpha;
    format->AlphaIndex = 0;
    format->ColorModel = EColorModel::RGB;
    return;
  }

  if (value.length > context.length && value.StartsWith(context)) {
    // Checked only in this form, so callers may pass null for values of the other two.
    KORV_CHECK_POINTER(profileUri);
    CSubString rest(value.text + context.length, value.length - context.length);
    rest.SkipWhiteSpace();
    const CSubString uri(rest.text, 0);
    CSubString uriEnd = rest;
    while (!uriEnd.IsEmpty() && !IsWhiteSpace(uriEnd.Front())) uriEnd.Advance();
    // The length is the difference between what remained before and after the walk: for "p.icc
    // 1,0.2" it is 11 - 6 = 5.
    const std::int32_t uriLength = rest.length - uriEnd.length;
    if (uriLength <= 0) KORV_THROW(E_INVALIDARG);
    uriEnd.SkipWhiteSpace();
    std::vector<float> values = ToFloatList(uriEnd.text, uriEnd.length);
    EAlphaMode alpha = EAlphaMode::Straight;
    std::size_t first = 0;
    // The first value is alpha whatever the count, since the number of channels depends on the
    // profile. An alpha of 1 is dropped as above.
    if (!values.empty() && values[0] == 1.0f) {
      first = 1;
      alpha = EAlphaMode::None;
    }
    out->Assign(values.data() + first, (values.size() - first) * sizeof(float));
    // The string is allocated after the numbers have been parsed and stored. Only plain
    // assignments follow, so no exception can leak it before the caller receives it.
    const BSTR uriText = CSubString(uri.text, uriLength).ToBSTR();
    format->ChannelCount = values.size() - first;
    format->BytesPerChannel = 4;
    format->DataType = EChannelType::Float;
    format->AlphaMode = alpha;
    format->AlphaIndex = 0;
    format->ColorModel = EColorModel::NChannel;
    *profileUri = uriText;
    return;
  }

  if (value.length > hex.length && value.StartsWith(hex)) {
    // ToHexBytes' reading, into the channels' own bytes.
    ReadHexPairs(CSubString(value.text + hex.length, value.length - hex.length),
                 [out](std::size_t size) { return out->Resize(size); });
    const BYTE* const bytes = out->data();
    EAlphaMode alpha = EAlphaMode::None;
    // Four bytes mean alpha first: "#FF102030" drops the 0xFF and keeps 10 20 30 without alpha,
    // while "#80102030" keeps all four.
    if (out->size() == 4) {
      if (bytes[0] == 0xFF) {
        out->DropFirst();
      } else {
        alpha = EAlphaMode::Straight;
      }
    }
    // The size is read again here because DropFirst may have shortened the channels.
    format->ChannelCount = out->size();
    format->BytesPerChannel = 1;
    format->DataType = EChannelType::UInt8;
    format->AlphaMode = alpha;
    format->AlphaIndex = 0;
    format->ColorModel = EColorModel::RGB;
    return;
  }

  KORV_THROW(E_INVALIDARG);
}

// --- References and names ----------------------------------------------------------

bool CSubString::IsStaticResource(CSubString* key) const {
  // A null key asks only whether the value is a reference.
  const SKeyword& keyword = MarkupValueTable[ValueStaticResource];
  if (length <= keyword.length || !StartsWith(keyword)) return false;
  if (key != nullptr) {
    // The key starts one code unit after the keyword and stops before the
    // closing brace; a length below 1 is the empty key.
    const std::int32_t keyLength = length - (keyword.length + 2);
    *key = CSubString(text + keyword.length + 1, keyLength > 0 ? keyLength : 0);
    key->SkipWhiteSpace();
  }
  return true;
}

// Does not look for the colon, so a name that merely begins with the keyword passes too;
// GetDeclaredPrefix then returns false for it.
bool CSubString::IsNamespaceDeclaration() const {
  const SKeyword& xmlns = MarkupNameTable[NameXmlns];
  return length > xmlns.length && StartsWith(xmlns);
}

bool CSubString::GetDeclaredPrefix(std::u16string* prefix) const {
  KORV_CHECK_POINTER(prefix);
  if (length <= 5) KORV_THROW(E_UNEXPECTED);
  // Index 5 is the first code unit after "xmlns". In "xmlns:x" the colon is found there and the
  // prefix is the 7 - 5 - 1 = 1 unit after it; "xmlns:" declares an empty prefix and still returns
  // true.
  for (std::int32_t i = 5; i < length; ++i) {
    if (text[i] == u':') {
      prefix->assign(text + i + 1, static_cast<std::size_t>(length - i - 1));
      return true;
    }
  }
  return false;
}

bool CSubString::EqualsPrefixedName(std::u16string_view prefix, const SKeyword& keyword) const {
  if (keyword.length <= 0) return false;
  const std::size_t prefixLength = prefix.size();
  // The exact length is checked first, which keeps the index of the colon below within the view:
  // prefix "x" and a keyword of three units need 1 + 1 + 3 = 5.
  if (length <= 0 || static_cast<std::size_t>(length) != prefixLength + 1 + static_cast<std::size_t>(keyword.length))
    return false;
  const std::u16string_view view = View();
  return view.substr(0, prefixLength) == prefix && view[prefixLength] == u':' &&
         view.substr(prefixLength + 1) == std::u16string_view(keyword.text, static_cast<std::size_t>(keyword.length));
}

CSubString CSubString::WithoutPrefix(std::u16string_view prefix) const {
  const std::size_t prefixLength = prefix.size();
  // Requiring more than the prefix and colon means that the result is never empty through
  // stripping: with prefix "x", "x:" stays as it is and "x:Path" becomes "Path".
  if (prefixLength == 0 || length <= 0 || static_cast<std::size_t>(length) <= prefixLength + 1) return *this;
  const std::u16string_view view = View();
  if (view.substr(0, prefixLength) != prefix || view[prefixLength] != u':') return *this;
  const std::int32_t skip = static_cast<std::int32_t>(prefixLength + 1);
  // The result points into the same text, so it is valid only as long as that text is.
  return CSubString(text + skip, length - skip);
}

// The caller owns the result and must release it with SysFreeString.
BSTR CSubString::ToBSTR() const {
  if (length <= 0) KORV_THROW(E_INVALIDARG);
  const BSTR copy = SysAllocStringLen(text, static_cast<UINT>(length));
  if (copy == nullptr) KORV_THROW(E_OUTOFMEMORY);
  return copy;
}

}  // namespace Korv
