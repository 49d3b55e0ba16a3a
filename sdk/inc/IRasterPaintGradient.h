// The stops and settings of both gradient paints. It is not handed out by
// QueryInterface and counts no references: it is the second base of a gradient
// paint object and lives as long as that paint.
#pragma once

#include <cstdint>

#include "EColorInterpolationMode.h"
#include "EGradientSpreadMethod.h"
#include "SPixelFormat.h"

namespace Korv {

struct IRasterPaintGradient {
  // Adds a stop at offset; offsets must not decrease (E_INVALIDARG). Of the
  // stops below 0 the one nearest 0 is kept, stops after the first one above 1
  // are ignored, and a third stop at one offset replaces the second. A size of
  // 0 gives E_OUTOFMEMORY.
  virtual HRESULT AddStop(double offset, const void* color, std::uint64_t size, const SPixelFormat* format) = 0;
  virtual HRESULT SetSpreadMethod(EGradientSpreadMethod method) = 0;
  virtual HRESULT SetColorInterpolationMode(EColorInterpolationMode mode) = 0;
  virtual HRESULT GetStopCount(std::uint32_t* count) = 0;
  // The colour bytes stay valid while the stop exists.
  virtual HRESULT GetStop(std::uint32_t index, double* offset, const void** color, std::uint64_t* size,
                          SPixelFormat* format) = 0;
  virtual HRESULT GetSpreadMethod(EGradientSpreadMethod* method) = 0;
  virtual HRESULT GetColorInterpolationMode(EColorInterpolationMode* mode) = 0;

 protected:
  ~IRasterPaintGradient() = default;
};

}  // namespace Korv
