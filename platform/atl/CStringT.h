// CStringT<TChar>: the ATL-shaped string over std::basic_string. CStringA
// (char, UTF-8 as the "ANSI code page") and CStringW (char16_t, UTF-16) are its
// two forms (CString.h). Strings of the other form and of the other character
// type are converted between UTF-8 and UTF-16 on assignment.
//
// Positions and counts are int, as in ATL. Mid, Left and Right clamp their
// arguments to the string; GetAt/SetAt outside it, a negative length, a null
// format or search text, Truncate or ReleaseBuffer beyond the buffer raise
// E_INVALIDARG through the failure hook. Comparisons are ordinal over code
// units (unsigned); CompareNoCase, MakeLower and MakeUpper fold ASCII letters
// only. Format and AppendFormat take printf-style formats (see AtlFormatArg.h)
// with typed arguments: CStringA, CStringW, CComBSTR and std strings may be
// passed directly.
#pragma once

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "AtlFormatArg.h"
#include "AtlThrow.h"
#include "com/OleAuto.h"
#include "com/Unicode.h"

template <class TChar>
class CStringT {
  static_assert(std::is_same_v<TChar, char> || std::is_same_v<TChar, char16_t>, "char or char16_t");

 public:
  using XCHAR = TChar;
  using PXSTR = TChar*;
  using PCXSTR = const TChar*;
  using YCHAR = std::conditional_t<std::is_same_v<TChar, char>, char16_t, char>;
  using PCYSTR = const YCHAR*;
  using StringType = std::basic_string<TChar>;
  using ViewType = std::basic_string_view<TChar>;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;
  ~CStringT() = default;

  // Null text gives the empty string.
  CStringT(PCXSTR text) {
    if (text != nullptr) m_text = text;
  }
  CStringT(PCYSTR text) {
    if (text != nullptr) m_text = Convert(std::basic_string_view<YCHAR>(text));
  }
  CStringT(PCXSTR text, int length) { SetString(text, length); }
  CStringT(PCYSTR text, int length) {
    CheckLength(text, length);
    if (length > 0) m_text = Convert(std::basic_string_view<YCHAR>(text, static_cast<std::size_t>(length)));
  }
  explicit CStringT(XCHAR ch, int repeat = 1) {
    if (repeat > 0) m_text.assign(static_cast<std::size_t>(repeat), ch);
  }
  explicit CStringT(ViewType text) : m_text(text) {}
  explicit CStringT(StringType text) : m_text(std::move(text)) {}
  CStringT(const CStringT<YCHAR>& other) : m_text(Convert(other.View())) {}

  CStringT& operator=(PCXSTR text) {
    SetString(text);
    return *this;
  }
  CStringT& operator=(PCYSTR text) {
    m_text = text == nullptr ? StringType() : Convert(std::basic_string_view<YCHAR>(text));
    return *this;
  }
  CStringT& operator=(XCHAR ch) {
    m_text.assign(1, ch);
    return *this;
  }
  CStringT& operator=(const CStringT<YCHAR>& other) {
    m_text = Convert(other.View());
    return *this;
  }

  // --- Access ---------------------------------------------------------------
  operator PCXSTR() const noexcept { return m_text.c_str(); }
  PCXSTR GetString() const noexcept { return m_text.c_str(); }
  ViewType View() const noexcept { return m_text; }
  const StringType& Str() const noexcept { return m_text; }
  int GetLength() const noexcept { return static_cast<int>(m_text.size()); }
  int GetAllocLength() const noexcept { return static_cast<int>(m_text.capacity()); }
  bool IsEmpty() const noexcept { return m_text.empty(); }
  void Empty() noexcept { m_text.clear(); }

  XCHAR GetAt(int index) const {
    CheckIndex(index);
    return m_text[static_cast<std::size_t>(index)];
  }
  void SetAt(int index, XCHAR ch) {
    CheckIndex(index);
    m_text[static_cast<std::size_t>(index)] = ch;
  }
  template <std::integral I>
  XCHAR operator[](I index) const {
    if (index < 0 || static_cast<unsigned long long>(index) >= m_text.size()) AtlThrow(E_INVALIDARG);
    return m_text[static_cast<std::size_t>(index)];
  }

