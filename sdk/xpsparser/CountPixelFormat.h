// Raises the colour-format counters of a page's statistics for one colour
// value or decoded image.
#pragma once

#include "SParseStatistics.h"
#include "SPixelFormat.h"

namespace Korv {

// One counter by colour model (alpha-only and unknown models raise none), one
// by channel type (unknown types raise none) and one for straight or
// premultiplied alpha.
void CountPixelFormat(SParseStatistics& statistics, const SPixelFormat& format);

}  // namespace Korv
