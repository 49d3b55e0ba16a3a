// A decoded image, matched to the target profile on the first request and kept
// until the target or the intent changes.
#pragma once

#include "GraphicsTreeIids.h"
#include "IBitmap.h"
#include "IColorMatched.h"
#include "SPixelFormat.h"

namespace Korv {

struct IColorMatchedBitmap : public IColorMatched {
  virtual HRESULT GetPixelFormat(SPixelFormat* format) = 0;
  // Whether the held bitmap has transparency.
  virtual BOOL IsTranslucent() = 0;
  // The image part's name and the object it came from.
  virtual HRESULT SetSource(BSTR uri, IUnknown* source) = 0;
  virtual HRESULT GetSource(BSTR* uri, IUnknown** source) = 0;
  virtual HRESULT SetBitmap(IBitmap* bitmap) = 0;
  virtual HRESULT GetBitmap(IBitmap** bitmap) = 0;
  virtual HRESULT GetMatchedBitmap(const SPixelFormat* target, IBitmap** bitmap) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IColorMatchedBitmap, Korv::IID_IColorMatchedBitmap);
