// A non-owning view of an attribute value or a qualified name as the SAX
// reader hands it over (UTF-16, counted, not terminated), with the value
// syntaxes that the element handlers read through it. Every reader either
// returns a value or throws Korv::CException.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CColorChannels.h"
#include "CTransformT.h"
#include "EBrushMappingMode.h"
#include "EColorInterpolationMode.h"
#include "EGradientSpreadMethod.h"
#include "ELineCap.h"
#include "ELineJoin.h"
#include "EStyleSimulations.h"
#include "ETileMode.h"
#include "SKeyword.h"
#include "SPixelFormat.h"
#include "SPoint.h"
#include "SRect.h"
#include "com/OleAuto.h"
#include "com/WinTypes.h"

namespace Korv {

struct IDataGlyph;

class CSubString {
 public:
  // A number has at most 127 characters; the buffer keeps one more.
  static constexpr int kNumberBufferSize = 128;

  const WCHAR* text = nullptr;
  std::int32_t length = 0;  // a negative length reads as empty

  CSubString() = default;
  CSubString(const WCHAR* viewText, std::int32_t viewLength) : text(viewText), length(viewLength) {}
  explicit CSubString(std::u16string_view view)
      : text(view.data()), length(static_cast<std::int32_t>(view.size())) {}

  // Character classes: white space is U+0000 to U+0020; separators in tuples
  // and lists are white space and ","; number characters are "+-.0-9eE".
  static bool IsWhiteSpace(WCHAR c) { return c <= 0x20; }
  static bool IsSeparator(WCHAR c) { return c <= 0x20 || c == u','; }
  static bool IsNumberChar(WCHAR c) {
    return (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
  }

  bool IsEmpty() const { return length <= 0; }
  WCHAR Front() const { return *text; }
  void Advance() {
    ++text;
    --length;
  }
  void SkipWhiteSpace() {
    while (length > 0 && IsWhiteSpace(*text)) Advance();
  }
  void SkipSeparators() {
    while (length > 0 && IsSeparator(*text)) Advance();
  }
  std::u16string_view View() const {
    return length > 0 ? std::u16string_view(text, static_cast<std::size_t>(length)) : std::u16string_view();
  }

  // --- Numbers ---------------------------------------------------------------

  // The number rule, shared by every reader of numbers: takes the run of
  // number characters at the front (at most 127), advancing over it, sets
  // *count to how many were taken (0 when the front is no number character,
  // giving 0) and converts them: up to 9 integer and 9 fraction digits by
  // integer accumulation, anything else (an exponent, a sign after the point,
  // a tenth integer digit) by the locale-free decimal conversion. A run of 128
  // or more characters: E_INVALIDARG. Text beyond the double range gives an
  // infinity of its sign; callers that keep the value check it.
  double ScanNumber(int* count) {
    // The common form, read inline as the run is walked: an optional minus,
    // at most nine digits, then optionally a point and at most nine digits,
    // ended by the end or by a character that ends a number. Anything else
    // is read by ScanNumberGeneral, which gives the same value for this form.
    const WCHAR* const start = text;
    const WCHAR* const end = text + (length > 0 ? length : 0);
    const WCHAR* at = start;
    const bool minus = at < end && *at == u'-';
    at += minus ? 1 : 0;
    std::uint32_t whole = 0;
    const WCHAR* const wholeStart = at;
    while (at < end && static_cast<std::uint32_t>(*at - u'0') <= 9u) whole = whole * 10 + (*at++ - u'0');
    std::uint32_t part = 0;
    std::ptrdiff_t partDigits = 0;
    bool plain = at - wholeStart <= 9;
    if (plain && at < end && *at == u'.') {
      const WCHAR* const partStart = ++at;
      while (at < end && static_cast<std::uint32_t>(*at - u'0') <= 9u) part = part * 10 + (*at++ - u'0');
      partDigits = at - partStart;
      plain = partDigits <= 9;
    }
    if (plain && at < end) {
      const WCHAR c = *at;
      plain = !(c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E');
    }
    if (!plain) return ScanNumberGeneral(count);
    const auto taken = static_cast<std::int32_t>(at - start);
    text = at;
    length -= taken;
    *count = taken;
    double value = static_cast<double>(whole);
    if (part != 0) value = static_cast<double>(part) / kScanPowersOfTen[partDigits] + value;
    return minus ? -value : value;
  }
  // Throws E_INVALIDARG unless value is finite; returns it.
  static double CheckFinite(double value) {
    if (!std::isfinite(value)) ThrowNotFinite();
    return value;
  }
  // Narrows to float; E_INVALIDARG unless the result is finite.
  static float NarrowFinite(double value);

  // Skips white space and reads one number, advancing the view. Only white
  // space left, 128 or more number characters, or a value that is not finite:
  // E_INVALIDARG. No number character at the front gives 0 and reads nothing.
  double ReadNumber();
  float ReadNumberFloat();

  // Tuples: numbers separated by white space and commas; anything after the
  // last is ignored. The text ending before the last number: E_INVALIDARG.
  SPoint ToPoint() const;
  SRect ToRect() const;
  CTransformT<double> ToMatrix() const;

  // Lists of numbers; empty or all-white text gives an empty list. An item
  // that begins with a character that is neither a number character nor a
  // separator: E_INVALIDARG.
  std::vector<double> ToNumberList() const;
  // The same in floats; null text: E_POINTER.
  static std::vector<float> ToFloatList(const WCHAR* listText, std::int32_t listLength);

  // Skips white space and reads a signed 32-bit integer, advancing the view.
  // Only white space left, 128 or more characters, or a value outside the
  // signed 32-bit range: E_INVALIDARG.
  std::int32_t ToInteger();

  // --- Words -------------------------------------------------------------------

  // Exact, case-sensitive comparison with a keyword. An empty view or a
  // keyword of length 0: E_INVALIDARG.
  bool Equals(const SKeyword& keyword) const {
    if (length <= 0 || keyword.length <= 0) ThrowEmptyComparison();
    return length == keyword.length &&
           std::memcmp(text, keyword.text, static_cast<std::size_t>(length) * sizeof(WCHAR)) == 0;
  }
  bool Differs(const SKeyword& keyword) const { return !Equals(keyword); }
  // True when the view begins with the keyword (no failure).
  bool StartsWith(const SKeyword& keyword) const;

  bool ToBoolean() const;
  ELineCap ToLineCap() const;
  ELineJoin ToLineJoin() const;
  EStyleSimulations ToStyleSimulations() const;
  EColorInterpolationMode ToColorInterpolationMode() const;
  EGradientSpreadMethod ToSpreadMethod() const;
  EBrushMappingMode ToMappingMode() const;
  ETileMode ToTileMode() const;

  // --- Glyph indices -------------------------------------------------------------

  // Reads a Glyphs element's Indices, mappings separated by ";", each
  // "[(codeUnits[:glyphs])][glyphIndex][,advance[,uOffset[,vOffset]]]", and
  // hands the records to target->SetGlyphs when at least one was read. Null
  // text or target: E_POINTER; any other syntax fault, or an integer outside
  // the signed 32-bit range: E_INVALIDARG "Error parsing glyph indices";
  // SetGlyphs' failure is thrown with its code.
  void ToGlyphIndices(IDataGlyph* target) const;

  // --- Colours -----------------------------------------------------------------

  // Pairs of hexadecimal digits after leading white space; an empty rest gives
  // no bytes. Null text: E_POINTER; any other character or an odd digit count:
  // E_INVALIDARG "Error parsing hex digit".
  static std::vector<BYTE> ToHexBytes(const WCHAR* hexText, std::int32_t hexLength);

  // Reads a colour in the "#", "sc#" or "ContextColor" form. Returns the
  // channel values as bytes (one byte a channel, or the 32-bit floats' bytes),
  // sets the six named fields of *format (its reserved word is left as it
  // was) and, for "ContextColor", hands out the profile URI as a new BSTR in
  // *profileUri (left untouched for the other forms). Null format, or null
  // profileUri for a "ContextColor" value: E_POINTER. A value of none of the
  // forms or an empty profile URI: E_INVALIDARG.
  std::vector<BYTE> ToColor(SPixelFormat* format, BSTR* profileUri) const;
  // ToColor's reading with the channel bytes left in *channels (E_POINTER when
  // null), which the "#" form fills without a block of its own. A failure
  // leaves *channels unset.
  void ReadColor(CColorChannels* channels, SPixelFormat* format, BSTR* profileUri) const;

  // --- References and names ----------------------------------------------------

  // True for "{StaticResource" followed by at least one code unit; *key then
  // views what follows the keyword and the one code unit after it, without the
  // last code unit and without leading white space (empty when nothing is left).
  bool IsStaticResource(CSubString* key) const;
  // True for a qualified name longer than "xmlns" that begins with it.
  bool IsNamespaceDeclaration() const;
  // The prefix that a namespace declaration "xmlns:prefix" declares: true and
  // *prefix replaced by what follows the first ":" from the sixth code unit
  // on; false, *prefix untouched, without a colon. Five or fewer code units:
  // E_UNEXPECTED.
  bool GetDeclaredPrefix(std::u16string* prefix) const;
  // True for exactly prefix, ":" and the keyword.
  bool EqualsPrefixedName(std::u16string_view prefix, const SKeyword& keyword) const;
  // The XPS prefix rule: with a non-empty prefix, a name longer than the
  // prefix and its colon that begins with both is the part after the colon;
  // any other name stays as written.
  CSubString WithoutPrefix(std::u16string_view prefix) const;

  // A new BSTR copy of the view; an empty view: E_INVALIDARG.
  BSTR ToBSTR() const;

 private:
  static constexpr double kScanPowersOfTen[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

  [[noreturn]] static void ThrowNotFinite();
  // An empty view or keyword in a comparison: E_INVALIDARG.
  [[noreturn]] static void ThrowEmptyComparison();
  // The number rule in full, from the front of the view, for the runs the
  // common form of ScanNumber leaves.
  double ScanNumberGeneral(int* count);
};

}  // namespace Korv
