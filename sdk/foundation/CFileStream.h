// A read-only file as a plain IStream.
#pragma once

#include <memory>

#include "CStreamImplBase.h"

namespace Korv {

class CReadOnlyFile;

class CFileStream : public CStreamImplBase {
 public:
  // E_POINTER for a null path; the last error when the file cannot be opened.
  explicit CFileStream(const WCHAR* path);
  ~CFileStream() override;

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

 private:
  std::unique_ptr<CReadOnlyFile> m_file;
};

}  // namespace Korv
