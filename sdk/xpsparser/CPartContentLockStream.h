// A lockable stream over a part's content lent by its part stream
// (IPartContentStream), in place of a memory copy of it: it reads, seeks,
// states and locks as a memory stream holding those bytes would. The first
// call that would change its length (a write, or a seek past its end) moves
// the content into a memory stream of its own, which then answers every call.
#pragma once

#include "CLockStreamBase.h"
#include "IPartContentStream.h"
#include "atl/CComPtr.h"

namespace Korv {

class CPartContentLockStream : public CLockStreamBase {
 public:
  // Holds `owner`, whose content `data` (`size` bytes, at least one) is.
  CPartContentLockStream(IPartContentStream* owner, BYTE* data, ULONG size);
  ~CPartContentLockStream() override = default;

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

  HRESULT Lock(void** data, ULONGLONG* size) override;
  void Unlock() override;

 private:
  // The memory stream the content moved to (made on the first call).
  ILockStream* Own();
  static FILETIME Now();

  CComPtr<IPartContentStream> m_owner;
  BYTE* m_data;
  ULONGLONG m_length;
  ULONGLONG m_position = 0;
  FILETIME m_created{};
  FILETIME m_accessed{};
  CComPtr<ILockStream> m_own;
};

}  // namespace Korv
