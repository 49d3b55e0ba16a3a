// The per-document interning set of clip path data: equal clips (same fill
// rule, transform, unfilled-figure flag and bitwise the same geometry) become
// one shared object for every page of a document.
#pragma once

#include "IDataPath.h"
#include "com/Unknown.h"

namespace Korv {

// {A85ABC46-5F89-4ABE-AB5E-19F859F64C65}
inline constexpr IID IID_IClipCache = {
    0xA85ABC46, 0x5F89, 0x4ABE, {0xAB, 0x5E, 0x19, 0xF8, 0x59, 0xF6, 0x4C, 0x65}};

struct IClipCache : public IUnknown {
  // Hands out, with a reference, the held clip equal to clip, or else holds
  // clip and hands it out. Null clip or out: E_POINTER; a failure of the
  // objects' own operations is returned and leaves the set unchanged.
  virtual HRESULT Intern(IDataPath* clip, IDataPath** out) = 0;
  // Releases every held clip.
  virtual HRESULT Clear() = 0;
};

// A new, empty clip cache with one reference. Null out: E_POINTER.
HRESULT CreateClipCache(IClipCache** out);

}  // namespace Korv
