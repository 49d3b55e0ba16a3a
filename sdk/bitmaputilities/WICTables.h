// The fixed tables between WIC identifiers and the SDK's descriptors: decoder
// and encoder container formats, the 66 WIC pixel formats and their
// SPixelFormat rows, and the lookups over them.
#pragma once

#include <cstdint>

#include "SPixelFormat.h"
#include "imaging/Wic.h"

namespace Korv {

inline constexpr std::uint32_t kWICPixelFormatCount = 66;

struct SWICPixelFormatRow {
  std::uint64_t Index;
  SPixelFormat Format;
};

// Indexed by EBitmapContainerType (0 to 4).
extern const GUID EncoderContainerFormats[5];
// BMP, PNG, ICO, JPEG, TIFF, GIF, WMP.
extern const GUID DecoderContainerFormats[7];
extern const GUID WICPixelFormats[kWICPixelFormatCount];
extern const SWICPixelFormatRow WICPixelFormatTable[kWICPixelFormatCount];

// Index 0 to 6 of the container format; E_INVALIDARG when it is none of them.
std::uint32_t FindDecoderContainer(REFGUID format);
// Row 0 to 65 of the pixel format; E_INVALIDARG when it is none of them.
std::uint32_t FindWICPixelFormat(REFGUID format);
// The first row whose descriptor equals format, or 66. Does not throw.
std::uint32_t FindPixelFormatRow(const SPixelFormat& format) noexcept;

}  // namespace Korv