  // --- Assignment and appending ----------------------------------------------
  void SetString(PCXSTR text) {
    if (text == nullptr) {
      m_text.clear();
    } else {
      m_text.assign(StringType(text));  // text may point into this string
    }
  }
  void SetString(PCXSTR text, int length) {
    CheckLength(text, length);
    m_text.assign(StringType(text, text + length));
  }
  void Append(PCXSTR text) {
    if (text != nullptr) m_text.append(StringType(text));
  }
  void Append(PCXSTR text, int length) {
    CheckLength(text, length);
    if (length > 0) m_text.append(StringType(text, text + length));
  }
  void Append(const CStringT& other) { m_text.append(StringType(other.m_text)); }
  void AppendChar(XCHAR ch) { m_text.push_back(ch); }

  CStringT& operator+=(const CStringT& other) {
    Append(other);
    return *this;
  }
  CStringT& operator+=(PCXSTR text) {
    Append(text);
    return *this;
  }
  CStringT& operator+=(PCYSTR text) {
    if (text != nullptr) m_text += Convert(std::basic_string_view<YCHAR>(text));
    return *this;
  }
  CStringT& operator+=(const CStringT<YCHAR>& other) {
    m_text += Convert(other.View());
    return *this;
  }
  CStringT& operator+=(XCHAR ch) {
    m_text.push_back(ch);
    return *this;
  }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.m_text + b.m_text); }
  friend CStringT operator+(const CStringT& a, PCXSTR b) {
    CStringT result(a);
    result.Append(b);
    return result;
  }
  friend CStringT operator+(PCXSTR a, const CStringT& b) {
    CStringT result(a);
    result.Append(b);
    return result;
  }
  friend CStringT operator+(const CStringT& a, XCHAR b) { return CStringT(a.m_text + b); }
  friend CStringT operator+(XCHAR a, const CStringT& b) { return CStringT(a + b.m_text); }

  // --- Comparison --------------------------------------------------------------
  // <0, 0 or >0 as this string orders before, equal to or after text.
  int Compare(PCXSTR text) const {
    if (text == nullptr) AtlThrow(E_INVALIDARG);
    return Order(View(), ViewType(text), false);
  }
  int CompareNoCase(PCXSTR text) const {
    if (text == nullptr) AtlThrow(E_INVALIDARG);
    return Order(View(), ViewType(text), true);
  }

  friend bool operator==(const CStringT& a, const CStringT& b) noexcept { return a.m_text == b.m_text; }
  friend bool operator==(const CStringT& a, PCXSTR b) noexcept { return b != nullptr && a.View() == ViewType(b); }
  friend bool operator==(const CStringT& a, XCHAR b) noexcept { return a.m_text.size() == 1 && a.m_text[0] == b; }
  friend std::strong_ordering operator<=>(const CStringT& a, const CStringT& b) noexcept {
    return Order(a.View(), b.View(), false) <=> 0;
  }
  friend std::strong_ordering operator<=>(const CStringT& a, PCXSTR b) noexcept {
    return Order(a.View(), b == nullptr ? ViewType() : ViewType(b), false) <=> 0;
  }

  // --- Searching ---------------------------------------------------------------
  // Index of the first ch at or after start, -1 when none (or start is outside).
  int Find(XCHAR ch, int start = 0) const noexcept {
    if (start < 0 || start >= GetLength()) return -1;
    return ToIndex(m_text.find(ch, static_cast<std::size_t>(start)));
  }
  int Find(PCXSTR text, int start = 0) const {
    if (text == nullptr) AtlThrow(E_INVALIDARG);
    if (start < 0 || start > GetLength()) return -1;
    return ToIndex(m_text.find(ViewType(text), static_cast<std::size_t>(start)));
  }
  int ReverseFind(XCHAR ch) const noexcept { return ToIndex(m_text.rfind(ch)); }
  int FindOneOf(PCXSTR chars) const {
    if (chars == nullptr) AtlThrow(E_INVALIDARG);
    return ToIndex(m_text.find_first_of(ViewType(chars)));
  }

  // --- Extraction --------------------------------------------------------------
  CStringT Mid(int first) const { return Mid(first, std::numeric_limits<int>::max()); }
  CStringT Mid(int first, int count) const {
    const int length = GetLength();
    first = std::clamp(first, 0, length);
    count = std::clamp(count, 0, length - first);
    return CStringT(m_text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
  }
  CStringT Left(int count) const { return Mid(0, count); }
  CStringT Right(int count) const {
    const int length = GetLength();
    count = std::clamp(count, 0, length);
    return CStringT(m_text.substr(static_cast<std::size_t>(length - count)));
  }
  // The leading run of characters that are (are not) in chars.
  CStringT SpanIncluding(PCXSTR chars) const {
    if (chars == nullptr) AtlThrow(E_INVALIDARG);
    return Left(ToIndexOrLength(m_text.find_first_not_of(ViewType(chars))));
  }
  CStringT SpanExcluding(PCXSTR chars) const {
    if (chars == nullptr) AtlThrow(E_INVALIDARG);
    return Left(ToIndexOrLength(m_text.find_first_of(ViewType(chars))));
  }
  // The next token at or after start, skipping leading delimiters; start moves
  // past the delimiter that ends the token, or becomes -1 (and the result is
  // empty) when no token is left.
  CStringT Tokenize(PCXSTR delimiters, int& start) const {
    if (start < 0) AtlThrow(E_INVALIDARG);
    if (start < GetLength()) {
      if (delimiters == nullptr || *delimiters == 0) {
        CStringT rest = Mid(start);
        start = GetLength();
        return rest;
      }
      const ViewType set(delimiters);
      const std::size_t begin = m_text.find_first_not_of(set, static_cast<std::size_t>(start));
      if (begin != StringType::npos) {
        const std::size_t end = std::min(m_text.find_first_of(set, begin), m_text.size());
        start = static_cast<int>(end) + 1;
        return CStringT(m_text.substr(begin, end - begin));
      }
    }
    start = -1;
    return CStringT();
  }

  // --- Changing in place ---------------------------------------------------------
  CStringT& MakeLower() noexcept {
    for (TChar& c : m_text) c = ToLowerAscii(c);
    return *this;
  }
  CStringT& MakeUpper() noexcept {
    for (TChar& c : m_text) {
      if (c >= 'a' && c <= 'z') c = static_cast<TChar>(c - ('a' - 'A'));
    }
    return *this;
  }
  CStringT& MakeReverse() noexcept {
    std::reverse(m_text.begin(), m_text.end());
    return *this;
  }
  // Returns the number of replacements.
  int Replace(XCHAR from, XCHAR to) noexcept {
    int count = 0;
    for (TChar& c : m_text) {
      if (c == from) {
        c = to;
        ++count;
      }
    }
    return count;
  }
  int Replace(PCXSTR from, PCXSTR to) {
    if (from == nullptr) AtlThrow(E_INVALIDARG);
    const ViewType pattern(from);
    if (pattern.empty()) return 0;
    const StringType replacement = to == nullptr ? StringType() : StringType(to);
    StringType result;
    int count = 0;
    std::size_t position = 0;
    for (;;) {
      const std::size_t hit = m_text.find(pattern, position);
      if (hit == StringType::npos) break;
      result.append(m_text, position, hit - position);
      result.append(replacement);
      position = hit + pattern.size();
      ++count;
    }
    if (count > 0) {
      result.append(m_text, position, StringType::npos);
      m_text = std::move(result);
    }
    return count;
  }
  // Removes every ch; returns how many went.
  int Remove(XCHAR ch) noexcept {
    const std::size_t before = m_text.size();
    m_text.erase(std::remove(m_text.begin(), m_text.end(), ch), m_text.end());
    return static_cast<int>(before - m_text.size());
  }
  // Inserts at index (clamped to the string); returns the new length.
  int Insert(int index, XCHAR ch) {
    m_text.insert(static_cast<std::size_t>(std::clamp(index, 0, GetLength())), 1, ch);
    return GetLength();
  }
  int Insert(int index, PCXSTR text) {
    if (text != nullptr) {
      m_text.insert(static_cast<std::size_t>(std::clamp(index, 0, GetLength())), StringType(text));
    }
    return GetLength();
  }
  // Deletes up to count characters from index; returns the new length.
  int Delete(int index, int count = 1) {
    const int length = GetLength();
    if (index < 0) index = 0;
    if (count > 0 && index < length) {
      m_text.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(std::min(count, length - index)));
    }
    return GetLength();
  }
  void Truncate(int length) {
    if (length < 0 || length > GetLength()) AtlThrow(E_INVALIDARG);
    m_text.resize(static_cast<std::size_t>(length));
  }

  // Whitespace is the ASCII blanks: space, tab, CR, LF, VT and FF.
  CStringT& TrimLeft() {
    m_text.erase(0, ToIndexOrLength(m_text.find_first_not_of(Blanks())));
    return *this;
  }
  CStringT& TrimRight() {
    const std::size_t last = m_text.find_last_not_of(Blanks());
    m_text.erase(last == StringType::npos ? 0 : last + 1);
    return *this;
  }
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  CStringT& TrimLeft(XCHAR ch) { return TrimLeftOf(ViewType(&ch, 1)); }
  CStringT& TrimRight(XCHAR ch) { return TrimRightOf(ViewType(&ch, 1)); }
  CStringT& Trim(XCHAR ch) { return TrimRight(ch).TrimLeft(ch); }
  CStringT& TrimLeft(PCXSTR chars) { return chars == nullptr ? *this : TrimLeftOf(ViewType(chars)); }
  CStringT& TrimRight(PCXSTR chars) { return chars == nullptr ? *this : TrimRightOf(ViewType(chars)); }
  CStringT& Trim(PCXSTR chars) { return TrimRight(chars).TrimLeft(chars); }

  // --- Formatting ----------------------------------------------------------------
  template <class... TArgs>
  void Format(PCXSTR format, const TArgs&... args) {
    StringType result;
    FormatInto(result, format, args...);
    m_text = std::move(result);
  }
  template <class... TArgs>
  void AppendFormat(PCXSTR format, const TArgs&... args) {
    StringType result(m_text);
    FormatInto(result, format, args...);
    m_text = std::move(result);
  }

  // --- Buffer access -------------------------------------------------------------
  // A writable buffer of the current length; the string stays as it is.
  PXSTR GetBuffer() { return m_text.data(); }
  // A writable buffer of at least minLength characters (new ones are NUL) with a
  // NUL after it. Call ReleaseBuffer when done writing.
  PXSTR GetBuffer(int minLength) {
    if (minLength < 0) AtlThrow(E_INVALIDARG);
    if (static_cast<std::size_t>(minLength) > m_text.size()) m_text.resize(static_cast<std::size_t>(minLength));
    return m_text.data();
  }
  PXSTR GetBufferSetLength(int length) {
    if (length < 0) AtlThrow(E_INVALIDARG);
    m_text.resize(static_cast<std::size_t>(length));
    return m_text.data();
  }
  // Ends buffer access: the length becomes newLength, or with -1 the length of
  // the NUL-terminated text in the buffer.
  void ReleaseBuffer(int newLength = -1) {
    if (newLength < 0) {
      m_text.resize(ToIndexOrLength(m_text.find(TChar(0))));
    } else {
      if (static_cast<std::size_t>(newLength) > m_text.size()) AtlThrow(E_INVALIDARG);
      m_text.resize(static_cast<std::size_t>(newLength));
    }
  }
  void ReleaseBufferSetLength(int newLength) {
    if (newLength < 0) AtlThrow(E_INVALIDARG);
    ReleaseBuffer(newLength);
  }
  void Preallocate(int length) {
    if (length < 0) AtlThrow(E_INVALIDARG);
    m_text.reserve(static_cast<std::size_t>(length));
  }
  void FreeExtra() { m_text.shrink_to_fit(); }

  // --- BSTR ------------------------------------------------------------------------
  // A new BSTR holding the text as UTF-16; E_OUTOFMEMORY when it cannot be made.
  BSTR AllocSysString() const {
    const std::u16string wide = ToWide();
    if (wide.size() > std::numeric_limits<UINT>::max() / sizeof(OLECHAR) - 8) AtlThrow(E_OUTOFMEMORY);
    BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (result == nullptr) AtlThrow(E_OUTOFMEMORY);
    return result;
  }
  // Replaces *target with a new BSTR of the text.
  BSTR SetSysString(BSTR* target) const {
    if (target == nullptr) AtlThrow(E_POINTER);
    BSTR fresh = AllocSysString();
    SysFreeString(*target);
    *target = fresh;
    return fresh;
  }

 private:
  template <class... TArgs>
  static void FormatInto(StringType& out, PCXSTR format, const TArgs&... args) {
    if constexpr (sizeof...(TArgs) == 0) {
      AtlFormatAppend<TChar>(out, format, nullptr, 0);
    } else {
      const AtlFormatArg list[] = {MakeAtlFormatArg(args)...};
      AtlFormatAppend<TChar>(out, format, list, sizeof...(TArgs));
    }
  }

  static StringType Convert(std::basic_string_view<YCHAR> text) {
    if constexpr (std::is_same_v<TChar, char>) {
      return Utf16ToUtf8(text);
    } else {
      return Utf8ToUtf16(text);
    }
  }

  std::u16string ToWide() const {
    if constexpr (std::is_same_v<TChar, char16_t>) {
      return m_text;
    } else {
      return Utf8ToUtf16(m_text);
    }
  }

  template <class TText>
  static void CheckLength(const TText* text, int length) {
    if (length < 0 || (text == nullptr && length != 0)) AtlThrow(E_INVALIDARG);
  }
  void CheckIndex(int index) const {
    if (index < 0 || index >= GetLength()) AtlThrow(E_INVALIDARG);
  }
  static int ToIndex(std::size_t position) noexcept {
    return position == StringType::npos ? -1 : static_cast<int>(position);
  }
  std::size_t ToIndexOrLength(std::size_t position) const noexcept {
    return position == StringType::npos ? m_text.size() : position;
  }
  static TChar ToLowerAscii(TChar c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<TChar>(c + ('a' - 'A')) : c;
  }
  static int Order(ViewType a, ViewType b, bool foldCase) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
      using Unit = std::make_unsigned_t<TChar>;
      Unit x = static_cast<Unit>(a[i]);
      Unit y = static_cast<Unit>(b[i]);
      if (foldCase) {
        x = static_cast<Unit>(ToLowerAscii(static_cast<TChar>(x)));
        y = static_cast<Unit>(ToLowerAscii(static_cast<TChar>(y)));
      }
      if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
  }
  static ViewType Blanks() noexcept {
    static constexpr TChar kBlanks[] = {' ', '\t', '\r', '\n', '\v', '\f'};
    return ViewType(kBlanks, 6);
  }
  CStringT& TrimLeftOf(ViewType chars) {
    m_text.erase(0, ToIndexOrLength(m_text.find_first_not_of(chars)));
    return *this;
  }
  CStringT& TrimRightOf(ViewType chars) {
    const std::size_t last = m_text.find_last_not_of(chars);
    m_text.erase(last == StringType::npos ? 0 : last + 1);
    return *this;
  }

  StringType m_text;
};

// Strings format as text of their own kind.
template <class TChar>
AtlFormatArg MakeAtlFormatArg(const CStringT<TChar>& text) noexcept {
  return MakeAtlFormatArg(text.GetString());
}

// Strings hash by their code units, so they can key unordered containers.
template <class TChar>
struct std::hash<CStringT<TChar>> {
  std::size_t operator()(const CStringT<TChar>& text) const noexcept {
    return std::hash<std::basic_string_view<TChar>>()(text.View());
  }
};
