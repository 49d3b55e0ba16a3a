// The pixel-conversion service. It prepares a channel map for each pair of
// formats and runs one of 36 typed stubs over the two buffers. It holds the state
// of its current run, so one converter serves one caller at a time.
#pragma once

#include <cstdint>
#include <array>
#include <memory>

#include "CUnknownImplT.h"
#include "IBitmapConverter.h"
#include "SConversionRun.h"

namespace Korv {

class CBitmapConverter : public CUnknownImplT<IBitmapConverter, IID_IBitmapConverter> {
 public:
  CBitmapConverter();
  ~CBitmapConverter() override;

  HRESULT ConvertBuffer(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                        const SPixelFormat* sourceFormat, void* destination, std::uint64_t destinationSize,
                        std::uint64_t destinationStride, const SPixelFormat* destinationFormat) override;
  HRESULT ConvertBitmap(IBitmap* source, const SPixelFormat* destinationFormat, IBitmap** out) override;
  HRESULT ExtractAlpha(IBitmap* source, EChannelType type, IBitmap** out) override;
  HRESULT LinearToSRGBBuffer(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                             const SPixelFormat* sourceFormat, void* destination, std::uint64_t destinationSize,
                             std::uint64_t destinationStride, const SPixelFormat* destinationFormat) override;
  HRESULT LinearToSRGBBitmap(IBitmap* source, EChannelType destinationType, EColorModel destinationModel,
                             IBitmap** out) override;
  HRESULT SetAlpha(float alpha, void* buffer, std::uint64_t size, std::uint64_t stride,
                   const SPixelFormat* format) override;
  HRESULT CopyAlpha(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                    const SPixelFormat* sourceFormat, void* destination, std::uint64_t destinationSize,
                    std::uint64_t destinationStride, const SPixelFormat* destinationFormat) override;
  HRESULT Transform(IBitmap* source, SRasterRect* rectangle, SRect* bounds, CTransformT<double>* matrix,
                    EResampleFilter filter, IBitmap** out) override;
  HRESULT StripOpaqueAlpha(IBitmap* source, IBitmap** out) override;
  HRESULT BlendOnColor(IBitmap* image, const void* color, std::uint64_t colorSize, const SPixelFormat* colorFormat,
                       double opacity, BOOL convertImage, const SPixelFormat* outputFormat, IBitmap** out) override;

  // Prepares the run for a source and destination format: both descriptors, the
  // channel map, the alpha slot and the gray-expansion flag. Throws on failure.
  void BuildChannelMap(const SPixelFormat* source, const SPixelFormat* destination);

  // Validates both descriptors and buffers, records the geometry of the run and
  // dispatches to the stub of the type pair. Throws on failure.
  void ConvertPixels(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                     const SPixelFormat* sourceFormat, void* destination, std::uint64_t destinationSize,
                     std::uint64_t destinationStride, const SPixelFormat* destinationFormat);

  // The prepared run, for inspection.
  const SConversionRun& GetRun() const { return m_run; }
  // The run itself, for callers that prepare a run of their own.
  SConversionRun& Run() { return m_run; }

 private:
  void ResetRun();
  // One pixel of 8-bit RGB or BGR channels (three without alpha, four with
  // it) into another, each buffer exactly one pixel and both descriptors ones
  // the pixel checks accept: records the run BuildChannelMap and
  // ConvertPixels would record and writes the bytes its kernels write.
  void ConvertOneEightBitColour(const SPixelFormat& sourceFormat, const SPixelFormat& destinationFormat,
                                const std::uint8_t* source, std::uint8_t* destination);

  SConversionRun m_run;
  std::unique_ptr<std::uint64_t[]> m_channelMap;
};

}  // namespace Korv
