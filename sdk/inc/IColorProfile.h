// An opened ICC profile: its colour-system handle and its data colour space.
#pragma once

#include "EColorSpace.h"
#include "com/Unknown.h"
#include "icm/Icm.h"

namespace Korv {

// {F8768750-21D8-4B0E-88A5-38A708545778}
inline constexpr IID IID_IColorProfile = {
    0xF8768750, 0x21D8, 0x4B0E, {0x88, 0xA5, 0x38, 0xA7, 0x08, 0x54, 0x57, 0x78}};

struct IColorProfile : public IUnknown {
  // The handle lives as long as the profile object.
  virtual HPROFILE GetHandle() = 0;
  virtual EColorSpace GetColorSpace() = 0;
};

}  // namespace Korv
