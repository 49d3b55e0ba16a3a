/*
 * Wraps the real imaging factory and the objects it creates so that a test can make chosen calls
 * fail or answer differently. Create builds the real factory and puts CFactory around it; CFactory
 * hands out wrapped decoders, converters and bitmaps, a wrapped decoder hands out wrapped frames,
 * and a wrapped bitmap hands out wrapped locks. Calls without a fault go straight to the inner
 * object. The wrappers share g_faults, which a test changes through Faults() after constructing
 * Install, since both ends of that guard reset it.
 */
#include "CFaultFactory.h"

#include "CUnknownImplT.h"
#include "com/ComClasses.h"

namespace FaultFactory {
namespace {

SFaults g_faults;

// Owns one COM reference: the constructor takes over the caller's reference without AddRef and the
// destructor gives it back. Copying is deleted because two holders of one reference would release
// it twice.
template <class T>
struct Held {
  T* p = nullptr;
  explicit Held(T* object) : p(object) {}
  ~Held() {
    if (p != nullptr) p->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

class CLock : public Korv::CUnknownImplT<IWICBitmapLock, IID_IWICBitmapLock> {
 public:
  explicit CLock(IWICBitmapLock* inner) : m(inner) {}
  HRESULT GetSize(UINT* w, UINT* h) override { return m.p->GetSize(w, h); }
  HRESULT GetStride(UINT* s) override { return m.p->GetStride(s); }
  HRESULT GetDataPointer(UINT* size, BYTE** data) override {
    // The count is shared by all wrapped locks, not kept per lock. With FailDataPointer at 1, the
    // next call on whichever lock comes first returns E_ABORT with size and data unset, and the
    // one after reaches the real lock.
    if (g_faults.FailDataPointer > 0) {
      --g_faults.FailDataPointer;
      return E_ABORT;
    }
    return m.p->GetDataPointer(size, data);
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* f) override { return m.p->GetPixelFormat(f); }

 private:
  Held<IWICBitmapLock> m;
};

class CBitmapWrap : public Korv::CUnknownImplT<IWICBitmap, IID_IWICBitmapSource, IID_IWICBitmap> {
 public:
  // wrongFormat is fixed when the bitmap is made, so changing WrongConvertedFormat later does not
  // alter bitmaps that already exist.
  CBitmapWrap(IWICBitmap* inner, bool wrongFormat) : m(inner), m_wrong(wrongFormat) {}
  HRESULT GetSize(UINT* w, UINT* h) override { return m.p->GetSize(w, h); }
  HRESULT GetPixelFormat(WICPixelFormatGUID* f) override {
    if (m_wrong) {
      *f = GUID_WICPixelFormat24bppBGR;
      return S_OK;
    }
    return m.p->GetPixelFormat(f);
  }
  HRESULT GetResolution(double* x, double* y) override { return m.p->GetResolution(x, y); }
  HRESULT CopyPalette(IWICPalette* p) override { return m.p->CopyPalette(p); }
  HRESULT CopyPixels(const WICRect* r, UINT s, UINT n, BYTE* b) override { return m.p->CopyPixels(r, s, n, b); }
  HRESULT Lock(const WICRect* r, DWORD flags, IWICBitmapLock** lock) override {
    IWICBitmapLock* inner = nullptr;
    const HRESULT hr = m.p->Lock(r, flags, &inner);
    if (FAILED(hr)) return hr;
    *lock = new CLock(inner);
    return S_OK;
  }
  HRESULT SetPalette(IWICPalette* p) override { return m.p->SetPalette(p); }
  HRESULT SetResolution(double x, double y) override { return m.p->SetResolution(x, y); }

 private:
  Held<IWICBitmap> m;
  bool m_wrong;
};

class CFrame : public Korv::CUnknownImplT<IWICBitmapFrameDecode, IID_IWICBitmapSource, IID_IWICBitmapFrameDecode> {
 public:
  explicit CFrame(IWICBitmapFrameDecode* inner) : m(inner) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    // The block reader is not among the interfaces this wrapper implements, so the request is
    // decided here: refused with a null pointer under NoBlockReader, otherwise answered by the
    // real frame itself.
    if (IsEqualIID(riid, IID_IWICMetadataBlockReader)) {
      if (g_faults.NoBlockReader) {
        *object = nullptr;
        return E_NOINTERFACE;
      }
      return m.p->QueryInterface(riid, object);
    }
    return CUnknownImplT::QueryInterface(riid, object);
  }
  HRESULT GetSize(UINT* w, UINT* h) override { return m.p->GetSize(w, h); }
  HRESULT GetPixelFormat(WICPixelFormatGUID* f) override { return m.p->GetPixelFormat(f); }
  HRESULT GetResolution(double* x, double* y) override {
    if (g_faults.OverrideResolution) {
      *x = g_faults.DpiX;
      *y = g_faults.DpiY;
      return S_OK;
    }
    return m.p->GetResolution(x, y);
  }
  HRESULT CopyPalette(IWICPalette* p) override { return m.p->CopyPalette(p); }
  HRESULT CopyPixels(const WICRect* r, UINT s, UINT n, BYTE* b) override { return m.p->CopyPixels(r, s, n, b); }
  HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override {
    if (g_faults.ExifColorContext) {
      // A caller that only asks how many contexts exist can pass a count of 0 and still gets 1
      // back. EXIF colour space 1 is sRGB.
      if (count >= 1 && contexts != nullptr) contexts[0]->InitializeFromExifColorSpace(1);
      *actual = 1;
      return S_OK;
    }
    return m.p->GetColorContexts(count, contexts, actual);
  }

 private:
  Held<IWICBitmapFrameDecode> m;
};

class CDecoder : public Korv::CUnknownImplT<IWICBitmapDecoder, IID_IWICBitmapDecoder> {
 public:
  explicit CDecoder(IWICBitmapDecoder* inner) : m(inner) {}
  HRESULT GetContainerFormat(GUID* f) override { return m.p->GetContainerFormat(f); }
  HRESULT GetFrameCount(UINT* c) override { return m.p->GetFrameCount(c); }
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    // The index must match and failures must remain. With FailFrameIndex 0 and FailFrameTimes 2,
    // two requests for frame 0 return WINCODEC_ERR_BADIMAGE and the third reaches the real
    // decoder; requests for other frames do not use up the count.
    if (static_cast<int>(index) == g_faults.FailFrameIndex && g_faults.FailFrameTimes > 0) {
      --g_faults.FailFrameTimes;
      return WINCODEC_ERR_BADIMAGE;
    }
    IWICBitmapFrameDecode* inner = nullptr;
    const HRESULT hr = m.p->GetFrame(index, &inner);
    if (FAILED(hr)) return hr;
    *frame = new CFrame(inner);
    return S_OK;
  }

