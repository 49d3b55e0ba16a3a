// The alpha element of every pixel of one buffer carried into the alpha element
// of the pixel at the same place in another, converted from the source's
// channel type to the destination's by the conversion kernels' rule. Nothing
// else of either buffer is touched.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "CChannelCodecT.h"

namespace Korv {

// One side of an alpha walk: first row, stride, elements per pixel and the
// element that holds alpha.
struct SAlphaWalkSide {
  std::uint64_t Stride = 0;
  std::uint64_t Channels = 0;
  std::uint64_t AlphaIndex = 0;
};

template <EChannelType kSource, EChannelType kDestination>
class CAlphaCopyT {
 public:
  using Codec = CChannelCodecT<kSource, kDestination>;

  static void Run(const std::uint8_t* source, const SAlphaWalkSide& from, std::uint8_t* destination,
                  const SAlphaWalkSide& to, std::uint64_t width, std::uint64_t rows) {
    constexpr std::uint64_t kSourceWidth = sizeof(typename Codec::SourceElement);
    constexpr std::uint64_t kDestinationWidth = sizeof(typename Codec::DestinationElement);
    const std::uint64_t sourcePixel = from.Channels * kSourceWidth;
    const std::uint64_t destinationPixel = to.Channels * kDestinationWidth;
    const std::uint64_t sourceOffset = from.AlphaIndex * kSourceWidth;
    const std::uint64_t destinationOffset = to.AlphaIndex * kDestinationWidth;
    for (std::uint64_t row = 0; row < rows; ++row) {
      const std::uint8_t* s = source + row * from.Stride + sourceOffset;
      std::uint8_t* d = destination + row * to.Stride + destinationOffset;
      for (std::uint64_t x = 0; x < width; ++x, s += sourcePixel, d += destinationPixel) Codec::Copy(s, d);
    }
  }
};

using AlphaCopyFunction = void (*)(const std::uint8_t*, const SAlphaWalkSide&, std::uint8_t*, const SAlphaWalkSide&,
                                   std::uint64_t, std::uint64_t);

namespace Detail {
template <std::size_t... kIndex>
constexpr auto MakeAlphaCopyTable(std::index_sequence<kIndex...>) {
  return std::array<AlphaCopyFunction, sizeof...(kIndex)>{
      &CAlphaCopyT<static_cast<EChannelType>(kIndex / 6), static_cast<EChannelType>(kIndex % 6)>::Run...};
}
}  // namespace Detail

// The copy of a pair of channel types, or null for a type outside 0..5.
inline AlphaCopyFunction GetAlphaCopy(EChannelType source, EChannelType destination) {
  static constexpr auto kTable = Detail::MakeAlphaCopyTable(std::make_index_sequence<36>());
  const auto s = static_cast<std::uint32_t>(source);
  const auto d = static_cast<std::uint32_t>(destination);
  if (s >= 6 || d >= 6) return nullptr;
  return kTable[s * 6 + d];
}

// The code of one float value in a channel type, by the shared encoders, written
// at `out` (up to 4 bytes). Returns the element width; 0 for an unknown type.
inline std::uint64_t EncodeChannelValue(EChannelType type, float value, std::uint8_t* out) {
  auto put = [out](auto code) {
    std::memcpy(out, &code, sizeof code);
    return static_cast<std::uint64_t>(sizeof code);
  };
  switch (type) {
    case EChannelType::UInt8: return put(CChannelTraitsT<EChannelType::UInt8>::Encode(value));
    case EChannelType::UInt16: return put(CChannelTraitsT<EChannelType::UInt16>::Encode(value));
    case EChannelType::Half: return put(CChannelTraitsT<EChannelType::Half>::Encode(value));
    case EChannelType::Float: return put(CChannelTraitsT<EChannelType::Float>::Encode(value));
    case EChannelType::Fixed2_13: return put(CChannelTraitsT<EChannelType::Fixed2_13>::Encode(value));
    case EChannelType::Fixed7_24: return put(CChannelTraitsT<EChannelType::Fixed7_24>::Encode(value));
    default: return 0;
  }
}

}  // namespace Korv
