// The error object of the calling thread, as COM keeps one per thread: an
// operation that fails may leave a description of its failure there before it
// returns the HRESULT, and its caller takes it right after the failing call.
// Every fiber of a thread shares the thread's one slot.
#pragma once

#include <string>

#include "OleAuto.h"

inline constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

// Replaces the thread's error object (null clears the slot). E_INVALIDARG
// unless reserved is 0.
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands the thread's error object to the caller and clears the slot: S_OK with
// the object, S_FALSE with null when there is none. E_INVALIDARG unless
// reserved is 0; E_POINTER for a null out.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
// A new error object with one reference that holds description (copied) and
// no GUID, source or help; what CreateErrorInfo and its SetDescription make.
HRESULT CreateErrorInfoWithDescription(const WCHAR* description, IErrorInfo** info);

// Conveniences over the three calls: the thread's error object becomes one
// with description; the description of the thread's error object taken away,
// empty when there is none or it has none.
HRESULT SetErrorDescription(const WCHAR* description);
std::u16string TakeErrorDescription();
