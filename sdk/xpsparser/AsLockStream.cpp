/*
 * Turns a failed interface query into an exception.
 */
#include "AsLockStream.h"

#include "CException.h"

namespace Korv {

CComPtr<ILockStream> AsLockStream(IUnknown* object) {
  CComPtr<ILockStream> stream;
  // A query that succeeds but yields null throws too.
  if (object == nullptr || FAILED(object->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&stream))) ||
      !stream) {
    KORV_THROW(E_NOINTERFACE);
  }
  return stream;
}

}  // namespace Korv
