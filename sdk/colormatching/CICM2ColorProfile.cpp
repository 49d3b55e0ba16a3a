/*
 * Opens an ICC profile from memory through the colour system, keeps its handle and header, and
 * answers colour-space queries by looking the header's signature up in a table.
 */
#include "CICM2ColorProfile.h"

#include "CException.h"
#include "com/LastError.h"

namespace Korv {

namespace {

// Packs the characters with the first one in the highest byte: "RGB " gives 0x52474220.
constexpr DWORD Signature(const char (&text)[5]) {
  return (DWORD(std::uint8_t(text[0])) << 24) | (DWORD(std::uint8_t(text[1])) << 16) |
         (DWORD(std::uint8_t(text[2])) << 8) | DWORD(std::uint8_t(text[3]));
}

// The position is the result: ColorSpaceOf casts the index to EColorSpace, so "RGB " at index 5
// becomes the enumerator of value 5, and the order must follow the enum.
constexpr DWORD kColorSpaces[] = {
    Signature("XYZ "), Signature("Lab "), Signature("Luv "), Signature("YCbr"), Signature("Yxy "),
    Signature("RGB "), Signature("GRAY"), Signature("HSV "), Signature("HLS "), Signature("CMYK"),
    Signature("CMY "), Signature("2CLR"), Signature("3CLR"), Signature("4CLR"), Signature("5CLR"),
    Signature("6CLR"), Signature("7CLR"), Signature("8CLR"), Signature("9CLR"), Signature("ACLR"),
    Signature("BCLR"), Signature("CCLR"), Signature("DCLR"), Signature("ECLR"), Signature("FCLR"),
};
static_assert(sizeof(kColorSpaces) / sizeof(kColorSpaces[0]) == 25);

}  // namespace

CICM2ColorProfile::CICM2ColorProfile(const void* bytes, std::uint64_t size) {
  KORV_CHECK_POINTER(bytes);
  // The colour system takes a 32-bit size.
  KORV_CHECK(size <= 0xFFFFFFFFull, STRSAFE_E_INSUFFICIENT_BUFFER);
  PROFILE record{PROFILE_MEMBUFFER, const_cast<void*>(bytes), DWORD(size)};
  m_handle = OpenColorProfileW(&record, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (m_handle == nullptr) KORV_THROW(HResultFromLastError());
  if (!GetColorProfileHeader(m_handle, &m_header)) {
    // The error is saved before the close, which may overwrite it. The handle is closed here
    // because no destructor runs for an object whose constructor throws.
    const HRESULT hr = HResultFromLastError();
    CloseColorProfile(m_handle);
    m_handle = nullptr;
    KORV_THROW(hr);
  }
}

CICM2ColorProfile::~CICM2ColorProfile() {
  if (m_handle != nullptr) CloseColorProfile(m_handle);
}

EColorSpace CICM2ColorProfile::ColorSpaceOf(DWORD signature) {
  for (std::int32_t i = 0; i < 25; ++i) {
    if (kColorSpaces[i] == signature) return EColorSpace(i);
  }
  return EColorSpace::Unknown;
}

EColorSpace CICM2ColorProfile::GetColorSpace() { return ColorSpaceOf(m_header.phDataColorSpace); }

}  // namespace Korv
