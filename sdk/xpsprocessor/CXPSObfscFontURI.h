// The de-obfuscation key of an embedded font, derived from its part name: the
// last segment up to its first ".", without dashes and in small letters, must be
// 32 characters from "0" to "f"; its hex pairs, last pair first, are the key.
// Also the test whether the first bytes of a font are those of a plain font.
#pragma once

#include <string>

#include "com/WinTypes.h"

namespace Korv {

class CXPSObfscFontURI {
 public:
  static constexpr ULONG kKeySize = 16;
  // The bytes of a font that the obfuscation changes.
  static constexpr ULONG kObfuscatedSize = 32;

  // Throws E_POINTER for a null name. A name that gives no key still
  // constructs, with HasValidKey false.
  explicit CXPSObfscFontURI(const WCHAR* partName);

  bool HasValidKey() const { return m_keyValid; }
  // The key text derived from the name (whatever its validity).
  const std::string& GetKeyText() const { return m_keyText; }
  // E_FAIL when the key is not valid, E_POINTER for a null out.
  HRESULT GetKey(BYTE key[kKeySize]) const;

  // False when the first 32 bytes of a font look like a plain font (TrueType or
  // "OTTO" with two known table tags, or a collection of version 1.0 or 2.0);
  // true otherwise, and for null.
  static bool IsObfuscated(const BYTE* first32);
  // True when the first 32 bytes are a plain font's header whatever its
  // tables: the version 00 01 00 00 or "OTTO", and two table records whose
  // tags are four printable characters. IsObfuscated names only 37 tags, so
  // a plain font whose first table is another one (fonts made with FontForge
  // start with "FFTM") passes this test and fails that one. Scrambled bytes
  // pass it only by a chance of about one in 2^44.
  static bool HasPlainHeader(const BYTE* first32);

 private:
  std::string m_keyText;
  bool m_keyValid = false;
  BYTE m_key[kKeySize] = {};
};

}  // namespace Korv
