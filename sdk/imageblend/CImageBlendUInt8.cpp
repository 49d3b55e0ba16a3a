// The Blend and BlendMasked members of CImageBlend for 8-bit sources.
#include "CImageBlend.h"
#include "ImageBlendMembers.h"

namespace Korv {

using namespace ImageBlendKernels;

KORV_IMAGE_BLEND_MEMBERS(UInt8ToUInt8, std::uint8_t, std::uint8_t)
KORV_IMAGE_BLEND_MEMBERS(UInt8ToUInt16, std::uint8_t, std::uint16_t)
KORV_IMAGE_BLEND_MEMBERS(UInt8ToFloat, std::uint8_t, float)

}  // namespace Korv
