/*
 * Chooses an image paint's blend handler in two passes over the colour type. The first checks the
 * two formats and settles the target layout; the second passes that layout, with the source's
 * premultiplied flag, to the maker for its group. The old handler is freed between the source
 * checks and the layout checks, so the step that throws decides whether the caller still has one.
 */
#include "SelectTileBlendHandler.h"

#include "CException.h"
#include "GetRasterPixelFormat.h"
#include "NewTileBlendHandler.h"

namespace Korv {

namespace {

using F = ERasterPixelFormat;

bool IsGrayOrAlpha(EColorModel model) { return model == EColorModel::Gray || model == EColorModel::AlphaOnly; }

// False for None too, so callers that accept None test for it first.
bool HasAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

// The gray layouts come from the target's alpha mode.
F GrayTarget(const SPixelFormat& target, F plain, F withAlpha) {
  if (target.AlphaMode == EAlphaMode::None) return plain;
  KORV_CHECK(HasAlpha(target.AlphaMode), E_INVALIDARG);
  return withAlpha;
}

// The colour layouts come from the rule every raster target passes, so a
// three-channel target is never taken for four channels.
F ColorTarget(const SPixelFormat& target, ERasterColorType colorType) {
  F format = F::Alpha8;
  KORV_CHECK_HR(GetRasterPixelFormat(target, &format));
  // Without this check an Rgba64 target in an Rgba8 render would get null from the Rgba8 maker and
  // fail as E_UNEXPECTED.
  KORV_CHECK(RasterColorTypeOf(format) == colorType, E_NOTIMPL);
  return format;
}

}  // namespace

void SelectTileBlendHandler(ERasterColorType colorType, const SPixelFormat& target, const SPixelFormat& source,
                            std::unique_ptr<CTileBlendHandler>& handler) {
  F format = F::Alpha8;
  switch (colorType) {
    case ERasterColorType::Gray8:
      KORV_CHECK(IsGrayOrAlpha(target.ColorModel), E_NOTIMPL);
      KORV_CHECK(IsGrayOrAlpha(source.ColorModel), E_NOTIMPL);
      handler.reset();
      // An alpha-only target skips GrayTarget, so its alpha mode is not checked.
      format = target.ColorModel == EColorModel::AlphaOnly ? F::Alpha8 : GrayTarget(target, F::Gray8, F::GrayAlpha8);
      break;
    case ERasterColorType::Gray16:
      // Alpha-only is refused here because the gray maker's one alpha-only layout is Alpha8.
      KORV_CHECK(target.ColorModel == EColorModel::Gray, E_NOTIMPL);
      KORV_CHECK(source.ColorModel == EColorModel::Gray, E_NOTIMPL);
      handler.reset();
      format = GrayTarget(target, F::Gray16, F::GrayAlpha16);
      break;
    case ERasterColorType::Rgba8:
    case ERasterColorType::Rgba16:
      KORV_CHECK(source.ColorModel == EColorModel::RGB || source.ColorModel == EColorModel::BGR, E_NOTIMPL);
      KORV_CHECK(source.AlphaMode == EAlphaMode::None || HasAlpha(source.AlphaMode), E_INVALIDARG);
      handler.reset();
      format = ColorTarget(target, colorType);
      break;
    default:
      KORV_THROW(E_INVALIDARG);
  }
  const bool premultiplied = source.AlphaMode == EAlphaMode::Premultiplied;
  switch (colorType) {
    case ERasterColorType::Gray8:
    case ERasterColorType::Gray16:
      handler = NewTileBlendHandlerGray(format, premultiplied);
      break;
    case ERasterColorType::Rgba8:
      handler = NewTileBlendHandlerRgba8(format, premultiplied);
      break;
    // Only Rgba16 gets here, as the first switch throws for unknown types.
    default:
      handler = NewTileBlendHandlerRgba16(format, premultiplied);
      break;
  }
  KORV_CHECK(handler != nullptr, E_UNEXPECTED);
}

}  // namespace Korv
