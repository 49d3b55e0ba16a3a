// A decoder over a file read into memory: its container format, frame count and
// frames, each opened on request by the format's reader.
#include "CUnknownImplT.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

class CBitmapDecoder : public Korv::CUnknownImplT<IWICBitmapDecoder, IID_IWICBitmapDecoder> {
 public:
  // The reader is taken by value and moved in, so the decoder owns it. An empty reader is
  // accepted: GetContainerFormat still answers, while GetFrameCount and GetFrame give
  // WINCODEC_ERR_UNSUPPORTEDOPERATION.
  CBitmapDecoder(REFGUID container, UINT frameCount, FrameReader reader)
      : m_container(container), m_frameCount(frameCount), m_reader(std::move(reader)) {}

  HRESULT GetContainerFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = m_container;
    return S_OK;
  }
  HRESULT GetFrameCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    if (!m_reader) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    *count = m_frameCount;
    return S_OK;
  }
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    if (!m_reader) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    // Frames are numbered from 0, so with a frameCount of 3 the indexes 0 to 2 pass and 3 is
    // refused before the reader is called.
    if (index >= m_frameCount) return E_INVALIDARG;
    return Guarded([&] {
      SFrameSpec desc;
      const HRESULT hr = m_reader(index, &desc);
      if (FAILED(hr)) return hr;
      // The container is set after the reader has run, so the frame reports the same format as its
      // decoder whatever the reader left in this field.
      desc.Container = m_container;
      return CreateFrameObject(std::move(desc), frame);
    });
  }

 private:
  GUID m_container;
  UINT m_frameCount;
  FrameReader m_reader;
};

}  // namespace

HRESULT CreateDecoderObject(REFGUID container, UINT frameCount, FrameReader reader, IWICBitmapDecoder** decoder) {
  if (decoder == nullptr) return E_INVALIDARG;
  return Guarded([&] {
    *decoder = new CBitmapDecoder(container, frameCount, std::move(reader));
    return S_OK;
  });
}

}  // namespace Imaging
