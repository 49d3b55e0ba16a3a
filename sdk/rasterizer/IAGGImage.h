// The inner object of a raster image: the AGG row accessor over the caller's
// pixel memory that pixel formats and renderers draw through.
#pragma once

#include <agg_rendering_buffer.h>

#include <cstdint>

#include "com/Unknown.h"

namespace Korv {

// {FD0C491B-6A09-411E-8FF5-D195F91D6DEE}
inline constexpr IID IID_IAGGImage = {0xFD0C491B, 0x6A09, 0x411E, {0x8F, 0xF5, 0xD1, 0x95, 0xF9, 0x1D, 0x6D, 0xEE}};

struct IAGGImage : public IUnknown {
  // Makes the row accessor over data: row 0 at data, or for a negative stride
  // at the last row in memory. Null data: E_POINTER; a zero size: E_INVALIDARG.
  virtual HRESULT Attach(void* data, std::uint64_t dataSize, std::uint32_t width, std::uint32_t height,
                         std::int32_t stride) = 0;
  // The owned row accessor (null before Attach), valid while this object lives.
  virtual HRESULT GetRenderingBuffer(agg::rendering_buffer** buffer) = 0;
  virtual ~IAGGImage() = default;
};

}  // namespace Korv