 private:
  Held<IWICBitmapDecoder> m;
};

class CConverter : public Korv::CUnknownImplT<IWICFormatConverter, IID_IWICBitmapSource, IID_IWICFormatConverter> {
 public:
  explicit CConverter(IWICFormatConverter* inner) : m(inner) {}
  HRESULT Initialize(IWICBitmapSource* s, REFWICPixelFormatGUID f, WICBitmapDitherType d, IWICPalette* p, double a,
                     WICBitmapPaletteType t) override {
    // The source is passed on as it came, so when it is a wrapped frame the real converter calls
    // back into that wrapper.
    return m.p->Initialize(s, f, d, p, a, t);
  }
  HRESULT CanConvert(REFWICPixelFormatGUID from, REFWICPixelFormatGUID to, BOOL* can) override {
    if (g_faults.CannotConvert) {
      *can = FALSE;
      return S_OK;
    }
    return m.p->CanConvert(from, to, can);
  }
  HRESULT GetSize(UINT* w, UINT* h) override { return m.p->GetSize(w, h); }
  HRESULT GetPixelFormat(WICPixelFormatGUID* f) override { return m.p->GetPixelFormat(f); }
  HRESULT GetResolution(double* x, double* y) override { return m.p->GetResolution(x, y); }
  HRESULT CopyPalette(IWICPalette* p) override { return m.p->CopyPalette(p); }
  HRESULT CopyPixels(const WICRect* r, UINT s, UINT n, BYTE* b) override { return m.p->CopyPixels(r, s, n, b); }

 private:
  Held<IWICFormatConverter> m;
};

class CFactory : public Korv::CUnknownImplT<IWICImagingFactory, IID_IWICImagingFactory> {
 public:
  explicit CFactory(IWICImagingFactory* inner) : m(inner) {}
  HRESULT CreateDecoderFromStream(IStream* s, const GUID* v, WICDecodeOptions o, IWICBitmapDecoder** d) override {
    IWICBitmapDecoder* inner = nullptr;
    const HRESULT hr = m.p->CreateDecoderFromStream(s, v, o, &inner);
    if (FAILED(hr)) return hr;
    *d = new CDecoder(inner);
    return S_OK;
  }
  HRESULT CreateEncoder(REFGUID f, const GUID* v, IWICBitmapEncoder** e) override { return m.p->CreateEncoder(f, v, e); }
  HRESULT CreatePalette(IWICPalette** p) override { return m.p->CreatePalette(p); }
  HRESULT CreateFormatConverter(IWICFormatConverter** c) override {
    IWICFormatConverter* inner = nullptr;
    const HRESULT hr = m.p->CreateFormatConverter(&inner);
    if (FAILED(hr)) return hr;
    *c = new CConverter(inner);
    return S_OK;
  }
  HRESULT CreateColorContext(IWICColorContext** c) override { return m.p->CreateColorContext(c); }
  HRESULT CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption o, IWICBitmap** b) override {
    IWICBitmap* inner = nullptr;
    const HRESULT hr = m.p->CreateBitmapFromSource(source, o, &inner);
    if (FAILED(hr)) return hr;
    IWICFormatConverter* converter = nullptr;
    // Asking the source for IWICFormatConverter tells a converter from a frame, since CConverter
    // lists that interface and CFrame does not. The pointer serves only as the answer, so its
    // reference is dropped at once.
    const bool fromConverter = SUCCEEDED(source->QueryInterface(IID_IWICFormatConverter, reinterpret_cast<void**>(&converter)));
    if (converter != nullptr) converter->Release();
    *b = new CBitmapWrap(inner, fromConverter && g_faults.WrongConvertedFormat);
    return S_OK;
  }

 private:
  Held<IWICImagingFactory> m;
};

HRESULT Create(REFIID riid, void** object) {
  IWICImagingFactory* inner = nullptr;
  HRESULT hr = WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&inner));
  if (FAILED(hr)) return hr;
  ++g_faults.FactoriesMade;
  CFactory* factory = new CFactory(inner);
  hr = factory->QueryInterface(riid, object);
  // QueryInterface has taken the caller's own reference, so this drops the one from construction.
  // If the query failed, that was the last one, and the wrapper goes together with the real
  // factory it holds.
  factory->Release();
  return hr;
}

}  // namespace

SFaults& Faults() { return g_faults; }

Install::Install() {
  g_faults = SFaults();
  CoSetClassOverride(CLSID_WICImagingFactory, Create);
}

Install::~Install() {
  CoSetClassOverride(CLSID_WICImagingFactory, nullptr);
  // FactoriesMade is back to 0 after this, so a test must read it while the guard lives.
  g_faults = SFaults();
}

}  // namespace FaultFactory
