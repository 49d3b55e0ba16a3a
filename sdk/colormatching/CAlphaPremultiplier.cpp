/*
 * Multiplies colour channels by their pixel's alpha, or divides them by it, for six channel types.
 * The public methods pick the direction, Dispatch picks the arithmetic from the format's data
 * type, and Walk applies it pixel by pixel. Unpremultiply can write to a second buffer, while
 * Premultiply works in place. Alpha itself is never altered, but integer rounding and zero alpha
 * mean that one operation does not always undo the other.
 */
#include "CAlphaPremultiplier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "CException.h"
#include "CScanlineConverter.h"

namespace Korv {

namespace {

// Unsigned normalised channels: full scale is opaque.
template <typename T, std::uint64_t Full>
struct SUnsignedOps {
  using Element = T;
  // Adding half of full scale rounds to nearest: colour 200 with alpha 128 gives (25600 + 127) /
  // 255 = 100. The 64-bit product leaves ample room for 16-bit channels.
  static T Multiply(T colour, T alpha) { return T((std::uint64_t(colour) * alpha + Full / 2) / Full); }
  static T Divide(T colour, T alpha) {
    if (alpha == 0) return 0;
    // Colour 100 with alpha 128 gives (25500 + 64) / 128 = 199. A colour above its alpha would
    // exceed full scale, so 200 with alpha 100 computes 510 and is limited to 255.
    return T(std::min<std::uint64_t>(Full, (std::uint64_t(colour) * Full + alpha / 2) / alpha));
  }
};

// Signed fixed point with Shift fraction bits; alpha 1.0 is 1 << Shift.
template <typename T, int Shift>
struct SFixedOps {
  using Element = T;
  static T Clamp(double value) {
    // Clamped in double before the conversion, so no value is out of range.
    constexpr double low = double(std::numeric_limits<T>::min());
    constexpr double high = double(std::numeric_limits<T>::max());
    return T(std::nearbyint(std::clamp(value, low, high)));
  }
  static T Multiply(T colour, T alpha) { return Clamp(double(colour) * double(alpha) / double(1 << Shift)); }
  // Zero or negative alpha yields 0, which also avoids dividing by zero. With 13 fraction bits,
  // colour 16384 over alpha 4096 computes 32768, which Clamp limits to 32767.
  static T Divide(T colour, T alpha) {
    if (alpha <= 0) return 0;
    return Clamp(double(colour) * double(1 << Shift) / double(alpha));
  }
};

struct SFloatOps {
  using Element = float;
  static float Multiply(float colour, float alpha) { return colour * alpha; }
  // The comparison is also false for a NaN alpha, so that gives 0 too. Results above 1.0 are kept,
  // not clamped.
  static float Divide(float colour, float alpha) { return alpha > 0.0f ? colour / alpha : 0.0f; }
};

struct SHalfOps {
  using Element = _Float16;
  static _Float16 Multiply(_Float16 colour, _Float16 alpha) { return _Float16(float(colour) * float(alpha)); }
  static _Float16 Divide(_Float16 colour, _Float16 alpha) {
    return float(alpha) > 0.0f ? _Float16(float(colour) / float(alpha)) : _Float16(0.0f);
  }
};

// Copying bytes avoids any alignment requirement on the buffer or its strides.
template <typename Ops>
typename Ops::Element Load(const std::uint8_t* at) {
  typename Ops::Element value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename Ops>
void Store(std::uint8_t* at, typename Ops::Element value) {
  std::memcpy(at, &value, sizeof value);
}

// Reads pixels from one buffer and writes them, alpha included, into another
// (which may be the same memory with the same stride).
template <typename Ops, bool Divide>
void Walk(const SPixelFormat& format, const std::uint8_t* source, std::uint64_t sourceStride, std::uint64_t width,
          std::uint64_t rows, std::uint8_t* destination, std::uint64_t destinationStride) {
  constexpr std::uint64_t size = sizeof(typename Ops::Element);
  const std::uint64_t channels = format.ChannelCount;
  const std::uint64_t alphaIndex = format.AlphaIndex;
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint8_t* in = source + r * sourceStride;
    std::uint8_t* out = destination + r * destinationStride;
    for (std::uint64_t k = 0; k < width; ++k, in += channels * size, out += channels * size) {
      const auto alpha = Load<Ops>(in + alphaIndex * size);
      for (std::uint64_t c = 0; c < channels; ++c) {
        if (c == alphaIndex) continue;
        const auto colour = Load<Ops>(in + c * size);
        // Each element is read before the same position is written, which is what makes running in
        // place work.
        Store<Ops>(out + c * size, Divide ? Ops::Divide(colour, alpha) : Ops::Multiply(colour, alpha));
      }
      // In place, the alpha is already where it belongs, so the store is skipped.
      if (out != in) Store<Ops>(out + alphaIndex * size, alpha);
    }
  }
}

// The data type alone fixes the element width used for stepping; BytesPerChannel is not consulted
// here. An unlisted type throws before any pixel is touched.
template <bool Divide>
void Dispatch(const SPixelFormat& format, const std::uint8_t* source, std::uint64_t sourceStride,
              std::uint64_t width, std::uint64_t rows, std::uint8_t* destination, std::uint64_t destinationStride) {
  switch (format.DataType) {
    case EChannelType::UInt8:
      Walk<SUnsignedOps<std::uint8_t, 255>, Divide>(format, source, sourceStride, width, rows, destination,
                                                     destinationStride);
      break;
    case EChannelType::UInt16:
      Walk<SUnsignedOps<std::uint16_t, 65535>, Divide>(format, source, sourceStride, width, rows, destination,
                                                        destinationStride);
      break;
    case EChannelType::Half:
      Walk<SHalfOps, Divide>(format, source, sourceStride, width, rows, destination, destinationStride);
      break;
    case EChannelType::Float:
      Walk<SFloatOps, Divide>(format, source, sourceStride, width, rows, destination, destinationStride);
      break;
    case EChannelType::Fixed2_13:
      Walk<SFixedOps<std::int16_t, 13>, Divide>(format, source, sourceStride, width, rows, destination,
                                                 destinationStride);
      break;
    case EChannelType::Fixed7_24:
      Walk<SFixedOps<std::int32_t, 24>, Divide>(format, source, sourceStride, width, rows, destination,
                                                 destinationStride);
      break;
    default: KORV_THROW(E_INVALIDARG);
  }
}

}  // namespace

// Either alpha mode is accepted because the mode does not choose the direction; the method called
// does. Without alpha, AlphaIndex would not identify a channel to scale by.
CAlphaPremultiplier::CAlphaPremultiplier(const SPixelFormat& format) : m_format(format) {
  CScanlineConverter::CheckFormat(m_format);
  KORV_CHECK(m_format.AlphaMode == EAlphaMode::Straight || m_format.AlphaMode == EAlphaMode::Premultiplied,
             E_INVALIDARG);
}

void CAlphaPremultiplier::Unpremultiply(const void* source, std::uint64_t sourceStride, std::uint64_t width,
                                        std::uint64_t rows, void* destination,
                                        std::uint64_t destinationStride) const {
  Dispatch<true>(m_format, static_cast<const std::uint8_t*>(source), sourceStride, width, rows,
                 static_cast<std::uint8_t*>(destination), destinationStride);
}

// Source and destination are the same memory with the same stride, as Walk requires for
// overlapping buffers.
void CAlphaPremultiplier::Premultiply(void* buffer, std::uint64_t stride, std::uint64_t width,
                                      std::uint64_t rows) const {
  Dispatch<false>(m_format, static_cast<const std::uint8_t*>(buffer), stride, width, rows,
                  static_cast<std::uint8_t*>(buffer), stride);
}

}  // namespace Korv
