// One frame of a decoded file: its header facts, profile and metadata blocks
// are known at once; the pixels are decoded on each CopyPixels (the memory
// bitmap asks once).
#include <cstring>

#include "CUnknownImplT.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

// Has two interface bases, each with its own IUnknown part, so the identity and counting methods
// are overridden here to serve both. Everything it reports comes from m_spec, which no method
// changes after construction.
class CFrameDecode : public Korv::CUnknownImplT<IWICBitmapFrameDecode, IID_IWICBitmapSource, IID_IWICBitmapFrameDecode>,
                     public IWICMetadataBlockReader {
 public:
  explicit CFrameDecode(SFrameSpec&& desc) : m_spec(std::move(desc)) {}

  // The block reader is a second base at its own address, so its pointer must come from this cast.
  // Other interfaces are left to CUnknownImplT.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object != nullptr && IsEqualIID(riid, IID_IWICMetadataBlockReader)) {
      *object = static_cast<IWICMetadataBlockReader*>(this);
      AddRef();
      return S_OK;
    }
    return CUnknownImplT::QueryInterface(riid, object);
  }
  // Both bases declare AddRef and Release. These overrides send them to one count, so a reference
  // taken through either interface keeps the whole object alive.
  ULONG AddRef() override { return CUnknownImplT::AddRef(); }
  ULONG Release() override { return CUnknownImplT::Release(); }

  // IWICBitmapSource
  HRESULT GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = m_spec.Width;
    *height = m_spec.Height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = m_spec.Format;
    return S_OK;
  }
  HRESULT GetResolution(double* dpiX, double* dpiY) override {
    if (dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
    *dpiX = m_spec.DpiX;
    *dpiY = m_spec.DpiY;
    return S_OK;
  }
  HRESULT CopyPalette(IWICPalette* palette) override {
    if (palette == nullptr) return E_INVALIDARG;
    if (m_spec.Palette.empty()) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return palette->InitializeCustom(m_spec.Palette.data(), static_cast<UINT>(m_spec.Palette.size()));
  }
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    if (buffer == nullptr) return E_INVALIDARG;
    UINT rowBytes = 0, ownStride = 0;
    HRESULT hr = FrameLayout(m_spec.Width, m_spec.Height, m_spec.Format, &rowBytes, &ownStride);
    if (FAILED(hr)) return hr;
    if (!m_spec.Decode) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    // A null rectangle and one that spells out the full frame are treated alike, so both decode
    // straight into the caller's buffer.
    const bool whole = rect == nullptr || (rect->X == 0 && rect->Y == 0 && rect->Width == static_cast<INT>(m_spec.Width) &&
                                           rect->Height == static_cast<INT>(m_spec.Height));
    if (whole) {
      // The layout is checked first because Decode writes directly into the caller's memory, using
      // the caller's stride.
      if (!RowsFit(m_spec.Height, stride, rowBytes, bufferSize)) return WINCODEC_ERR_INSUFFICIENTBUFFER;
      return Guarded([&] { return m_spec.Decode(buffer, stride, bufferSize); });
    }
    // A part: decode the whole frame into a memory bitmap and copy from it.
    IWICBitmap* bitmap = nullptr;
    // The memory bitmap fills itself by calling CopyPixels on this frame, so that request has to
    // take the whole-frame branch above or the two would call each other without end. The bitmap
    // is not kept: reading a 1000-row frame one row at a time decodes it 1000 times.
    hr = CreateMemoryBitmap(this, &bitmap);
    if (FAILED(hr)) return hr;
    Ref<IWICBitmap> held(bitmap);
    return bitmap->CopyPixels(rect, stride, bufferSize, buffer);
  }

  // IWICBitmapFrameDecode
  HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override {
    if (actual == nullptr) return E_INVALIDARG;
    // A frame has at most one colour context, its ICC profile.
    const UINT available = m_spec.Icc.empty() ? 0 : 1;
    if (contexts == nullptr) {
      if (count != 0) return E_INVALIDARG;
      *actual = available;
      return S_OK;
    }
    // Only the first slot is ever filled. With a count of 3 and a profile present, contexts[0]
    // receives it, the other two are left alone and *actual is 1. The context passed in must
    // accept initialisation; one that refuses passes its error back, and *actual is then not set.
    if (count != 0 && available != 0) {
      if (contexts[0] == nullptr) return E_INVALIDARG;
      const HRESULT hr = contexts[0]->InitializeFromMemory(m_spec.Icc.data(), static_cast<UINT>(m_spec.Icc.size()));
      if (FAILED(hr)) return hr;
    }
    *actual = available;
    return S_OK;
  }

  // IWICMetadataBlockReader
  HRESULT GetContainerFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = m_spec.Container;
    return S_OK;
  }
  HRESULT GetCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<UINT>(m_spec.Blocks.size());
    return S_OK;
  }
  HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) override {
    if (reader == nullptr) return E_INVALIDARG;
    // The reader handed out is shared with the frame, not copied. The AddRef gives the caller its
    // own reference, to be released by the caller.
    if (index >= m_spec.Blocks.size()) return E_INVALIDARG;
    *reader = m_spec.Blocks[index].get();
    (*reader)->AddRef();
    return S_OK;
  }
  HRESULT GetEnumerator(IEnumUnknown**) override { return E_NOTIMPL; }

 private:
  SFrameSpec m_spec;
};

}  // namespace

HRESULT CreateFrameObject(SFrameSpec&& desc, IWICBitmapFrameDecode** frame) {
  if (frame == nullptr) return E_INVALIDARG;
  return Guarded([&] {
    *frame = new CFrameDecode(std::move(desc));
    return S_OK;
  });
}

}  // namespace Imaging
