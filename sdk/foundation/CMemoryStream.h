// A lockable stream over one growable block of committed memory. Its content is
// limited to 4 GB - 1 bytes: a Write or Seek that would make it longer is refused
// with E_OUTOFMEMORY.
#pragma once

#include "CAutoBufferT.h"
#include "CLockStreamBase.h"

namespace Korv {

class CMemoryStream : public CLockStreamBase {
 public:
  static constexpr ULONGLONG kMaxLength = 0xFFFFFFFFull;

  // A content of size zero bytes, positioned at its start, all three times now.
  // E_OUTOFMEMORY for a size above kMaxLength; the last error when the block
  // cannot be committed.
  explicit CMemoryStream(ULONGLONG size);
  ~CMemoryStream() override = default;

  // Replaces the (empty) content by a copy of source's: an IStream whole from its
  // start (left at its end), a sequential stream from where it stands. Throws.
  void CopyFrom(ISequentialStream* source);

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT SetSize(ULARGE_INTEGER newSize) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  HRESULT Stat(STATSTG* stat, DWORD flag) override;
  HRESULT Clone(IStream** clone) override;

  // The start of the content (null while there is no block) and its length. The
  // address stays valid until the content grows.
  HRESULT Lock(void** data, ULONGLONG* size) override;
  void Unlock() override;

 private:
  // Makes the content `length` bytes long (new bytes zero); the position keeps
  // its offset.
  void GrowTo(ULONGLONG length);
  void WriteAtPosition(const void* buffer, ULONG count);
  static FILETIME Now();

  CAutoVirtualBuffer m_content;
  ULONGLONG m_length = 0;
  ULONGLONG m_position = 0;
  FILETIME m_modified{};
  FILETIME m_created{};
  FILETIME m_accessed{};
};

}  // namespace Korv
