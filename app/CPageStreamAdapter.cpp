/*
 * Presents a pipeline read stream as a COM sequential stream: reads and the question for the whole
 * length are forwarded to the stream it holds, and one reference count, the base class's, serves
 * both interfaces.
 */
#include "CPageStreamAdapter.h"

#include "CException.h"
#include "PartWholeLength.h"

namespace Korv {

CPageStreamAdapter::CPageStreamAdapter(IPrintReadStream* stream) : m_stream(stream) { KORV_CHECK_POINTER(stream); }

HRESULT CPageStreamAdapter::QueryInterface(REFIID riid, void** object) {
  if (object != nullptr && IsEqualIID(riid, IID_ISaxWholeInput)) {
    *object = static_cast<ISaxWholeInput*>(this);
    // The caller gets a counted reference of its own and must release it.
    AddRef();
    return S_OK;
  }
  return CSequentialStreamBase::QueryInterface(riid, object);
}

HRESULT CPageStreamAdapter::Read(void* buffer, ULONG count, ULONG* read) {
  // The end-of-part flag is not part of a sequential read: a short count says it.
  BOOL endOfFile = FALSE;
  return m_stream->ReadBytes(buffer, count, read, &endOfFile);
}

HRESULT CPageStreamAdapter::Write(const void* buffer, ULONG count, ULONG* written) { return E_NOTIMPL; }

HRESULT CPageStreamAdapter::GetWholeLength(ULONGLONG* length) { return PartWholeLength(m_stream, length); }

}  // namespace Korv
