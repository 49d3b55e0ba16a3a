#include "CPixelAccess.h"

#include "CException.h"

namespace Korv {

namespace {

// a x b; false when the product does not fit 64 bits.
bool Multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product) { return !__builtin_mul_overflow(a, b, &product); }

}  // namespace

CPixelAccess::CPixelAccess(void* data, std::uint64_t dataSize, std::uint64_t stride, SBitmapSize size,
                           const SPixelFormat& format)
    : m_data(static_cast<std::uint8_t*>(data)),
      m_dataSize(dataSize),
      m_stride(stride),
      m_width(size.Width),
      m_height(size.Height),
      m_format(format),
      m_pixelSize(0) {
  const bool pixelSizeFits = Multiply(format.ChannelCount, format.BytesPerChannel, m_pixelSize);
  KORV_CHECK_POINTER(data);
  // stride x (height - 1) + width x pixel size, with height - 1 taken in 32 bits
  // (so an empty image with a non-zero stride is refused). A product or sum
  // that overflows can never fit the buffer: a wrapped value must not pass.
  const std::uint64_t lastRow = static_cast<std::uint32_t>(m_height - 1u);
  std::uint64_t rowsBefore = 0;
  std::uint64_t lastRowBytes = 0;
  std::uint64_t required = 0;
  const bool fits = pixelSizeFits && Multiply(stride, lastRow, rowsBefore) &&
                    Multiply(static_cast<std::uint64_t>(m_width), m_pixelSize, lastRowBytes) &&
                    !__builtin_add_overflow(rowsBefore, lastRowBytes, &required);
  KORV_CHECK(fits && required <= dataSize, STRSAFE_E_INSUFFICIENT_BUFFER);
}

}  // namespace Korv
