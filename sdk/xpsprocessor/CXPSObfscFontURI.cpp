/*
 * Derives the 16-byte key of an embedded font from its part name and judges from a font's first 32
 * bytes whether they are scrambled. The constructor does all the parsing and keeps the outcome,
 * which the getters only report. The two header tests are static and need no key.
 */
#include "CXPSObfscFontURI.h"

#include <cstring>

#include "CException.h"
#include "COpenTypeFontTags.h"
#include "com/Unicode.h"

namespace Korv {

namespace {

// The value of a hex digit, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

CXPSObfscFontURI::CXPSObfscFontURI(const WCHAR* partName) {
  KORV_CHECK_POINTER(partName);
  std::string text = Utf16ToUtf8(std::u16string_view(partName, WideLength(partName)));

  // The last segment, up to its first ".".
  const std::size_t slash = text.rfind('/');
  if (slash != std::string::npos) text.erase(0, slash + 1);
  const std::size_t dot = text.find('.');
  if (dot != std::string::npos) text.erase(dot);

  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    if (c == '-') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key.push_back(c);
  }
  m_keyText = std::move(key);

  bool valid = m_keyText.size() == 2 * kKeySize;
  for (char c : m_keyText) {
    // This is a range test, so characters between "9" and "a", such as ":", pass too; the loop
    // below then cuts their pair short.
    if (c < '0' || c > 'f') {
      valid = false;
      break;
    }
  }
  if (!valid) return;

  // Each pair is read up to its first character that is not a hex digit; the
  // first pair becomes the last key byte.
  for (ULONG i = 0; i < kKeySize; ++i) {
    // "4f" gives 4 * 16 + 15 = 79, "4:" stops after one digit and gives 4, and ":4" gives 0.
    int value = 0;
    for (ULONG k = 0; k < 2; ++k) {
      const int digit = HexDigit(m_keyText[2 * i + k]);
      if (digit < 0) break;
      value = value * 16 + digit;
    }
    // Characters 0 and 1 fill byte 15, characters 30 and 31 fill byte 0.
    m_key[kKeySize - 1 - i] = static_cast<BYTE>(value);
  }
  m_keyValid = true;
}

HRESULT CXPSObfscFontURI::GetKey(BYTE key[kKeySize]) const {
  if (!m_keyValid) return E_FAIL;
  if (key == nullptr) return E_POINTER;
  std::memcpy(key, m_key, kKeySize);
  return S_OK;
}

bool CXPSObfscFontURI::HasPlainHeader(const BYTE* first32) {
  if (first32 == nullptr) return false;
  static constexpr BYTE kTrueType[4] = {0x00, 0x01, 0x00, 0x00};
  if (std::memcmp(first32, kTrueType, 4) != 0 && std::memcmp(first32, "OTTO", 4) != 0) return false;
  // Table records follow the 12-byte header and take 16 bytes each, so the first two tags start at
  // 12 and 12 + 16 = 28; the second ends at byte 31, the last one the caller must supply.
  for (const int at : {12, 28}) {
    for (int k = 0; k < 4; ++k) {
      if (first32[at + k] < 0x20 || first32[at + k] > 0x7E) return false;
    }
  }
  return true;
}

bool CXPSObfscFontURI::IsObfuscated(const BYTE* first32) {
  if (first32 == nullptr) return true;
  static constexpr BYTE kTrueType[4] = {0x00, 0x01, 0x00, 0x00};
  static constexpr BYTE kVersion2[4] = {0x00, 0x02, 0x00, 0x00};
  if (std::memcmp(first32, kTrueType, 4) == 0 || std::memcmp(first32, "OTTO", 4) == 0) {
    // The tags of the first two table records.
    return !(COpenTypeFontTags::Contains(first32 + 12) && COpenTypeFontTags::Contains(first32 + 28));
  }
  // A collection has no table records at these offsets, so the version after its tag decides.
  if (std::memcmp(first32, "ttcf", 4) == 0) {
    return !(std::memcmp(first32 + 4, kTrueType, 4) == 0 || std::memcmp(first32 + 4, kVersion2, 4) == 0);
  }
  return true;
}

}  // namespace Korv
