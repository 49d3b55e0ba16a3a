/*
 * Builds random GUIDs from a per-thread generator and prints GUIDs as text.
 */
#include "com/Guid.h"

#include <cstdio>
#include <random>

#include "com/LastError.h"
#include "com/WinError.h"

HRESULT CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return E_INVALIDARG;
  // One engine per thread, seeded on that thread's first call, so concurrent callers share no
  // state and need no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  const std::uint64_t high = engine();
  const std::uint64_t low = engine();
  std::uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(high >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(low >> (8 * i));
  }
  // Shifts join the bytes high byte first, so 12 34 56 78 gives Data1 0x12345678 whatever the
  // machine's byte order.
  guid->Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  guid->Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 (random) in the top nibble of Data3, RFC 4122 variant in Data4[0].
  guid->Data3 = static_cast<std::uint16_t>(((bytes[6] << 8 | bytes[7]) & 0x0FFF) | 0x4000);
  guid->Data4[0] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  for (int i = 1; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  return S_OK;
}

// 32 digits, four hyphens and two braces make 38 characters, so with the NUL the text fills out
// exactly.
void GuidToString(REFGUID g, char out[39]) {
  std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}
