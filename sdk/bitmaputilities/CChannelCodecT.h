// One channel element carried from a source type to a destination type: decoded
// into a single-precision value and encoded again. Float to Float and Half to
// Half move the stored pattern as an integer, so that signalling-NaN payloads
// survive bit for bit; every other pair goes through the float step.
#pragma once

#include <cstdint>
#include <cstring>

#include "CChannelTraitsT.h"

namespace Korv {

template <EChannelType kSource, EChannelType kDestination>
struct CChannelCodecT {
  using SourceTraits = CChannelTraitsT<kSource>;
  using DestinationTraits = CChannelTraitsT<kDestination>;
  using SourceElement = typename SourceTraits::Element;
  using DestinationElement = typename DestinationTraits::Element;

  // The pair whose value passes unchanged as a pattern.
  static constexpr bool kMovesPattern =
      kSource == kDestination && (kSource == EChannelType::Float || kSource == EChannelType::Half);

  static DestinationElement Convert(SourceElement value) {
    if constexpr (kMovesPattern) {
      return value;
    } else {
      return DestinationTraits::Encode(SourceTraits::Decode(value));
    }
  }

  // Reads one element at `from` and writes its converted value at `to`; either
  // address may be unaligned.
  static void Copy(const std::uint8_t* from, std::uint8_t* to) {
    if constexpr (kMovesPattern) {
      std::memcpy(to, from, sizeof(SourceElement));
    } else {
      SourceElement value;
      std::memcpy(&value, from, sizeof value);
      const DestinationElement result = DestinationTraits::Encode(SourceTraits::Decode(value));
      std::memcpy(to, &result, sizeof result);
    }
  }
};

}  // namespace Korv
