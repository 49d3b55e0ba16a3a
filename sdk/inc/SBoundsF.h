#pragma once

#include "SBoundsT.h"
#include "SRectF.h"

namespace Korv {

// The single-precision extent.
using SBoundsF = SBoundsT<float, SRectF>;

}  // namespace Korv
