// The factories of memory streams.
#include "CException.h"
#include "CMemoryStream.h"
#include "ILockStream.h"

namespace Korv {

// *stream is assigned only once construction has succeeded; after a failure the caller's pointer
// is as it was.
HRESULT CreateLockStream(ULONGLONG size, ILockStream** stream) {
  if (stream == nullptr) return E_POINTER;
  KORV_TRY { *stream = new CMemoryStream(size); }
  KORV_CATCH_RETURN
}

HRESULT CreateLockStreamCopy(ISequentialStream* source, ILockStream** stream) {
  if (source == nullptr) return E_POINTER;
  if (stream == nullptr) return E_POINTER;
  // Declared outside the try block so that a stream whose copying failed half-way can still be
  // released below.
  CMemoryStream* copy = nullptr;
  HRESULT hr = S_OK;
  KORV_TRY {
    copy = new CMemoryStream(0);
    copy->CopyFrom(source);
  }
  KORV_CATCH_HR(hr)
  if (FAILED(hr)) {
    if (copy != nullptr) copy->Release();
    return hr;
  }
  *stream = copy;
  return S_OK;
}

}  // namespace Korv
