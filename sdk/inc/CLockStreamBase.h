// Abstract base of the lockable streams: the object pattern answering IUnknown
// and ISequentialStream; the classes add ILockStream and IStream. TInterface is
// ILockStream or an interface that extends it.
#pragma once

#include "CUnknownImplT.h"
#include "ILockStream.h"

namespace Korv {

template <class TInterface>
class CLockStreamBaseT : public CUnknownImplT<TInterface, IID_ISequentialStream> {
 protected:
  CLockStreamBaseT() = default;
};

using CLockStreamBase = CLockStreamBaseT<ILockStream>;

}  // namespace Korv
