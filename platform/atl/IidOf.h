// Interface identifiers by type. There is no __uuidof here, so the typed forms
// of CComPtr::QueryInterface and CComQIPtr look an interface's identifier up in
// the trait IidOf<I>, which each interface that wants those forms specialises:
//
//   ATL_DECLARE_IID(IMyInterface, IID_IMyInterface)   // at global scope
//
// Using a typed form with an interface that has no specialisation does not
// compile; the forms that take an IID argument work with any interface.
#pragma once

#include "com/Streams.h"
#include "com/Unknown.h"

template <class I>
struct IidOf;  // no definition: specialise it with ATL_DECLARE_IID

#define ATL_DECLARE_IID(Interface, iid)          \
  template <>                                    \
  struct IidOf<Interface> {                      \
    static REFIID Get() noexcept { return iid; } \
  }

ATL_DECLARE_IID(IUnknown, IID_IUnknown);
ATL_DECLARE_IID(ISequentialStream, IID_ISequentialStream);
ATL_DECLARE_IID(IStream, IID_IStream);
ATL_DECLARE_IID(IEnumUnknown, IID_IEnumUnknown);
