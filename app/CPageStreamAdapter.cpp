#include "CPageStreamAdapter.h"

#include "CException.h"

namespace Korv {

CPageStreamAdapter::CPageStreamAdapter(IPrintReadStream* stream) : m_stream(stream) { KORV_CHECK_POINTER(stream); }

HRESULT CPageStreamAdapter::Read(void* buffer, ULONG count, ULONG* read) {
  // The end-of-part flag is not part of a sequential read: a short count says it.
  BOOL endOfFile = FALSE;
  return m_stream->ReadBytes(buffer, count, read, &endOfFile);
}

HRESULT CPageStreamAdapter::Write(const void* buffer, ULONG count, ULONG* written) { return E_NOTIMPL; }

}  // namespace Korv
