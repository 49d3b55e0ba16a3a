/*
 * Lets code that reads from a COM sequential stream pull its bytes from a pipeline read stream,
 * which is kept referenced for the life of the object. QueryInterface adds ISaxWholeInput to what
 * the base class answers, so a reader can ask GetWholeLength before it chooses how to read.
 */
#include "CSequentialStreamOnPrintReadStream.h"

#include "CException.h"
#include "PartWholeLength.h"

namespace Korv {

CSequentialStreamOnPrintReadStream::CSequentialStreamOnPrintReadStream(IPrintReadStream* stream,
                                                                       HRESULT* result)
    : m_stream(stream) {
  if (m_stream != nullptr) m_stream->AddRef();
  if (result != nullptr) *result = m_stream != nullptr ? S_OK : E_INVALIDARG;
}

CSequentialStreamOnPrintReadStream::~CSequentialStreamOnPrintReadStream() {
  if (m_stream != nullptr) m_stream->Release();
}

HRESULT CSequentialStreamOnPrintReadStream::Read(void* buffer, ULONG size, ULONG* read) {
  // The constructor cannot refuse a null stream, so an object made without one fails here with
  // E_UNEXPECTED.
  KORV_TRY {
    KORV_CHECK(m_stream != nullptr, E_UNEXPECTED);
    BOOL endOfFile = FALSE;
    KORV_CHECK_HR(m_stream->ReadBytes(buffer, size, read, &endOfFile));
  }
  KORV_CATCH_RETURN
}

HRESULT CSequentialStreamOnPrintReadStream::QueryInterface(REFIID riid, void** object) {
  if (object != nullptr && IsEqualIID(riid, IID_ISaxWholeInput)) {
    *object = static_cast<ISaxWholeInput*>(this);
    // The reference belongs to the caller, as COM requires of a successful QueryInterface.
    AddRef();
    return S_OK;
  }
  return CSequentialStreamBase::QueryInterface(riid, object);
}

HRESULT CSequentialStreamOnPrintReadStream::GetWholeLength(ULONGLONG* length) {
  return PartWholeLength(m_stream, length);
}

HRESULT CSequentialStreamOnPrintReadStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

}  // namespace Korv
