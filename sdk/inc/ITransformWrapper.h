// The optional own transform of a node, a data path or a brush. A plain base of
// those objects: no identifier and no reference count of its own; a holder
// reaches it by converting the object's main interface pointer.
#pragma once

#include "CTransformT.h"
#include "com/WinError.h"

namespace Korv {

struct ITransformWrapper {
  // Null is E_POINTER. Stores a copy unless the six values are bit for bit the
  // identity's, which clears the stored transform instead.
  virtual HRESULT SetTransform(const CTransformT<double>* transform) = 0;
  // The stored transform, or the identity when none is stored.
  virtual CTransformT<double> GetTransform() = 0;

 protected:
  ~ITransformWrapper() = default;
};

}  // namespace Korv
