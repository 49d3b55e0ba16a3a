// The stream a decoding container hands the imaging factory in place of a
// lockable stream (ILockStream): every call goes to that stream, which stays
// locked while this object lives, and GetBytes lends its locked content, so
// the factory decodes the bytes where they lie instead of reading a copy.
// The locked content stays as it is while locked, as ILockStream promises.
#pragma once

#include "CLockHandler.h"
#include "CUnknownImplT.h"
#include "ILockStream.h"
#include "imaging/IStreamBytes.h"

namespace Korv {

class CLockStreamBytes : public CUnknownImplT<IStreamBytes, IID_ISequentialStream, IID_IStream, IID_IStreamBytes> {
 public:
  // Locks `stream` (a failure is thrown).
  explicit CLockStreamBytes(ILockStream* stream);

  HRESULT GetBytes(const BYTE** data, ULONGLONG* size) override;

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
  ILockStream* m_stream;  // held by m_lock
  CLockHandler<ILockStream> m_lock;
};

}  // namespace Korv
