#pragma once

#include "SBoundsT.h"
#include "SRect.h"

namespace Korv {

// The double-precision extent.
using SBounds = SBoundsT<double, SRect>;

}  // namespace Korv
