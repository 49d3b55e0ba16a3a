// One metadata entry of a decoded frame: an id and a value, each copied out on
// request into a caller's empty PROPVARIANT, which the caller clears.
#pragma once

#include "com/PropVariant.h"
#include "com/Unknown.h"

namespace Korv {

// {E8B53F9B-5713-4E16-81F7-BFD7A5C0EBF2}
inline constexpr IID IID_IMetadataItem = {0xE8B53F9B, 0x5713, 0x4E16, {0x81, 0xF7, 0xBF, 0xD7, 0xA5, 0xC0, 0xEB, 0xF2}};

struct IMetadataItem : public IUnknown {
  // E_POINTER for a null out.
  virtual HRESULT GetId(PROPVARIANT* out) = 0;
  virtual HRESULT GetValue(PROPVARIANT* out) = 0;
};

}  // namespace Korv
