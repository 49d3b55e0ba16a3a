/*
 * Passes the stream calls straight to the wrapped stream and returns its HRESULTs unchanged, so a
 * Seek or Read here moves that stream's own position. GetBytes takes the other path: it asks the
 * lock handler for the content and leaves the position out of it.
 */
#include "CLockStreamBytes.h"

namespace Korv {

// m_stream is a plain pointer that owns nothing, so when m_lock throws here there is nothing to
// release through it.
CLockStreamBytes::CLockStreamBytes(ILockStream* stream) : m_stream(stream), m_lock(stream) {}

HRESULT CLockStreamBytes::GetBytes(const BYTE** data, ULONGLONG* size) {
  // Null outputs are refused before the try block. A throw from GetContent leaves both outputs
  // untouched, because they are assigned only after it returns.
  if (data == nullptr || size == nullptr) return E_POINTER;
  KORV_TRY {
    const BYTE* content = nullptr;
    *size = m_lock.GetContent(&content);
    *data = content;
  }
  KORV_CATCH_RETURN
}

HRESULT CLockStreamBytes::Read(void* buffer, ULONG count, ULONG* read) { return m_stream->Read(buffer, count, read); }

HRESULT CLockStreamBytes::Write(const void* buffer, ULONG count, ULONG* written) {
  return m_stream->Write(buffer, count, written);
}

HRESULT CLockStreamBytes::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  return m_stream->Seek(move, origin, newPosition);
}

HRESULT CLockStreamBytes::SetSize(ULARGE_INTEGER newSize) { return m_stream->SetSize(newSize); }

HRESULT CLockStreamBytes::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                 ULARGE_INTEGER* written) {
  return m_stream->CopyTo(target, count, read, written);
}

HRESULT CLockStreamBytes::Commit(DWORD flags) { return m_stream->Commit(flags); }

HRESULT CLockStreamBytes::Revert() { return m_stream->Revert(); }

HRESULT CLockStreamBytes::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) {
  return m_stream->LockRegion(offset, count, lockType);
}

HRESULT CLockStreamBytes::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) {
  return m_stream->UnlockRegion(offset, count, lockType);
}

HRESULT CLockStreamBytes::Stat(STATSTG* stat, DWORD flag) { return m_stream->Stat(stat, flag); }

// The clone comes from the wrapped stream directly, without this wrapper around it.
HRESULT CLockStreamBytes::Clone(IStream** clone) { return m_stream->Clone(clone); }

}  // namespace Korv
