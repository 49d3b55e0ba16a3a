// Makes the raster context of one raster pixel format; each is defined in the
// translation unit that instantiates that context.
#pragma once

#include "ERasterPixelFormat.h"
#include "IRasterContext.h"
#include "SPixelFormat.h"

namespace Korv {

// The new context with one reference; throws CException or std::bad_alloc.
template <ERasterPixelFormat TFormat>
IRasterContext* NewRasterContext(const SPixelFormat* format);

}  // namespace Korv
