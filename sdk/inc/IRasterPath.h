// A raster path: one stored path geometry as the rasterizer fills it.
// QueryInterface for IID_IAGGPath hands out the inner vertex-store object.
#pragma once

#include <cstdint>

#include "CTransformT.h"
#include "com/Unknown.h"

namespace Korv {

// {54F0B255-C04F-42CB-AB28-C930CB1D559F}
inline constexpr IID IID_IRasterPath = {0x54F0B255, 0xC04F, 0x42CB, {0xAB, 0x28, 0xC9, 0x30, 0xCB, 0x1D, 0x55, 0x9F}};

struct IRasterPath : public IUnknown {
  virtual HRESULT AppendSegments(const double* values, std::uint64_t valueCount, const BYTE* types,
                                 std::int32_t count) = 0;
  virtual HRESULT AppendSegmentsF(const float* values, std::uint64_t valueCount, const BYTE* types,
                                  std::int32_t count) = 0;
  // The second argument is not read.
  virtual HRESULT Transform(const CTransformT<double>* matrix, std::uint32_t order) = 0;
  virtual ~IRasterPath() = default;
};

}  // namespace Korv
