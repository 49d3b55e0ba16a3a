// Abstract base of the pipeline read streams answering IUnknown and
// IPrintReadStream. TInterface is IPrintReadStream or an interface that extends
// it (whose class then adds its own identifier after the base's answer).
#pragma once

#include "CUnknownImplT.h"
#include "pipeline/Pipeline.h"

namespace Korv {

template <class TInterface>
class CPrintReadStreamBaseT : public CUnknownImplT<TInterface, IID_IPrintReadStream> {
 protected:
  CPrintReadStreamBaseT() = default;
};

using CPrintReadStreamBase = CPrintReadStreamBaseT<IPrintReadStream>;

}  // namespace Korv
