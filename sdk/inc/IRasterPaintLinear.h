// A linear-gradient paint: the gradient vector; its stops and settings are on
// the object's IRasterPaintGradient base.
#pragma once

#include <cstdint>

#include "IRasterPaint.h"
#include "SPixelFormat.h"
#include "SPoint.h"

namespace Korv {

// {99D4F06A-BA2C-4638-8E45-4D016A048981}
inline constexpr IID IID_IRasterPaintLinear = {
    0x99D4F06A, 0xBA2C, 0x4638, {0x8E, 0x45, 0x4D, 0x01, 0x6A, 0x04, 0x89, 0x81}};

struct IRasterPaintLinear : public IRasterPaint {
  virtual HRESULT SetPoints(const SPoint* start, const SPoint* end) = 0;
  virtual HRESULT GetPoints(SPoint* start, SPoint* end) = 0;
  virtual ~IRasterPaintLinear() = default;
  virtual HRESULT SetColor(const void* color, std::uint64_t size, const SPixelFormat* format) = 0;
  virtual HRESULT GetColor(const void** color, std::uint64_t* size, SPixelFormat* format) = 0;
};

}  // namespace Korv
