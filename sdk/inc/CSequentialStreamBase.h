// Abstract base of ISequentialStream objects answering IUnknown and
// ISequentialStream.
#pragma once

#include "CUnknownImplT.h"
#include "com/Streams.h"

namespace Korv {

template <class TInterface>
class CSequentialStreamBaseT : public CUnknownImplT<TInterface, IID_ISequentialStream> {
 protected:
  CSequentialStreamBaseT() = default;
};

using CSequentialStreamBase = CSequentialStreamBaseT<ISequentialStream>;

}  // namespace Korv
