// ICC profiles made by Little CMS for the colour tests, as complete files in memory.
#pragma once

#include <cstdint>
#include <vector>

namespace TestProfiles {

using Bytes = std::vector<std::uint8_t>;

Bytes SRgb();
// sRGB with a private tag of filler bytes that takes the file past 64 KB, so it
// cannot travel in one JPEG marker.
Bytes SRgbPadded();
// D65, the sRGB primaries, gamma 1.0.
Bytes LinearRgb();
// Wide primaries (D50 white), gamma 2.2: mixes channels against sRGB.
Bytes WideRgb();
// D50 gray, gamma 2.2.
Bytes Gray();
// The lcms Lab identity profile (abstract class, Lab data space).
Bytes Lab();
// A small output-class CMYK profile whose tables are CLUT stages.
Bytes Cmyk();
// An input-class 6CLR profile whose table is a CLUT stage.
Bytes SixColor();
// A copy of profile with the four bytes of the data colour space replaced.
Bytes WithColorSpace(const Bytes& profile, const char signature[4]);

}  // namespace TestProfiles
