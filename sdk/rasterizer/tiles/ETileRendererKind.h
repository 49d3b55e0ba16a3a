// The four renderer stacks of image paints: by whether the raster context has
// an enabled clip mask and a blender plug-in.
#pragma once

#include <cstdint>

namespace Korv {

enum class ETileRendererKind : std::int32_t {
  Plain = 0,       // neither
  Mask = 1,        // the clip mask only
  Plugin = 2,      // a plug-in only
  MaskPlugin = 3,  // both
};

}  // namespace Korv
