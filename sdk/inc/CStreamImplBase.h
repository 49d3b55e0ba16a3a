// Abstract IStream implementation base answering IUnknown and ISequentialStream;
// a class adds IStream (and any identifier of its own) after the base's answer.
#pragma once

#include "CUnknownImplT.h"
#include "com/Streams.h"

namespace Korv {

template <class TInterface>
class CStreamImplBaseT : public CUnknownImplT<TInterface, IID_ISequentialStream> {
 protected:
  CStreamImplBaseT() = default;
};

using CStreamImplBase = CStreamImplBaseT<IStream>;

}  // namespace Korv
