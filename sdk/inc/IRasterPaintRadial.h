// A radial-gradient paint: the ellipse and the gradient origin; its stops and
// settings are on the object's IRasterPaintGradient base.
#pragma once

#include <cstdint>

#include "IRasterPaint.h"
#include "SPixelFormat.h"
#include "SPoint.h"

namespace Korv {

// {0E5821B7-2423-455B-9935-1A8B36BCE51D}
inline constexpr IID IID_IRasterPaintRadial = {
    0x0E5821B7, 0x2423, 0x455B, {0x99, 0x35, 0x1A, 0x8B, 0x36, 0xBC, 0xE5, 0x1D}};

struct IRasterPaintRadial : public IRasterPaint {
  // The radii are stored as given, zero and negative ones included.
  virtual HRESULT SetEllipse(const SPoint* center, const SPoint* gradientOrigin, double radiusX, double radiusY) = 0;
  virtual HRESULT GetEllipse(SPoint* center, SPoint* gradientOrigin, double* radiusX, double* radiusY) = 0;
  virtual ~IRasterPaintRadial() = default;
  virtual HRESULT SetColor(const void* color, std::uint64_t size, const SPixelFormat* format) = 0;
  virtual HRESULT GetColor(const void** color, std::uint64_t* size, SPixelFormat* format) = 0;
};

}  // namespace Korv
