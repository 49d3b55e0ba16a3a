// The geometry of a caller's pixel buffer as the alpha and sRGB operations walk
// it: pixel size, whole pixels per row (stride / pixel size) and rows
// ((size + pixel size - 1) / stride). Measuring refuses what would be divided by
// zero or addressed outside the buffer.
#pragma once

#include <cstdint>

#include "CChannelTraitsT.h"
#include "CException.h"
#include "SPixelFormat.h"

namespace Korv {

struct SBufferLayout {
  std::uint64_t PixelBytes = 0;
  std::uint64_t Width = 0;
  std::uint64_t Rows = 0;
};

// The layout of a buffer whose descriptor has passed CheckPixelFormat. Elements
// are addressed by their type's own width, so a BytesPerChannel of another width
// is refused, and so is a stride of 0 (E_INVALIDARG each).
inline SBufferLayout MeasureBuffer(std::uint64_t size, std::uint64_t stride, const SPixelFormat& format) {
  KORV_CHECK(format.BytesPerChannel == ChannelTypeWidth(format.DataType), E_INVALIDARG);
  KORV_CHECK(stride != 0, E_INVALIDARG);
  SBufferLayout layout;
  // At most 9 channels of at most 4 bytes: no overflow.
  layout.PixelBytes = format.ChannelCount * format.BytesPerChannel;
  layout.Width = stride / layout.PixelBytes;
  // (size + pixel - 1) / stride, the sum taken wide enough not to overflow.
  const unsigned __int128 total = static_cast<unsigned __int128>(size) + (layout.PixelBytes - 1);
  layout.Rows = static_cast<std::uint64_t>(total / stride);
  return layout;
}

// Every pixel that the walk touches lies inside the buffer: with R >= 1 rows and
// W >= 1 pixels per row, (R - 1) x stride + W x pixel <= size. Otherwise
// STRSAFE_E_INSUFFICIENT_BUFFER.
inline void CheckBufferExtent(const SBufferLayout& layout, std::uint64_t stride, std::uint64_t size) {
  if (layout.Rows == 0 || layout.Width == 0) return;
  std::uint64_t start = 0, row = 0, end = 0;
  const bool fits = !__builtin_mul_overflow(layout.Rows - 1, stride, &start) &&
                    !__builtin_mul_overflow(layout.Width, layout.PixelBytes, &row) &&
                    !__builtin_add_overflow(start, row, &end) && end <= size;
  KORV_CHECK(fits, STRSAFE_E_INSUFFICIENT_BUFFER);
}

}  // namespace Korv
