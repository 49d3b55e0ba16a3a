/*
 * Forwards pipeline writes to an ISequentialStream, holding one reference to it from construction
 * to destruction; built on a null stream, it answers valid writes with E_UNEXPECTED.
 */
#include "CPrintWriteStreamOnSequentialStream.h"

#include "CException.h"

namespace Korv {

CPrintWriteStreamOnSequentialStream::CPrintWriteStreamOnSequentialStream(ISequentialStream* stream,
                                                                         HRESULT* result)
    : m_stream(stream) {
  if (m_stream != nullptr) m_stream->AddRef();
  if (result != nullptr) *result = m_stream != nullptr ? S_OK : E_INVALIDARG;
}

CPrintWriteStreamOnSequentialStream::~CPrintWriteStreamOnSequentialStream() {
  if (m_stream != nullptr) m_stream->Release();
}

// The stream's own count goes straight into written, so callers must compare it with size to
// notice a short write reported as success.
HRESULT CPrintWriteStreamOnSequentialStream::WriteBytes(const void* buffer, ULONG size, ULONG* written) {
  KORV_TRY {
    KORV_CHECK(buffer != nullptr && written != nullptr, E_INVALIDARG);
    KORV_CHECK(m_stream != nullptr, E_UNEXPECTED);
    KORV_CHECK_HR(m_stream->Write(buffer, size, written));
  }
  KORV_CATCH_RETURN
}

void CPrintWriteStreamOnSequentialStream::Close() {}

}  // namespace Korv
