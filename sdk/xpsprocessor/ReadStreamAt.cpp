#include "ReadStreamAt.h"

namespace Korv {

HRESULT ReadStreamAt(IPrintReadStream* stream, ULONGLONG offset, void* buffer, ULONG count, ULONG* read,
                     BOOL* endOfStream) {
  if (stream == nullptr || buffer == nullptr || read == nullptr) return E_POINTER;
  *read = 0;
  if (endOfStream != nullptr) *endOfStream = FALSE;
  if (offset > static_cast<ULONGLONG>(INT64_MAX)) return E_INVALIDARG;
  ULONGLONG position = 0;
  HRESULT hr = stream->Seek(static_cast<LONGLONG>(offset), 0, &position);
  if (FAILED(hr)) return hr;
  if (position != offset) {
    // The stream could not go there: it ends before offset.
    if (endOfStream != nullptr) *endOfStream = TRUE;
    return S_OK;
  }
  ULONG total = 0;
  while (total < count) {
    ULONG got = 0;
    BOOL end = FALSE;
    hr = stream->ReadBytes(static_cast<BYTE*>(buffer) + total, count - total, &got, &end);
    if (FAILED(hr)) return hr;
    if (got > count - total) return E_UNEXPECTED;
    total += got;
    if (end || got == 0) {
      if (endOfStream != nullptr) *endOfStream = TRUE;
      break;
    }
  }
  *read = total;
  return S_OK;
}

}  // namespace Korv
