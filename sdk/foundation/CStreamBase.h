// Abstract base of plain IStream objects answering IUnknown and IStream.
#pragma once

#include "CUnknownImplT.h"
#include "com/Streams.h"

namespace Korv {

template <class TInterface>
class CStreamBaseT : public CUnknownImplT<TInterface, IID_IStream> {
 protected:
  CStreamBaseT() = default;
};

using CStreamBase = CStreamBaseT<IStream>;

}  // namespace Korv
