/*
 * Converts text between UTF-8 and UTF-16 and offers the two Win32 conversion calls on top of that.
 * Each direction has one checked routine that works code point by code point, puts U+FFFD in place
 * of malformed input and reports whether it had to. The plain functions ignore that report, while
 * MultiByteToWideChar can turn it into an error. The Win32 calls convert into a temporary string
 * first, so the size is known before the caller's buffer is touched.
 */
#include "com/Unicode.h"

#include "com/LastError.h"
#include "com/WinError.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i. Invalid, overlong, surrogate or
// truncated sequences give U+FFFD and consume the bytes that were examined (at
// least one), never reading past the end.
char32_t DecodeUtf8(std::string_view text, std::size_t& i, bool& valid) {
  // i must lie inside text, as the caller's loop ensures. Advancing at once guarantees progress
  // even on a bad lead byte.
  const auto lead = static_cast<unsigned char>(text[i++]);
  valid = true;
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  char32_t minimum;
  if (lead == 0xC0 || lead == 0xC1) {
    valid = false;  // can only start an overlong form
    return kReplacement;
  }
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
    // The smallest code point that needs this many bytes; a smaller result is overlong. E0 80 80
    // decodes to 0, below 0x800, and is rejected at the end.
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    valid = false;
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks a sequence is not consumed, so it is decoded on its own next: E2 82 41
    // gives U+FFFD and then A.
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      valid = false;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    valid = false;
    return kReplacement;
  }
  return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which gives D83D and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The caller has already replaced lone surrogates, so none is encoded here. U+00E9 takes the
// two-byte form: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToUtf16Checked(std::string_view text, bool& allValid) {
  std::u16string out;
  // Enough for any input: four bytes give two units, and a shorter or invalid sequence gives one.
  out.reserve(text.size());
  allValid = true;
  std::size_t i = 0;
  while (i < text.size()) {
    bool valid = true;
    AppendUtf16(out, DecodeUtf8(text, i, valid));
    allValid = allValid && valid;
  }
  return out;
}

std::string Utf16ToUtf8Checked(std::u16string_view text, bool& allValid) {
  std::string out;
  out.reserve(text.size());
  allValid = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // The bounds test must come before text[i + 1] is read. A high surrogate at the very end fails
    // it and is replaced below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
      allValid = false;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  bool valid;
  return Utf8ToUtf16Checked(text, valid);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  bool valid;
  return Utf16ToUtf8Checked(text, valid);
}

// text must not be null and must end with a NUL; the NUL isn't counted.
std::size_t WideLength(const WCHAR* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The three accepted code pages are all treated as UTF-8. A result of 0 always means failure,
// because a non-empty source gives at least one unit.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength, WCHAR* target,
                        int targetLength) {
  if (source == nullptr || sourceLength == 0 || sourceLength < -1 || targetLength < 0 ||
      (targetLength > 0 && target == nullptr) ||
      (codePage != CP_ACP && codePage != CP_THREAD_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the NUL is converted and counted too, so "abc" returns 4. With an explicit length no
  // terminator is added.
  const std::size_t length = sourceLength == -1 ? std::char_traits<char>::length(source) + 1
                                                : static_cast<std::size_t>(sourceLength);
  bool valid = true;
  const std::u16string wide = Utf8ToUtf16Checked(std::string_view(source, length), valid);
  // Without the flag malformed input is no error, and the result carries U+FFFD in its place.
  if (!valid && (flags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (wide.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
  }
  const int needed = static_cast<int>(wide.size());
  // A zero target length asks only for the size, so a caller can measure, allocate and call again.
  if (targetLength == 0) return needed;
  if (targetLength < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::char_traits<char16_t>::copy(target, wide.data(), wide.size());
  return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceLength, char* target,
                        int targetLength, const char* defaultChar, BOOL* usedDefault) {
  if (source == nullptr || sourceLength == 0 || sourceLength < -1 || targetLength < 0 ||
      (targetLength > 0 && target == nullptr) ||
      (codePage != CP_ACP && codePage != CP_THREAD_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t length =
      sourceLength == -1 ? WideLength(source) + 1 : static_cast<std::size_t>(sourceLength);
  bool valid = true;
  const std::string narrow = Utf16ToUtf8Checked(std::u16string_view(source, length), valid);
  if (usedDefault != nullptr) *usedDefault = FALSE;
  // One UTF-16 unit can become three bytes, so the output may exceed an int even when sourceLength
  // fits.
  if (narrow.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
  }
  const int needed = static_cast<int>(narrow.size());
  if (targetLength == 0) return needed;
  // Nothing is written unless the whole result fits, so no code point is cut in half.
  if (targetLength < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::char_traits<char>::copy(target, narrow.data(), narrow.size());
  return needed;
}
