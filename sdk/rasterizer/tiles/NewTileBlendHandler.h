// Makers of the blend handler members, one per translation unit group, so the
// 25 instantiations compile in parallel. Each returns null for a format it
// does not hold.
#pragma once

#include <memory>

#include "CTileBlendHandler.h"
#include "ERasterPixelFormat.h"

namespace Korv {

std::unique_ptr<CTileBlendHandler> NewTileBlendHandlerGray(ERasterPixelFormat format, bool premultiplied);
std::unique_ptr<CTileBlendHandler> NewTileBlendHandlerRgba8(ERasterPixelFormat format, bool premultiplied);
std::unique_ptr<CTileBlendHandler> NewTileBlendHandlerRgba16(ERasterPixelFormat format, bool premultiplied);

}  // namespace Korv
