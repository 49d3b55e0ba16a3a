// Makes the segment generator of a kind (0 outline, 1 hairline) for one
// output precision.
#pragma once

#include <new>

#include "CStrokeHairlineSegmentGeneratorT.h"
#include "CStrokeOutlineSegmentGeneratorT.h"

namespace Korv {

// Allocates one of two generator classes by number and reports failure as an HRESULT; the new
// object still needs Initialize, which sets its output, join and miter limit.
template <class T>
class CStrokeSegmentGeneratorCreateT {
 public:
  static HRESULT Create(std::int32_t kind, IStrokeSegmentGenerator** generator) {
    if (generator == nullptr) return E_POINTER;
    *generator = nullptr;
    IStrokeSegmentGenerator* made = nullptr;
    switch (kind) {
      case 0:
        made = new (std::nothrow) CStrokeOutlineSegmentGeneratorT<T>();
        break;
      case 1:
        made = new (std::nothrow) CStrokeHairlineSegmentGeneratorT<T>();
        break;
      default:
        // Any other kind, such as 2, leaves here with *generator already null.
        return E_INVALIDARG;
    }
    // The nothrow new yields null instead of throwing, so this one test covers both kinds.
    if (made == nullptr) return E_OUTOFMEMORY;
    *generator = made;
    return S_OK;
  }
};

}  // namespace Korv
