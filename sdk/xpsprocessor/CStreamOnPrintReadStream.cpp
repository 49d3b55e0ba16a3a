/*
 * Adapts a pipeline read stream to IStream by passing Read and Seek on to it and refusing the
 * operations that would write, copy or lock. GetContent is a second way in: it asks the wrapped
 * stream for its read file and hands out that file's buffer without copying. The wrapped stream is
 * referenced from construction to destruction.
 */
#include "CStreamOnPrintReadStream.h"

#include "CException.h"
#include "IXPSReadFile.h"

namespace Korv {

CStreamOnPrintReadStream::CStreamOnPrintReadStream(IPrintReadStream* stream) : m_stream(stream) {
  // Read and Seek use m_stream without a test, so a null stream has to be stopped here.
  KORV_CHECK_POINTER(stream);
  m_stream->AddRef();
}

CStreamOnPrintReadStream::~CStreamOnPrintReadStream() {
  if (m_stream != nullptr) m_stream->Release();
}

HRESULT CStreamOnPrintReadStream::QueryInterface(REFIID riid, void** object) {
  const HRESULT hr = CStreamImplBaseT<IPartContentStream>::QueryInterface(riid, object);
  return QueryInterfaceAfterBase(hr, static_cast<IPartContentStream*>(this), riid, object,
                                 {&IID_IStream, &IID_IPartContentStream});
}

HRESULT CStreamOnPrintReadStream::Read(void* buffer, ULONG count, ULONG* read) {
  BOOL endOfFile = FALSE;
  return m_stream->ReadBytes(buffer, count, read, &endOfFile);
}

HRESULT CStreamOnPrintReadStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT CStreamOnPrintReadStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  ULONGLONG position = 0;
  const HRESULT hr = m_stream->Seek(move.QuadPart, origin, &position);
  if (FAILED(hr)) return hr;
  // IStream callers may pass null when they do not need the new position, hence the local
  // variable.
  if (newPosition != nullptr) newPosition->QuadPart = position;
  return hr;
}

HRESULT CStreamOnPrintReadStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT CStreamOnPrintReadStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}
HRESULT CStreamOnPrintReadStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT CStreamOnPrintReadStream::Revert() { return E_NOTIMPL; }
HRESULT CStreamOnPrintReadStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CStreamOnPrintReadStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CStreamOnPrintReadStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
HRESULT CStreamOnPrintReadStream::Clone(IStream**) { return E_NOTIMPL; }

HRESULT CStreamOnPrintReadStream::GetContent(BYTE** data, ULONG* size) {
  if (data == nullptr || size == nullptr) return E_POINTER;
  *data = nullptr;
  *size = 0;
  IXPSReadFile* file = nullptr;
  if (FAILED(m_stream->QueryInterface(IID_IXPSReadFile, reinterpret_cast<void**>(&file))) || file == nullptr)
    return E_NOINTERFACE;
  // The whole part is loaded first, so that the buffer asked for next covers all of it.
  HRESULT hr = file->LoadAll();
  void* block = nullptr;
  ULONG length = 0;
  if (SUCCEEDED(hr)) hr = file->GetBuffer(&block, &length);
  // Drops only the reference that QueryInterface added; m_stream still holds the wrapped stream.
  // The caller gets a borrowed block and must not free it.
  file->Release();
  if (FAILED(hr)) return hr;
  *data = static_cast<BYTE*>(block);
  *size = length;
  return S_OK;
}

}  // namespace Korv
