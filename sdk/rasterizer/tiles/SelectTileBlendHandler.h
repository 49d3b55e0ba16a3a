// The choice of an image paint's blend handler from the target's and the
// source image's pixel formats and the render colour type.
#pragma once

#include <memory>

#include "CTileBlendHandler.h"
#include "ERasterColorType.h"
#include "SPixelFormat.h"

namespace Korv {

// Replaces `handler` with the member that blends `source` images into `target`
// in colours of `colorType`; throws CException on refusal. Gray colour types:
// both colour models must be gray (or alpha-only for Gray8), else E_NOTIMPL;
// colour types: the source must be RGB or BGR (E_NOTIMPL) with alpha None,
// Straight or Premultiplied (E_INVALIDARG). Once those checks pass the previous
// handler is freed, so a later refusal leaves none. The colour types take
// their target layout from the raster pixel-format rule (whose refusal code
// is thrown), so a three-channel target never gets a four-channel member
// whatever its alpha mode says; a layout of another colour type is E_NOTIMPL.
// The gray types read the target's alpha mode: None plain, Straight or
// Premultiplied with alpha, any other E_INVALIDARG. A premultiplied source gets
// the premultiplied member, any other the straight one.
void SelectTileBlendHandler(ERasterColorType colorType, const SPixelFormat& target, const SPixelFormat& source,
                            std::unique_ptr<CTileBlendHandler>& handler);

}  // namespace Korv
