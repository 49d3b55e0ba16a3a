// An image of a page: the decoded bitmap with its own profiles, matched to the
// target profile and intent on the first request and kept until either
// changes. The alpha-only answer, once made, stays for the object's life.
#pragma once

#include "CColorMatched.h"
#include "CLiveCountT.h"
#include "IBitmap.h"
#include "IColorMatchedBitmap.h"

namespace Korv {

class CColorMatchedBitmap final : public CColorMatched<IColorMatchedBitmap, IID_IColorMatchedBitmap> {
 public:
  CColorMatchedBitmap(IColorCache* cache, BSTR defaultUri, ILockStream* defaultProfile, IBitmapConverter* converter);
  ~CColorMatchedBitmap() override;

  HRESULT GetPixelFormat(SPixelFormat* format) override;
  BOOL IsTranslucent() override;
  HRESULT SetSource(BSTR uri, IUnknown* source) override;
  HRESULT GetSource(BSTR* uri, IUnknown** source) override;
  HRESULT SetBitmap(IBitmap* bitmap) override;
  HRESULT GetBitmap(IBitmap** bitmap) override;
  HRESULT GetMatchedBitmap(const SPixelFormat* target, IBitmap** bitmap) override;
  // Drops the matched bitmap; the alpha bitmap stays.
  void Invalidate() override;

 private:
  // The matched bitmap through the profile transform, in the adjusted format.
  CComPtr<IBitmap> Transformed(const SPixelFormat& source, SPixelFormat target);

  CComPtr<IBitmap> m_bitmap;
  CComPtr<IBitmap> m_matched;
  CComPtr<IBitmap> m_alpha;
  BSTR m_imageUri = nullptr;
  CComPtr<IUnknown> m_source;
  [[no_unique_address]] CLiveCountT<CColorMatchedBitmap> m_live;
};

}  // namespace Korv
