// Abstract base of the pipeline write streams answering IUnknown and
// IPrintWriteStream. TInterface is IPrintWriteStream or an interface that
// extends it (whose class then adds its own identifier after the base's answer).
#pragma once

#include "CUnknownImplT.h"
#include "pipeline/Pipeline.h"

namespace Korv {

template <class TInterface>
class CPrintWriteStreamBaseT : public CUnknownImplT<TInterface, IID_IPrintWriteStream> {
 protected:
  CPrintWriteStreamBaseT() = default;
};

using CPrintWriteStreamBase = CPrintWriteStreamBaseT<IPrintWriteStream>;

}  // namespace Korv
