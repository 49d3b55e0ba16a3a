// Named options handed to a component: each property is described by a
// PROPBAG2 record (only its name matters here) and carried in a VARIANT.
#pragma once

#include "com/OleAuto.h"
#include "com/Unknown.h"

struct PROPBAG2 {
  DWORD dwType;
  VARTYPE vt;
  WORD cfType;  // clipboard format
  DWORD dwHint;
  LPWSTR pstrName;
  CLSID clsid;
};

// {22F55882-280B-11D0-A8A9-00A0C90C2004}
inline constexpr IID IID_IPropertyBag2 = {0x22F55882, 0x280B, 0x11D0, {0xA8, 0xA9, 0x00, 0xA0, 0xC9, 0x0C, 0x20, 0x04}};

struct IPropertyBag2 : IUnknown {
  virtual HRESULT Read(ULONG count, PROPBAG2* properties, IUnknown* errorLog, VARIANT* values, HRESULT* results) = 0;
  virtual HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) = 0;
};
