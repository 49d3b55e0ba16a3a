// The one front end to the imaging component: a container that decodes an
// image file held in a stream, or encodes bitmaps into a new one. A decoder
// opens the decoder, frame 0, the frame's metadata access and its ICC colour
// context at once; GetFrame moves to another frame; every GetBitmap makes a new
// CWICBitmap. An encoder writes frames through the imaging component's encoder
// and reopens its first frame for reading.
#pragma once

#include <cstdint>

#include "CUnknownImplT.h"
#include "IBitmapContainer.h"
#include "imaging/Wic.h"

namespace Korv {

// The container type of decoder index 0 to 6; ICO and GIF give E_NOTIMPL,
// indices above 6 E_INVALIDARG.
EBitmapContainerType ContainerTypeFromDecoderIndex(std::uint32_t index);
// The table row of a bitmap's format, trying RGB in place of BGR when the
// format has no row of its own; 66 when none. E_POINTER for a null bitmap.
std::uint32_t FindBitmapFormatRow(IBitmap* bitmap);
// A new imaging factory through CoCreateInstance; a failure is thrown.
IWICImagingFactory* CreateWICImagingFactory();

class CBitmapContainer : public CUnknownImplT<IBitmapContainer, IID_IBitmapContainer> {
 public:
  // A decoding container over stream: opens the decoder. Throws on failure.
  explicit CBitmapContainer(IStream* stream);
  // The same over a lockable stream whose content the decoder reads in place
  // (CreateBitmapDecoderInPlace).
  CBitmapContainer(ILockStream* stream, bool inPlace);
  // An encoding container of `type`; writes `bitmap` (may be null) as its first
  // frame. Throws on failure.
  CBitmapContainer(IBitmap* bitmap, EBitmapContainerType type, float imageQuality, float compressionQuality,
                   ETiffCompression tiffCompression, ILockStream* colorProfile);
  ~CBitmapContainer() override;

  HRESULT GetStream(IStream** out) override;
  HRESULT GetFrame(UINT index, IBitmap** out) override;
  HRESULT GetBitmap(IBitmap** out) override;
  BOOL HasColorProfile() override;
  HRESULT GetColorProfile(ILockStream** out) override;
  EBitmapContainerType GetContainerType() override;
  HRESULT GetFrameCount(UINT* count) override;
  HRESULT AddFrame(IBitmap* bitmap, ILockStream* colorProfile) override;
  HRESULT AddFrameFromStream(IStream* pixels, const SPixelFormat* format, const SBitmapSize* size,
                             std::uint64_t stride, const SResolution* resolution, ILockStream* colorProfile) override;
  HRESULT AddFrameFromMemory(const SPixelFormat* format, const SBitmapSize* size, const void* pixels,
                             std::uint64_t dataSize, std::uint64_t stride, const SResolution* resolution,
                             ILockStream* colorProfile) override;
  HRESULT GetMetadata(IEnumUnknown** out) override;

 private:
  void OpenDecoder();
  void SelectFrame(UINT index);
  void ReadColorContext();
  IWICBitmap* DecodeConverted() noexcept;
  void ReleaseMembers();

  // Encoding side.
  void OpenEncoder(IBitmap* bitmap);
  void CreateFrame(IWICBitmapFrameEncode** frame);
  void EncodeBitmap(IBitmap* bitmap, IWICBitmapFrameEncode* frame, IPropertyBag2* options,
                    ILockStream* colorProfile);
  void WriteFrame(std::uint32_t row, const SBitmapSize& size, const void* pixels, std::uint64_t dataSize,
                  std::uint64_t stride, const SResolution& resolution, IWICBitmapFrameEncode* frame,
                  IPropertyBag2* options, ILockStream* colorProfile, bool swapRedBlue);

  // Metadata.
  struct SMetadataList;
  void CollectMetadataItems(SMetadataList& list, IWICMetadataReader* reader, int depth);

  EBitmapContainerType m_containerType = EBitmapContainerType::Undetected;
  IStream* m_stream = nullptr;
  // The decoder reads m_stream's locked content in place (CLockStreamBytes).
  ILockStream* m_inPlace = nullptr;  // m_stream as a lockable stream; not held
  IWICImagingFactory* m_factory = nullptr;
  IWICBitmapDecoder* m_decoder = nullptr;
  IWICBitmapEncoder* m_encoder = nullptr;
  IPropertyBag2* m_encoderOptions = nullptr;  // of the frame created last
  IWICBitmapFrameDecode* m_frame = nullptr;
  IWICColorContext* m_colorContext = nullptr;
  IWICMetadataBlockReader* m_metadataBlockReader = nullptr;
  std::uint32_t m_frameCount = 0;
  std::uint32_t m_currentFrame = 0;
  float m_imageQuality = 0.0f;
  float m_compressionQuality = 0.0f;
  std::int32_t m_tiffCompression = 0;
};

}  // namespace Korv
