#pragma once

#include "ILockStream.h"
#include "IResourceCache.h"
#include "IResourceProvider.h"
#include "atl/CComPtr.h"

namespace Korv {

// The key a document's resource cache keeps built-in profile index under
// (0 sRGB, 1 scRGB, 2 SWOP CMYK); index must be 0..2.
const WCHAR* BuiltInProfileKey(int index);

// Built-in profile index (0..2, else E_INVALIDARG) as the resource cache keeps
// it under its key: copied there from the provider the first time. A stored
// object that is no lock stream is E_NOINTERFACE; failures are thrown.
CComPtr<ILockStream> CachedBuiltInProfile(IResourceCache* resources, IResourceProvider* provider, int index);

}  // namespace Korv
