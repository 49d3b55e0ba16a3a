// A read-only file as a lockable stream: Lock maps the whole file into memory,
// and while it is mapped the stream refuses Read and Write.
#pragma once

#include <memory>

#include "CLockStreamBase.h"

namespace Korv {

class CReadOnlyFile;

class CFileLockStream : public CLockStreamBase {
 public:
  // E_POINTER for a null path; the last error when the file cannot be opened.
  explicit CFileLockStream(const WCHAR* path);
  // Unmaps a content still locked, then closes the file.
  ~CFileLockStream() override;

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

  // Maps the whole file read-only. E_ACCESSDENIED when already locked; the last
  // error when the file cannot be mapped (an empty file cannot). A failure
  // leaves the stream unlocked.
  HRESULT Lock(void** data, ULONGLONG* size) override;
  void Unlock() override;

  bool IsLocked() const { return m_mapping != nullptr; }

 private:
  std::unique_ptr<CReadOnlyFile> m_file;
  HANDLE m_mapping = nullptr;
  void* m_view = nullptr;
};

}  // namespace Korv
