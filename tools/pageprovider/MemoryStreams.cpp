/*
 * Builds streams by copying bytes into a new lock stream and rewinding it, so the source may go
 * away afterwards; the output is set only once every step has succeeded.
 */
#include "BuiltInProfiles.h"
#include "CException.h"
#include "ILockStream.h"
#include "atl/CComPtr.h"

namespace Korv {

HRESULT CreateMemoryStream(const void* data, std::size_t size, IStream** stream) {
  if (stream == nullptr || (data == nullptr && size != 0)) return E_POINTER;
  KORV_TRY {
    CComPtr<ILockStream> memory;
    KORV_CHECK_HR(CreateLockStream(0, &memory));
    if (size != 0) {
      ULONG written = 0;
      KORV_CHECK_HR(memory->Write(data, static_cast<ULONG>(size), &written));
      // Also catches a size beyond ULONG: the cast cuts it down, so written cannot equal size.
      if (written != size) KORV_THROW(E_FAIL);
    }
    KORV_CHECK_HR(memory->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr));
    *stream = memory.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CreateBuiltInProfileStream(int index, IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (!GetBuiltInProfileBytes(index, &data, &size)) return E_INVALIDARG;
  return CreateMemoryStream(data, size, stream);
}

}  // namespace Korv
