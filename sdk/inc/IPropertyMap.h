// Named VARIANT values in two sections: client settings (the properties) and
// objects shared along a pipeline (the shared values).
#pragma once

#include "atl/IidOf.h"
#include "com/OleAuto.h"
#include "com/Unknown.h"

inline constexpr IID IID_IPropertyMap = {0x1DFBAECD, 0xCEA7, 0x4955, {0x9B, 0xE9, 0x80, 0x6D, 0xA0, 0x95, 0x66, 0xFF}};

// Names are compared by their UTF-16 code units (case-sensitive); an empty name
// is refused with E_INVALIDARG and a null one with E_POINTER. A missing name is
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND) for the Get methods and success for the
// Remove methods.
struct IPropertyMap : IUnknown {
  // Stores a copy of value (strings duplicated, interfaces AddRef'd). A value
  // equal to the stored one (same type and VarCmp equal, or both VT_NULL) leaves
  // the stored one in place. A value that cannot be copied fails the call and
  // leaves the section as it was.
  virtual HRESULT SetProperty(const WCHAR* name, const VARIANT* value) = 0;
  // value must hold a valid VARIANT; it is cleared and receives a copy. On
  // failure it is left as it was.
  virtual HRESULT GetProperty(const WCHAR* name, VARIANT* value) = 0;
  virtual HRESULT RemoveProperty(const WCHAR* name) = 0;
  // TRUE when the shared-values section holds name; FALSE otherwise and on any
  // failure.
  virtual BOOL HasSharedValue(const WCHAR* name) = 0;
  virtual HRESULT SetSharedValue(const WCHAR* name, const VARIANT* value) = 0;
  virtual HRESULT GetSharedValue(const WCHAR* name, VARIANT* value) = 0;
  virtual HRESULT RemoveSharedValue(const WCHAR* name) = 0;
};

ATL_DECLARE_IID(IPropertyMap, IID_IPropertyMap);

namespace Korv {

// A new, empty bag with one reference for the caller.
HRESULT CreatePropertyBag(IPropertyMap** bag);

}  // namespace Korv
