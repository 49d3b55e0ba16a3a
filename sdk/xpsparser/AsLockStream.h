#pragma once

#include "ILockStream.h"
#include "atl/CComPtr.h"

namespace Korv {

// The lock stream a cached object is; a null object, or one that is no lock
// stream, is E_NOINTERFACE (thrown).
CComPtr<ILockStream> AsLockStream(IUnknown* object);

}  // namespace Korv
