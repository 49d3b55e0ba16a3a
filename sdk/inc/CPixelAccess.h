// A typed view of one locked pixel buffer: where pixel (x, y) lies, with every
// coordinate clamped to the image's edge. Construction refuses a missing buffer
// and one too small for the image it claims to hold.
#pragma once

#include <algorithm>
#include <cstdint>

#include "SBitmapSize.h"
#include "SPixelFormat.h"

namespace Korv {

class CPixelAccess {
 public:
  // Throws E_POINTER for null data and STRSAFE_E_INSUFFICIENT_BUFFER when the
  // buffer cannot hold stride x (height - 1) + width x pixel size bytes (any
  // overflow in that sum counts as too small).
  CPixelAccess(void* data, std::uint64_t dataSize, std::uint64_t stride, SBitmapSize size, const SPixelFormat& format);

  std::uint8_t* Data() const { return m_data; }
  std::uint64_t DataSize() const { return m_dataSize; }
  std::uint64_t Stride() const { return m_stride; }
  std::uint32_t Width() const { return m_width; }
  std::uint32_t Height() const { return m_height; }
  const SPixelFormat& Format() const { return m_format; }
  // Bytes from one pixel to the next within a row.
  std::uint64_t PixelSize() const { return m_pixelSize; }

  // First byte of pixel (x, y); a coordinate past the right or bottom edge
  // addresses the last column or row. Only meaningful for a non-empty image.
  std::uint8_t* PixelAddress(std::uint32_t x, std::uint32_t y) const {
    const std::uint64_t row = std::min<std::uint32_t>(y, m_height - 1u);
    const std::uint64_t column = std::min<std::uint32_t>(x, m_width - 1u);
    return m_data + row * m_stride + column * m_pixelSize;
  }

 private:
  std::uint8_t* m_data;
  std::uint64_t m_dataSize;
  std::uint64_t m_stride;
  std::uint32_t m_width;
  std::uint32_t m_height;
  SPixelFormat m_format;
  std::uint64_t m_pixelSize;
};

}  // namespace Korv
