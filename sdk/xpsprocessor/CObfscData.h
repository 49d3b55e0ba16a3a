// The 32 bytes of a font that obfuscation combines with a 16-byte key, and
// the combination: each run of 16 bytes is XORed with the key byte by byte.
// The combination is its own inverse.
#pragma once

#include "com/WinTypes.h"

namespace Korv {

class CObfscData {
 public:
  static constexpr ULONG kDataSize = 32;
  static constexpr ULONG kKeySize = 16;

  // Throws E_POINTER for a null data or key, E_INVALIDARG for sizes other than
  // 32 and 16. The object refers to both; it copies nothing.
  CObfscData(BYTE* data, ULONG dataSize, const BYTE* key, ULONG keySize);

  // data[i] ^= key[i % 16] for i = 0..31.
  void Combine();

 private:
  BYTE* m_data;
  ULONG m_dataSize;
  const BYTE* m_key;
  ULONG m_keySize;
};

}  // namespace Korv
