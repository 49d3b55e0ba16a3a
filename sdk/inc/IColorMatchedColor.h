// A colour in the pixel format the markup gave it, matched on request to the
// target profile in the format a consumer works in.
#pragma once

#include <cstddef>

#include "GraphicsTreeIids.h"
#include "IColorMatched.h"
#include "SPixelFormat.h"

namespace Korv {

struct IColorMatchedColor : public IColorMatched {
  virtual HRESULT GetPixelFormat(SPixelFormat* format) = 0;
  // TRUE when the colour's alpha is below its maximum.
  virtual BOOL IsTranslucent() = 0;
  virtual HRESULT SetColor(const void* data, std::size_t size, const SPixelFormat* format) = 0;
  // *data points into the object's own buffer.
  virtual HRESULT GetColor(const void** data, std::size_t* size, SPixelFormat* format) = 0;
  // The colour matched to the target profile in the target format.
  virtual HRESULT GetMatchedColor(const SPixelFormat* target, const void** data, std::size_t* size) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IColorMatchedColor, Korv::IID_IColorMatchedColor);
