// The data colour space of an ICC profile, as its position in the table of ICC
// colour-space signatures.
#pragma once

#include <cstdint>

namespace Korv {

enum class EColorSpace : std::int32_t {
  XYZ = 0,
  Lab = 1,
  Luv = 2,
  YCbr = 3,
  Yxy = 4,
  RGB = 5,
  Gray = 6,
  HSV = 7,
  HLS = 8,
  CMYK = 9,
  CMY = 10,
  Color2 = 11,  // 2CLR
  Color3 = 12,  // 3CLR
  Color4 = 13,
  Color5 = 14,
  Color6 = 15,
  Color7 = 16,
  Color8 = 17,
  Color9 = 18,
  Color10 = 19,  // ACLR
  Color11 = 20,
  Color12 = 21,
  Color13 = 22,
  Color14 = 23,
  Color15 = 24,  // FCLR
  Unknown = 25,  // any other signature
};

}  // namespace Korv
