#include "ReadStreamAt.h"

namespace Korv {

HRESULT ReadStreamAt(IPrintReadStream* stream, ULONGLONG offset, void* buffer, ULONG count, ULONG* read,
                     BOOL* endOfStream) {
  if (stream == nullptr || buffer == nullptr || read == nullptr) return E_POINTER;
  *read = 0;
  if (endOfStream != nullptr) *endOfStream = FALSE;
  // The stream is never sought past its end: some streams grow when they are,
  // and offsets taken from a file may point anywhere.
  ULONGLONG size = 0;
  HRESULT hr = stream->Seek(0, 2, &size);
  if (FAILED(hr)) return hr;
  if (offset >= size) {
    if (endOfStream != nullptr) *endOfStream = TRUE;
    return S_OK;
  }
  if (count > size - offset) count = static_cast<ULONG>(size - offset);
  ULONGLONG position = 0;
  hr = stream->Seek(static_cast<LONGLONG>(offset), 0, &position);
  if (FAILED(hr)) return hr;
  if (position != offset) return E_UNEXPECTED;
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
