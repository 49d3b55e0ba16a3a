// What the page parser asks of its caller: the other parts of the package
// that a page references (images, fonts, dictionaries, colour profiles), and
// the three built-in colour profiles.
#pragma once

#include "EXPSResourceKind.h"
#include "com/OleAuto.h"
#include "com/Streams.h"
#include "com/Unknown.h"

namespace Korv {

// {ADBAF3FC-D5F5-496D-A497-01DA85F15217}
inline constexpr IID IID_IResourceProvider = {
    0xADBAF3FC, 0xD5F5, 0x496D, {0xA4, 0x97, 0x01, 0xDA, 0x85, 0xF1, 0x52, 0x17}};

struct IResourceProvider : public IUnknown {
  // Opens the part uri (resolved against base) and reports its kind, a
  // stream over its bytes and its folder (a new BSTR ending in "/", when
  // folder is not null). Null uri, kind or stream: E_POINTER.
  virtual HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                           BSTR* folder) = 0;
  // A new stream over built-in profile index: 0 sRGB, 1 scRGB, 2 SWOP CMYK.
  // Null stream: E_POINTER; another index: E_INVALIDARG.
  virtual HRESULT GetBuiltInProfile(int index, IStream** stream) = 0;
};

}  // namespace Korv
