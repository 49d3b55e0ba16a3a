// The stops, spread method and colour interpolation mode that both gradient
// paints share, as their IRasterPaintGradient base.
#pragma once

#include <memory>
#include <vector>

#include "CAutoBufferT.h"
#include "IRasterPaintGradient.h"

namespace Korv {

// Implements the gradient interface once, so that the linear and radial paints only add their
// geometry. Reference counting and the single paint colour come from their other base,
// CRasterPaintT.
class CRasterPaintGradient : public IRasterPaintGradient {
 public:
  HRESULT AddStop(double offset, const void* color, std::uint64_t size, const SPixelFormat* format) override;
  HRESULT SetSpreadMethod(EGradientSpreadMethod method) override;
  HRESULT SetColorInterpolationMode(EColorInterpolationMode mode) override;
  HRESULT GetStopCount(std::uint32_t* count) override;
  HRESULT GetStop(std::uint32_t index, double* offset, const void** color, std::uint64_t* size,
                  SPixelFormat* format) override;
  HRESULT GetSpreadMethod(EGradientSpreadMethod* method) override;
  HRESULT GetColorInterpolationMode(EColorInterpolationMode* mode) override;

 protected:
  CRasterPaintGradient() = default;
  // Protected, so outside code cannot delete a paint through this base; the derived paint ends its
  // life.
  ~CRasterPaintGradient() = default;

 private:
  struct SStop {
    double offset = 0;
    CAutoBufferT<BYTE> color{16};
    std::uint64_t size = 0;
    // A placeholder: AddStop overwrites it before the stop enters the list.
    SPixelFormat format{0, 0, EChannelType::Unset, EAlphaMode::None, 0, EColorModel::Unset, 0};
  };

  EGradientSpreadMethod m_spreadMethod = EGradientSpreadMethod::Pad;
  EColorInterpolationMode m_interpolationMode = EColorInterpolationMode::SRgbLinearInterpolation;
  // Held by pointer so that growing the vector does not move a stop: a colour pointer returned by
  // GetStop lasts until its stop is erased or the paint is destroyed.
  std::vector<std::unique_ptr<SStop>> m_stops;
};

}  // namespace Korv
