/*
 * Answers from the lent bytes while m_own is empty, and forwards to m_own once it is set. The
 * switch happens in Own, reached from Write and from a Seek beyond the end, and it is one-way:
 * m_position and m_accessed are not used afterwards. The methods that return E_NOTIMPL do so in
 * both states.
 */
#include "CPartContentLockStream.h"

#include <cstring>

#include "CException.h"
#include "MemoryStreamSteps.h"
#include "com/ComTime.h"

namespace Korv {

CPartContentLockStream::CPartContentLockStream(IPartContentStream* owner, BYTE* data, ULONG size)
    : m_owner(owner), m_data(data), m_length(size) {
  KORV_CHECK_POINTER(owner);
  KORV_CHECK_POINTER(data);
  m_created = Now();
  m_accessed = m_created;
}

FILETIME CPartContentLockStream::Now() {
  FILETIME now{};
  KORV_CHECK_HR(CoFileTimeNow(&now));
  return now;
}

ILockStream* CPartContentLockStream::Own() {
  if (!m_own) {
    // Filled through a local and stored in m_own last, so a failed create, write or seek leaves
    // this object on the lent bytes at its old position.
    CComPtr<ILockStream> own;
    KORV_CHECK_HR(CreateLockStream(0, &own));
    ULONG written = 0;
    KORV_CHECK_HR(own->Write(m_data, static_cast<ULONG>(m_length), &written));
    // Writing the copy left the new stream at its end. If 10 of 100 bytes had been read, the
    // caller's next write has to land at 10, not 100.
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(m_position);
    KORV_CHECK_HR(own->Seek(at, STREAM_SEEK_SET, nullptr));
    // (The lent bytes stay held: a lock taken before still reads them.)
    m_own = own;
  }
  return m_own;
}

HRESULT CPartContentLockStream::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CLockStreamBase::QueryInterface(riid, object), static_cast<ILockStream*>(this),
                                 riid, object, {&IID_ILockStream, &IID_IStream});
}

HRESULT CPartContentLockStream::Read(void* buffer, ULONG count, ULONG* read) {
  if (m_own) return m_own->Read(buffer, count, read);
  KORV_TRY {
    KORV_CHECK_POINTER(buffer);
    ULONG n = 0;
    if (count > 0) {
      // A read of zero bytes leaves the access time alone. The clock comes before the copy, so its
      // failure does not move the position.
      m_accessed = Now();
      n = MemoryStreamRead(m_data, m_length, &m_position, buffer, count);
    }
    if (read != nullptr) *read = n;
  }
  KORV_CATCH_RETURN
}

HRESULT CPartContentLockStream::Write(const void* buffer, ULONG count, ULONG* written) {
  // Own throws on failure, hence the try around a call that itself returns an HRESULT.
  KORV_TRY { return Own()->Write(buffer, count, written); }
  KORV_CATCH_RETURN
}

// A target equal to the length stays on the lent bytes: of 100 bytes, 100 is just recorded, while
// 101 goes to Own. The same move can be repeated there because Own has carried m_position over.
HRESULT CPartContentLockStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  if (m_own) return m_own->Seek(move, origin, newPosition);
  KORV_TRY {
    const ULONGLONG target = MemoryStreamSeekTarget(move, origin, m_position, m_length);
    // Past the end the content grows: the memory stream's own seek does that.
    if (target > m_length) return Own()->Seek(move, origin, newPosition);
    m_position = target;
    if (newPosition != nullptr) newPosition->QuadPart = m_position;
  }
  KORV_CATCH_RETURN
}

HRESULT CPartContentLockStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }

HRESULT CPartContentLockStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

HRESULT CPartContentLockStream::Commit(DWORD) { return E_NOTIMPL; }

HRESULT CPartContentLockStream::Revert() { return E_NOTIMPL; }

HRESULT CPartContentLockStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CPartContentLockStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CPartContentLockStream::Stat(STATSTG* stat, DWORD flag) {
  if (m_own) return m_own->Stat(stat, flag);
  KORV_TRY { MemoryStreamStat(stat, flag, m_length, m_created, m_created, m_accessed); }
  KORV_CATCH_RETURN
}

HRESULT CPartContentLockStream::Clone(IStream**) { return E_NOTIMPL; }

HRESULT CPartContentLockStream::Lock(void** data, ULONGLONG* size) {
  if (m_own) return m_own->Lock(data, size);
  KORV_TRY {
    KORV_CHECK_POINTER(data);
    KORV_CHECK_POINTER(size);
    *data = m_data;
    *size = m_length;
  }
  KORV_CATCH_RETURN
}

void CPartContentLockStream::Unlock() {
  if (m_own) m_own->Unlock();
}

}  // namespace Korv
