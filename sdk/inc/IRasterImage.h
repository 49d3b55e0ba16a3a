// A raster image: the rasterizer's view of pixel memory its caller owns.
// QueryInterface for IID_IAGGImage hands out the current inner row accessor
// object, or E_NOINTERFACE before the first buffer was set.
#pragma once

#include <cstdint>

#include "SBitmapSize.h"
#include "SPixelFormat.h"
#include "com/Unknown.h"

namespace Korv {

// {E60DCC4B-8E59-4C7F-A95B-E12A8CCCBC45}
inline constexpr IID IID_IRasterImage = {0xE60DCC4B, 0x8E59, 0x4C7F, {0xA9, 0x5B, 0xE1, 0x2A, 0x8C, 0xCC, 0xBC, 0x45}};

struct IRasterImage : public IUnknown {
  // Points the image at data. The stride's low 32 bits, read as signed, are the
  // row step (negative for a bottom-up block). With a data size above 0 the
  // buffer must hold every row: E_INVALIDARG otherwise, and nothing changes.
  // The format is only checked for null: the image keeps its creation format.
  virtual HRESULT SetBuffer(void* data, std::uint64_t dataSize, const SBitmapSize* size, std::uint64_t stride,
                            const SPixelFormat* format) = 0;
  virtual HRESULT GetBuffer(void** data, std::uint64_t* dataSize) = 0;
  virtual HRESULT GetSize(SBitmapSize* size) = 0;
  virtual HRESULT GetStride(std::uint64_t* stride) = 0;
  virtual HRESULT GetPixelFormat(SPixelFormat* format) = 0;
  virtual ~IRasterImage() = default;
};

}  // namespace Korv
