// The per-document map from a key (an absolute part name or a built-in
// resource key) to a loaded object, so that every page of a document reuses
// the images, fonts, profiles and dictionary parts already read.
#pragma once

#include "com/Unknown.h"
#include "com/WinTypes.h"

namespace Korv {

// {CA01AB81-DFDD-45E4-A309-BE3D1F89557A}
inline constexpr IID IID_IResourceCache = {
    0xCA01AB81, 0xDFDD, 0x45E4, {0xA3, 0x09, 0xBE, 0x3D, 0x1F, 0x89, 0x55, 0x7A}};

// Keys are NUL-terminated UTF-16 strings compared code unit by code unit
// (case-sensitive, no normalisation). One user at a time; no locks.
struct IResourceCache : public IUnknown {
  // *found is TRUE when key is present. Null key or found: E_POINTER.
  virtual HRESULT Contains(const WCHAR* key, BOOL* found) = 0;
  // Stores object under key with a reference unless the key is present; a
  // present key keeps its first object and takes no reference to this one.
  virtual HRESULT AddIfAbsent(const WCHAR* key, IUnknown* object) = 0;
  // Stores object under key, releasing an object stored there before.
  virtual HRESULT Set(const WCHAR* key, IUnknown* object) = 0;
  // The stored object with a reference added; an absent key gives
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) and leaves *out untouched.
  virtual HRESULT Get(const WCHAR* key, IUnknown** out) = 0;
  // Releases every stored object and removes all entries.
  virtual HRESULT Clear() = 0;
};

// A new, empty cache with one reference. Null out: E_POINTER.
HRESULT CreateResourceCache(IResourceCache** out);

}  // namespace Korv
