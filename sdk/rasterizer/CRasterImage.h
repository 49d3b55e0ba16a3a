// A raster image: records the pixel memory, size, stride and format its caller
// declares, and hands out an inner CAGGImage that rows are drawn through. It
// never allocates, copies or frees pixels.
#pragma once

#include "CUnknownImplT.h"
#include "IAGGImage.h"
#include "IRasterImage.h"

namespace Korv {

class CRasterImage final : public CUnknownImplT<IRasterImage, IID_IRasterImage> {
 public:
  // Copies the descriptor; a null one throws E_POINTER.
  explicit CRasterImage(const SPixelFormat* format);
  ~CRasterImage() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT SetBuffer(void* data, std::uint64_t dataSize, const SBitmapSize* size, std::uint64_t stride,
                    const SPixelFormat* format) override;
  HRESULT GetBuffer(void** data, std::uint64_t* dataSize) override;
  HRESULT GetSize(SBitmapSize* size) override;
  HRESULT GetStride(std::uint64_t* stride) override;
  HRESULT GetPixelFormat(SPixelFormat* format) override;

 private:
  // Whether data of dataSize bytes holds size rows of stride bytes, each with
  // room for its pixels in the creation format.
  bool HoldsRows(void* data, std::uint64_t dataSize, const SBitmapSize& size, std::uint64_t stride) const;

  void* m_data = nullptr;
  std::uint64_t m_dataSize = 0;
  std::uint64_t m_stride = 0;
  SPixelFormat m_format;
  SBitmapSize m_size;
  IAGGImage* m_inner = nullptr;
};

}  // namespace Korv
