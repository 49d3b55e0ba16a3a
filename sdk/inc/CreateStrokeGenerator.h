// Makes the stroke generator that turns a path node's stroke into an outline.
#pragma once

#include "IStrokeGenerator.h"

namespace Korv {

// A new generator with one reference; E_POINTER for a null out-pointer.
HRESULT CreateStrokeGenerator(IStrokeGenerator** generator);

}  // namespace Korv
