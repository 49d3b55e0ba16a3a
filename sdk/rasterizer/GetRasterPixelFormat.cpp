/*
 * Picks the raster format by channel count first, then by alpha mode, colour model and alpha
 * position, with the channel width deciding between the 8-bit and 16-bit variants. The public
 * function checks the pointer and lets the chooser fill a local, which is copied out only on
 * success.
 */
#include "GetRasterPixelFormat.h"

namespace Korv {

namespace {

using F = ERasterPixelFormat;

HRESULT Choose(const SPixelFormat& d, F* format) {
  const bool oneByte = d.BytesPerChannel == 1;
  const bool twoBytes = d.BytesPerChannel == 2;
  // Past this test a channel that is not one byte wide is two, so the cases below ask oneByte
  // alone.
  if (!oneByte && !twoBytes) return E_INVALIDARG;
  switch (d.ChannelCount) {
    case 1:
      if (oneByte) {
        // Alpha mode and colour model must agree: AlphaOnly with mode None gets E_NOTIMPL, Gray
        // with Straight E_INVALIDARG.
        if (d.AlphaMode == EAlphaMode::Straight) {
          if (d.ColorModel != EColorModel::AlphaOnly) return E_INVALIDARG;
          *format = F::Alpha8;
          return S_OK;
        }
        if (d.AlphaMode != EAlphaMode::None) return E_NOTIMPL;
        if (d.ColorModel != EColorModel::Gray) return E_NOTIMPL;
        *format = F::Gray8;
        return S_OK;
      }
      // Alpha8 has no 16-bit counterpart, so a two-byte AlphaOnly channel is refused here.
      if (d.AlphaMode != EAlphaMode::None || d.ColorModel != EColorModel::Gray) return E_NOTIMPL;
      *format = F::Gray16;
      return S_OK;
    case 2:
      // Straight and premultiplied are both taken; the context treats the data as straight.
      if (d.AlphaMode == EAlphaMode::None || d.ColorModel != EColorModel::Gray || d.AlphaIndex != 1) {
        return E_INVALIDARG;
      }
      *format = oneByte ? F::GrayAlpha8 : F::GrayAlpha16;
      return S_OK;
    case 3:
      // Alpha mode and index are not looked at.
      if (d.ColorModel == EColorModel::RGB) {
        *format = oneByte ? F::Rgb24 : F::Rgb48;
      } else if (d.ColorModel == EColorModel::BGR) {
        *format = oneByte ? F::Bgr24 : F::Bgr48;
      } else {
        return E_NOTIMPL;
      }
      return S_OK;
    case 4:
      // The order decides the error: premultiplied alpha at index 0 gives E_INVALIDARG, straight
      // alpha there E_NOTIMPL.
      if (d.AlphaMode != EAlphaMode::Straight) return E_INVALIDARG;
      if (d.AlphaIndex != 3) return E_NOTIMPL;
      if (d.ColorModel == EColorModel::RGB) {
        *format = oneByte ? F::Rgba32 : F::Rgba64;
      } else if (d.ColorModel == EColorModel::BGR) {
        *format = oneByte ? F::Bgra32 : F::Bgra64;
      } else {
        return E_NOTIMPL;
      }
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

}  // namespace

HRESULT GetRasterPixelFormat(const SPixelFormat& descriptor, ERasterPixelFormat* out) {
  if (out == nullptr) return E_POINTER;
  F format = F::Alpha8;
  const HRESULT hr = Choose(descriptor, &format);
  if (SUCCEEDED(hr)) *out = format;
  return hr;
}

}  // namespace Korv
