// Decoding and encoding of one channel element per channel type. Every element
// passes between two types as one single-precision value: decoded from the
// source type, encoded into the destination type. The encoders test NaN,
// infinities and out-of-range values before any float-to-integer conversion.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "SPixelFormat.h"

namespace Korv {

inline std::uint32_t FloatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float FloatFromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// x > 1 gives the full scale, x < 0 and NaN give 0, otherwise the single-precision
// product x * scale truncated toward zero.
template <class TElement, std::uint32_t kScale>
inline TElement EncodeUnsignedNormalized(float x) {
  if (x > 1.0f) return static_cast<TElement>(kScale);
  if (!(x >= 0.0f)) return 0;
  return static_cast<TElement>(static_cast<std::uint32_t>(x * static_cast<float>(kScale)));
}

// binary16 encoding by truncation of the fraction. Magnitudes from 2^-14 below
// 2^16 keep their exponent and the top ten fraction bits; smaller magnitudes
// become the truncated subnormal |x| * 2^24 (a signed zero below 2^-24); finite
// magnitudes of 2^16 and more give the largest finite value. Infinities and NaN
// keep their sign and the top ten fraction bits.
inline std::uint16_t EncodeHalf(float x) {
  const std::uint32_t bits = FloatBits(x);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  if (exponent == 0xFFu) return static_cast<std::uint16_t>(sign | 0x7C00u | (fraction >> 13));
  if (exponent >= 127u + 16u) return static_cast<std::uint16_t>(sign | 0x7BFFu);
  if (exponent >= 113u) return static_cast<std::uint16_t>(sign | ((exponent - 112u) << 10) | (fraction >> 13));
  // Below 2^-14: |x| * 2^24 < 1024 is exact and safely converted.
  const float scaled = std::fabs(x) * 16777216.0f;
  return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(scaled));
}

// The exact value of a binary16 pattern.
inline float DecodeHalf(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1Fu;
  const std::uint32_t fraction = half & 0x3FFu;
  if (exponent == 0) {
    const float magnitude = static_cast<float>(fraction) * (1.0f / 16777216.0f);
    return sign != 0 ? -magnitude : magnitude;
  }
  if (exponent == 0x1Fu) return FloatFromBits(sign | 0x7F800000u | (fraction << 13));
  return FloatFromBits(sign | ((exponent + 112u) << 23) | (fraction << 13));
}

// Signed fixed point: x widened to double, clamped to [-bound, bound], scaled
// exactly and truncated toward zero, then saturated to the element's range.
// NaN gives nanResult.
template <class TElement, int kFractionBits>
inline TElement EncodeFixed(float x, TElement nanResult) {
  constexpr double kFactor = static_cast<double>(std::int64_t{1} << kFractionBits);
  constexpr double kBound = static_cast<double>(std::int64_t{1} << (sizeof(TElement) * 8 - 1 - kFractionBits));
  constexpr std::int64_t kMax = (std::int64_t{1} << (sizeof(TElement) * 8 - 1)) - 1;
  constexpr std::int64_t kMin = -(std::int64_t{1} << (sizeof(TElement) * 8 - 1));
  if (std::isnan(x)) return nanResult;
  double value = static_cast<double>(x);
  if (value > kBound) value = kBound;
  if (value < -kBound) value = -kBound;
  // A float's 24-bit significand times a power of two is exact in double.
  std::int64_t scaled = static_cast<std::int64_t>(std::trunc(value * kFactor));
  if (scaled > kMax) scaled = kMax;
  if (scaled < kMin) scaled = kMin;
  return static_cast<TElement>(scaled);
}

template <EChannelType kType>
struct CChannelTraitsT;

template <>
struct CChannelTraitsT<EChannelType::UInt8> {
  using Element = std::uint8_t;
  static float Decode(Element v) { return static_cast<float>(v) / 255.0f; }
  static Element Encode(float x) { return EncodeUnsignedNormalized<Element, 255u>(x); }
};

template <>
struct CChannelTraitsT<EChannelType::UInt16> {
  using Element = std::uint16_t;
  static float Decode(Element v) { return static_cast<float>(v) / 65535.0f; }
  static Element Encode(float x) { return EncodeUnsignedNormalized<Element, 65535u>(x); }
};

template <>
struct CChannelTraitsT<EChannelType::Half> {
  using Element = std::uint16_t;
  static float Decode(Element v) { return DecodeHalf(v); }
  static Element Encode(float x) { return EncodeHalf(x); }
};

template <>
struct CChannelTraitsT<EChannelType::Float> {
  using Element = float;
  static float Decode(Element v) { return v; }
  static Element Encode(float x) { return x; }
};

template <>
struct CChannelTraitsT<EChannelType::Fixed2_13> {
  using Element = std::int16_t;
  static float Decode(Element v) { return static_cast<float>(v) / 8192.0f; }
  static Element Encode(float x) { return EncodeFixed<Element, 13>(x, 0); }
};

template <>
struct CChannelTraitsT<EChannelType::Fixed7_24> {
  using Element = std::int32_t;
  static float Decode(Element v) { return static_cast<float>(static_cast<double>(v) / 16777216.0); }
  static Element Encode(float x) { return EncodeFixed<Element, 24>(x, INT32_MIN); }
};

// The element width of a channel type in bytes; 0 for Unset and unknown values.
inline std::uint64_t ChannelTypeWidth(EChannelType type) {
  switch (type) {
    case EChannelType::UInt8: return 1;
    case EChannelType::UInt16: return 2;
    case EChannelType::Half: return 2;
    case EChannelType::Float: return 4;
    case EChannelType::Fixed2_13: return 2;
    case EChannelType::Fixed7_24: return 4;
    default: return 0;
  }
}

// Whether the descriptor's BytesPerChannel is the element width of its channel
// type, so that every element read at that width stays inside its pixel.
inline bool HasChannelTypeWidth(const SPixelFormat& format) {
  const std::uint64_t width = ChannelTypeWidth(format.DataType);
  return width != 0 && format.BytesPerChannel == width;
}

}  // namespace Korv
