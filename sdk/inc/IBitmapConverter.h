// The pixel-conversion service: format conversion of buffers and bitmaps, alpha
// operations, linear-to-sRGB encoding, resampling and flattening onto a colour.
// A converter holds the state of its current run: one user at a time.
#pragma once

#include <cstdint>

#include "IBitmap.h"
#include "SPixelFormat.h"
#include "SRasterRect.h"
#include "com/Unknown.h"

namespace Korv {

struct SRect;
template <class T>
class CTransformT;

// Resampling filters of Transform.
enum class EResampleFilter : std::int32_t {
  Bilinear = 0,
  Bicubic = 1,
  Box = 2,
};

// {18692547-EE46-4E20-BAF1-DB11DDAD0664}
inline constexpr IID IID_IBitmapConverter = {
    0x18692547, 0xEE46, 0x4E20, {0xBA, 0xF1, 0xDB, 0x11, 0xDD, 0xAD, 0x06, 0x64}};

struct IBitmapConverter : public IUnknown {
  // Converts every whole pixel of every row between two layouts. Each buffer must
  // hold at least one row as its stride gives it; one pixel is converted by
  // passing its size as the stride.
  virtual HRESULT ConvertBuffer(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                                const SPixelFormat* sourceFormat, void* destination, std::uint64_t destinationSize,
                                std::uint64_t destinationStride, const SPixelFormat* destinationFormat) = 0;
  // A new bitmap of the source's size and resolution in the given format.
  virtual HRESULT ConvertBitmap(IBitmap* source, const SPixelFormat* destinationFormat, IBitmap** out) = 0;
  virtual HRESULT ExtractAlpha(IBitmap* source, EChannelType type, IBitmap** out) = 0;
  virtual HRESULT LinearToSRGBBuffer(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                                     const SPixelFormat* sourceFormat, void* destination,
                                     std::uint64_t destinationSize, std::uint64_t destinationStride,
                                     const SPixelFormat* destinationFormat) = 0;
  virtual HRESULT LinearToSRGBBitmap(IBitmap* source, EChannelType destinationType, EColorModel destinationModel,
                                     IBitmap** out) = 0;
  virtual HRESULT SetAlpha(float alpha, void* buffer, std::uint64_t size, std::uint64_t stride,
                           const SPixelFormat* format) = 0;
  virtual HRESULT CopyAlpha(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                            const SPixelFormat* sourceFormat, void* destination, std::uint64_t destinationSize,
                            std::uint64_t destinationStride, const SPixelFormat* destinationFormat) = 0;
  virtual HRESULT Transform(IBitmap* source, SRasterRect* rectangle, SRect* bounds, CTransformT<double>* matrix,
                            EResampleFilter filter, IBitmap** out) = 0;
  virtual HRESULT StripOpaqueAlpha(IBitmap* source, IBitmap** out) = 0;
  virtual HRESULT BlendOnColor(IBitmap* image, const void* color, std::uint64_t colorSize,
                               const SPixelFormat* colorFormat, double opacity, BOOL convertImage,
                               const SPixelFormat* outputFormat, IBitmap** out) = 0;
};

// A new converter with one reference for the caller; *out is untouched on failure.
HRESULT CreateBitmapConverter(IBitmapConverter** out);

}  // namespace Korv
