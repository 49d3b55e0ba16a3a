// Descriptors and small helpers shared by the bitmap tests.
#pragma once

#include <cstdint>
#include <vector>

#include "CException.h"
#include "SPixelFormat.h"

namespace Korv::Test {

using CT = EChannelType;
using AM = EAlphaMode;
using CM = EColorModel;

inline SPixelFormat Format(std::uint64_t channels, std::uint64_t bytes, CT type, AM alpha, std::uint64_t alphaIndex,
                           CM model) {
  return SPixelFormat{channels, bytes, type, alpha, alphaIndex, model};
}

inline const SPixelFormat kRGB24 = Format(3, 1, CT::UInt8, AM::None, 0, CM::RGB);
inline const SPixelFormat kBGR24 = Format(3, 1, CT::UInt8, AM::None, 0, CM::BGR);
inline const SPixelFormat kBGRA32 = Format(4, 1, CT::UInt8, AM::Straight, 3, CM::BGR);
inline const SPixelFormat kRGBA32 = Format(4, 1, CT::UInt8, AM::Straight, 3, CM::RGB);
inline const SPixelFormat kGray8 = Format(1, 1, CT::UInt8, AM::None, 0, CM::Gray);

// Every 8-bit RGB and BGR layout of one colour pixel: three channels (alpha
// index 0 and 2, which no alpha uses) and four with straight or premultiplied
// alpha at each index.
inline std::vector<SPixelFormat> EightBitColourLayouts() {
  std::vector<SPixelFormat> layouts;
  for (const CM model : {CM::RGB, CM::BGR}) {
    layouts.push_back(Format(3, 1, CT::UInt8, AM::None, 0, model));
    layouts.push_back(Format(3, 1, CT::UInt8, AM::None, 2, model));
    for (const AM alpha : {AM::Straight, AM::Premultiplied})
      for (std::uint64_t index = 0; index < 4; ++index) layouts.push_back(Format(4, 1, CT::UInt8, alpha, index, model));
  }
  return layouts;
}

// The element width of each channel type, in type order.
inline constexpr std::uint64_t kTypeWidth[6] = {1, 2, 2, 4, 2, 4};

// The HRESULT a throwing call ends with (S_OK when it returns).
template <class F>
HRESULT CatchHr(F&& call) {
  try {
    call();
  } catch (const CException& e) {
    return e.hr;
  }
  return S_OK;
}

// A buffer filled with a recognisable pattern.
inline std::vector<std::uint8_t> Canary(std::size_t size, std::uint8_t seed = 0xA5) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed ^ (i * 31u));
  return bytes;
}

}  // namespace Korv::Test
