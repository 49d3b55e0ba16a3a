// A colour transform from one or more source profiles to a destination profile,
// applied to whole pixel buffers.
#pragma once

#include <cstdint>

#include "SBitmapSize.h"
#include "SPixelFormat.h"
#include "com/Unknown.h"

namespace Korv {

// {A1CE9BC8-A63B-4C9D-BDA0-C3CA006AC4ED}
inline constexpr IID IID_IColorTransform = {
    0xA1CE9BC8, 0xA63B, 0x4C9D, {0xBD, 0xA0, 0xC3, 0xCA, 0x00, 0x6A, 0xC4, 0xED}};

struct IColorTransform : public IUnknown {
  // Matches size.Height rows of size.Width pixels, one row every stride bytes on
  // each side. Each buffer must hold (Height - 1) x stride + Width x pixel bytes
  // and each stride a whole row (STRSAFE_E_INSUFFICIENT_BUFFER otherwise, with
  // nothing read or written). The destination alpha is the source's, or opaque
  // when the source has none. One caller at a time.
  virtual HRESULT Transform(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                            const SPixelFormat* sourceFormat, SBitmapSize size, void* destination,
                            std::uint64_t destinationSize, std::uint64_t destinationStride,
                            const SPixelFormat* destinationFormat) = 0;
};

}  // namespace Korv
