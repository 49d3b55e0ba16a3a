/*
 * Adapts an IStream to the pipeline's read interface, holding one reference to it from
 * construction to destruction. The constructor reports its outcome through result, and an object
 * built on a null stream answers valid calls with E_UNEXPECTED. Seek and ReadBytes set their
 * outputs only after the wrapped call has succeeded.
 */
#include "CPrintReadStreamOnStream.h"

#include "CException.h"

namespace Korv {

CPrintReadStreamOnStream::CPrintReadStreamOnStream(IStream* stream, HRESULT* result) : m_stream(stream) {
  if (m_stream != nullptr) m_stream->AddRef();
  HRESULT hr = E_INVALIDARG;
  if (m_stream != nullptr) {
    ULARGE_INTEGER position;
    hr = m_stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, &position);
    // Other success codes, such as S_FALSE, become S_OK here.
    if (SUCCEEDED(hr)) hr = S_OK;
  }
  if (result != nullptr) *result = hr;
}

CPrintReadStreamOnStream::~CPrintReadStreamOnStream() {
  if (m_stream != nullptr) m_stream->Release();
}

HRESULT CPrintReadStreamOnStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
  KORV_TRY {
    KORV_CHECK(newPosition != nullptr, E_INVALIDARG);
    KORV_CHECK(origin <= STREAM_SEEK_END, E_INVALIDARG);
    KORV_CHECK(m_stream != nullptr, E_UNEXPECTED);
    ULARGE_INTEGER position;
    position.QuadPart = 0;
    KORV_CHECK_HR(m_stream->Seek(MakeLargeInteger(move), origin, &position));
    *newPosition = position.QuadPart;
  }
  KORV_CATCH_RETURN
}

// A short read is not the end: 10 bytes for a request of 100 give FALSE.
HRESULT CPrintReadStreamOnStream::ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) {
  KORV_TRY {
    KORV_CHECK(buffer != nullptr && read != nullptr && endOfFile != nullptr, E_INVALIDARG);
    KORV_CHECK(m_stream != nullptr, E_UNEXPECTED);
    ULONG count = 0;
    KORV_CHECK_HR(m_stream->Read(buffer, requested, &count));
    // A stream that reports more than was asked for is not believed.
    if (count > requested) KORV_THROW(E_UNEXPECTED);
    *read = count;
    *endOfFile = count == 0 ? TRUE : FALSE;
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
