// The Blend and BlendMasked members of CImageBlend for 16-bit sources.
#include "CImageBlend.h"
#include "ImageBlendMembers.h"

namespace Korv {

using namespace ImageBlendKernels;

KORV_IMAGE_BLEND_MEMBERS(UInt16ToUInt8, std::uint16_t, std::uint8_t)
KORV_IMAGE_BLEND_MEMBERS(UInt16ToUInt16, std::uint16_t, std::uint16_t)
KORV_IMAGE_BLEND_MEMBERS(UInt16ToFloat, std::uint16_t, float)

}  // namespace Korv
