// Converts whole buffers between a caller's pixel layout and a staging layout
// the colour system takes; lives for one staging step.
#pragma once

#include <cstdint>

#include "IBitmapConverter.h"
#include "SPixelFormat.h"
#include "atl/CComPtr.h"

namespace Korv {

class CScanlineConverter {
 public:
  // Checks both layouts (byte count per data type, alpha index inside the pixel);
  // E_INVALIDARG when one is unusable.
  CScanlineConverter(const SPixelFormat* source, const SPixelFormat* destination);

  // Converts rows of pixels; the width follows from the strides, which the
  // staging side gives exactly.
  void Convert(const void* source, std::uint64_t sourceStride, std::uint64_t width, std::uint64_t rows,
               void* destination, std::uint64_t destinationStride);

  static void CheckFormat(const SPixelFormat& format);

 private:
  CComPtr<IBitmapConverter> m_converter;
  SPixelFormat m_source;
  SPixelFormat m_destination;
};

}  // namespace Korv
