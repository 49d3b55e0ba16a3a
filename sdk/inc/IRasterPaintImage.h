// An image paint: a raster image repeated over paint space as tiles.
#pragma once

#include <cstdint>

#include "ETileMode.h"
#include "IRasterImage.h"
#include "IRasterPaint.h"
#include "SPixelFormat.h"
#include "SRasterRect.h"
#include "SRect.h"

namespace Korv {

// {61ADC139-3C40-4BB4-BDB3-3D0B9196ED3B}
inline constexpr IID IID_IRasterPaintImage = {
    0x61ADC139, 0x3C40, 0x4BB4, {0xBD, 0xB3, 0x3D, 0x0B, 0x91, 0x96, 0xED, 0x3B}};

struct IRasterPaintImage : public IRasterPaint {
  // Holds one reference to the image; setting the image already held changes nothing.
  virtual HRESULT SetImage(IRasterImage* image) = 0;
  // Values outside ETileMode: E_INVALIDARG, the mode unchanged.
  virtual HRESULT SetTileMode(ETileMode mode) = 0;
  // Rectangles are stored as passed.
  virtual HRESULT SetSourceRect(const SRasterRect* rect) = 0;
  virtual HRESULT SetTileRect(const SRect* rect) = 0;
  // The image with a reference added, or null with S_OK when none is set.
  virtual HRESULT GetImage(IRasterImage** image) = 0;
  virtual HRESULT GetTileMode(ETileMode* mode) = 0;
  virtual HRESULT GetSourceRect(SRasterRect* rect) = 0;
  virtual HRESULT GetTileRect(SRect* rect) = 0;
  virtual ~IRasterPaintImage() = default;
  virtual HRESULT SetColor(const void* color, std::uint64_t size, const SPixelFormat* format) = 0;
  virtual HRESULT GetColor(const void** color, std::uint64_t* size, SPixelFormat* format) = 0;
};

}  // namespace Korv
