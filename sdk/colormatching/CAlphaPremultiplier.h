// Moves the colour channels of a layout with alpha between premultiplied and
// straight form. The colour system matches colours, so a premultiplied buffer
// is divided by its alpha before matching and multiplied by its final alpha
// afterwards. Every element except the alpha one counts as a colour.
#pragma once

#include <cstdint>

#include "SPixelFormat.h"

namespace Korv {

class CAlphaPremultiplier {
 public:
  // E_INVALIDARG for a layout without alpha, with an alpha index outside the
  // pixel, or with a byte count that is not its data type's width.
  explicit CAlphaPremultiplier(const SPixelFormat& format);

  // Writes rows of straight pixels (same layout) into destination: every colour
  // divided by its pixel's alpha, rounded to nearest and clamped to the type's
  // range; alpha copied. A pixel whose alpha is zero or below (or NaN) has no
  // colour left to recover and gets colours of zero.
  void Unpremultiply(const void* source, std::uint64_t sourceStride, std::uint64_t width, std::uint64_t rows,
                     void* destination, std::uint64_t destinationStride) const;

  // Multiplies every colour by its pixel's alpha in place, rounded to nearest.
  void Premultiply(void* buffer, std::uint64_t stride, std::uint64_t width, std::uint64_t rows) const;

 private:
  SPixelFormat m_format;
};

}  // namespace Korv
