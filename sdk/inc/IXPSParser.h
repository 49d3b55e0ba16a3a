// The per-document entry into the FixedPage parser: each page stream becomes a
// page object; the document's caches and property bag are shared by all its
// pages.
#pragma once

#include <cstdint>

#include "IGraphicsTreeNavigator.h"
#include "IPageGraphics.h"
#include "IPropertyMap.h"
#include "IResourceProvider.h"
#include "SParseStatistics.h"
#include "SRect.h"
#include "SSize.h"
#include "com/OleAuto.h"
#include "com/Unknown.h"

namespace Korv {

// {3099DD4F-5A8F-4824-8ACB-A34A961D0422}
inline constexpr IID IID_IXPSParser = {0x3099DD4F, 0x5A8F, 0x4824, {0x8A, 0xCB, 0xA3, 0x4A, 0x96, 0x1D, 0x04, 0x22}};
// {B075F10C-24AE-44F7-B795-BE91780F36CA}: the parser's own class, which it
// also answers in QueryInterface.
inline constexpr IID CLSID_XPSParser = {0xB075F10C, 0x24AE, 0x44F7, {0xB7, 0x95, 0xBE, 0x91, 0x78, 0x0F, 0x36, 0xCA}};

struct IXPSParser : public IUnknown {
  // Parses one FixedPage stream (an IStream is rewound first) into a new page
  // sharing the document's bag. baseUri is the page's folder ending in "/"
  // (may be null: a relative part name then fails). Null provider, stream or
  // page: E_POINTER; malformed markup: 0x8007000D; a failure leaves *page
  // untouched. A failure of the markup's content leaves its description (the
  // text it was thrown with, then the element, attribute and value) in the
  // thread's error object (GetErrorInfo, right after the call).
  virtual HRESULT ParsePage(IResourceProvider* provider, BSTR baseUri, IUnknown* stream, IPageGraphics** page) = 0;
  // Empties the document's caches.
  virtual HRESULT ClearCaches() = 0;
  // What the last page's handler answers; E_PENDING before the first page.
  virtual HRESULT GetNavigator(IGraphicsTreeNavigator** navigator) = 0;
  virtual HRESULT GetPageSize(SSize* size) = 0;
  virtual HRESULT GetContentBox(SRect* box) = 0;
  virtual HRESULT GetBleedBox(SRect* box) = 0;
  virtual HRESULT Reserved() = 0;
  virtual HRESULT GetStatistics(SParseStatistics* statistics) = 0;
  // 0 float, 1 double, for the following pages; anything else E_INVALIDARG.
  virtual HRESULT SetGeometryPrecision(std::uint32_t precision) = 0;
  virtual HRESULT GetPropertyBag(IPropertyMap** bag) = 0;
};

// A new parser and its property bag, each with one reference. Null out or
// bag: E_POINTER.
HRESULT CreateXPSParser(IXPSParser** parser, IPropertyMap** bag);

}  // namespace Korv
