// The Blend and BlendMasked members of CImageBlend for float sources.
#include "CImageBlend.h"
#include "ImageBlendMembers.h"

namespace Korv {

using namespace ImageBlendKernels;

KORV_IMAGE_BLEND_MEMBERS(FloatToUInt8, float, std::uint8_t)
KORV_IMAGE_BLEND_MEMBERS(FloatToUInt16, float, std::uint16_t)
KORV_IMAGE_BLEND_MEMBERS(FloatToFloat, float, float)

}  // namespace Korv
