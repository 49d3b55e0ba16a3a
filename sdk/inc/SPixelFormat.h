// The pixel-format descriptor carried by every bitmap, converter, blend and
// raster context, its three enumerations and the predefined formats.
#pragma once

#include <cstdint>

#include "com/WinError.h"
#include "com/WinTypes.h"

namespace Korv {

// Numeric type of every channel value of a pixel.
enum class EChannelType : std::int32_t {
  UInt8 = 0,      // 0..255, 1 byte
  UInt16 = 1,     // 0..65535, 2 bytes
  Half = 2,       // IEEE binary16, 2 bytes
  Float = 3,      // IEEE binary32, 4 bytes
  Fixed2_13 = 4,  // signed 16-bit, 13 fraction bits
  Fixed7_24 = 5,  // signed 32-bit, 24 fraction bits
  Unset = 6,
};

// Whether one channel is alpha and how colour relates to it.
enum class EAlphaMode : std::int32_t {
  None = 0,
  Straight = 1,
  Premultiplied = 2,
  Unset = 3,  // placeholder only; refused by bitmaps and conversions
};

// Colour space and order of the non-alpha channels.
enum class EColorModel : std::int32_t {
  RGB = 0,
  BGR = 1,
  CMYK = 2,
  Gray = 3,
  NChannel = 4,
  AlphaOnly = 5,
  Unset = 6,
};

// Index into the table of predefined descriptors.
enum class EPredefinedPixelFormat : std::int32_t {
  BGR24 = 0,
  RGB24 = 1,
  BGRA32 = 2,  // straight alpha at index 3
  BGR48 = 3,
  RGB48 = 4,
  Gray8 = 5,
  Gray16 = 6,
};

// A pixel is ChannelCount x BytesPerChannel bytes, channel 0 first; the row
// stride travels beside the descriptor. Reserved is zero in every descriptor
// made here and takes no part in comparisons.
struct SPixelFormat {
  std::uint64_t ChannelCount = 0;
  std::uint64_t BytesPerChannel = 0;
  EChannelType DataType = EChannelType::Unset;
  EAlphaMode AlphaMode = EAlphaMode::None;
  std::uint64_t AlphaIndex = 0;
  EColorModel ColorModel = EColorModel::Unset;
  std::uint32_t Reserved = 0;
};

static_assert(sizeof(SPixelFormat) == 40, "SPixelFormat must be 40 bytes");

// Equal when the six named fields are equal; AlphaIndex counts even without alpha.
inline bool operator==(const SPixelFormat& a, const SPixelFormat& b) {
  return a.ChannelCount == b.ChannelCount && a.BytesPerChannel == b.BytesPerChannel && a.DataType == b.DataType &&
         a.AlphaMode == b.AlphaMode && a.AlphaIndex == b.AlphaIndex && a.ColorModel == b.ColorModel;
}
inline bool operator!=(const SPixelFormat& a, const SPixelFormat& b) { return !(a == b); }

// Copies the predefined descriptor `id` into *out. An id outside the table gives
// E_INVALIDARG (tested first), a null output E_POINTER; nothing is written on failure.
HRESULT GetPredefinedPixelFormat(EPredefinedPixelFormat id, SPixelFormat* out);

}  // namespace Korv
