/*
 * Asks a stream for IXPSReadFile and passes the question on, so that a stream without that
 * interface gives S_FALSE, not an error.
 */
#include "PartWholeLength.h"

#include "IXPSReadFile.h"
#include "atl/CComPtr.h"

namespace Korv {

HRESULT PartWholeLength(IPrintReadStream* stream, ULONGLONG* length) {
  if (length == nullptr) return E_POINTER;
  *length = 0;
  CComPtr<IXPSReadFile> part;
  if (stream == nullptr || FAILED(stream->QueryInterface(IID_IXPSReadFile, reinterpret_cast<void**>(&part))) ||
      !part) {
    return S_FALSE;
  }
  return part->GetWholeLength(length);
}

}  // namespace Korv
