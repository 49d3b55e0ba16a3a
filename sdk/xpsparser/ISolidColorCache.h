// The per-document interning set of colours: equal colours (same channel
// bytes, pixel format and the very same profile objects) become one shared
// object for every page of a document.
#pragma once

#include "IColorMatchedColor.h"
#include "com/Unknown.h"

namespace Korv {

// {6774C374-129F-4779-9D9F-7EBAA3EED98D}
inline constexpr IID IID_ISolidColorCache = {
    0x6774C374, 0x129F, 0x4779, {0x9D, 0x9F, 0x7E, 0xBA, 0xA3, 0xEE, 0xD9, 0x8D}};

struct ISolidColorCache : public IUnknown {
  // Hands out, with a reference, the held colour equal to color, or else
  // holds color and hands it out. Null color or out: E_POINTER; a failure of
  // the objects' own operations is returned and leaves the set unchanged.
  virtual HRESULT Intern(IColorMatchedColor* color, IColorMatchedColor** out) = 0;
  // Releases every held colour.
  virtual HRESULT Clear() = 0;
};

// A new, empty colour cache with one reference. Null out: E_POINTER.
HRESULT CreateSolidColorCache(ISolidColorCache** out);

}  // namespace Korv
