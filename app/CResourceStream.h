// A read-only stream over one of the program's built-in resources of type
// "ICCPROFILE", read in place. A resource that is not there still gives a
// stream, which answers E_PENDING to every read, seek and stat.
#pragma once

#include <cstdint>

#include "CStreamImplBase.h"
#include "com/Streams.h"
#include "resources/Resources.h"

namespace Korv {

class CResourceStream final : public CStreamImplBase {
 public:
  // Finds resource id of type "ICCPROFILE" in the program; the stream starts
  // at its first byte.
  explicit CResourceStream(WORD id);
  ~CResourceStream() override;

  // IUnknown, ISequentialStream and IStream.
  HRESULT QueryInterface(REFIID riid, void** object) override;

  // Copies what is left, up to count bytes: S_OK also for a short read and at
  // or past the end (0 bytes). Null buffer: E_POINTER.
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  // From the start (0), the position (1) or the end (2). A target before the
  // start, or one whose sum overflows, is refused with E_INVALIDARG and the
  // position kept; a target past the end is taken (reads then give nothing).
  // *newPosition, when given, receives the position, also after a failure.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  // The size; a flag above 1 is E_INVALIDARG.
  HRESULT Stat(STATSTG* stat, DWORD flag) override;
  // The stream is read-only and single: E_NOTIMPL.
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
  HRESULT SetSize(ULARGE_INTEGER newSize) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  HRESULT Clone(IStream** clone) override;

  bool IsLoaded() const { return m_data != nullptr; }

 private:
  HGLOBAL m_resource = nullptr;
  const unsigned char* m_data = nullptr;
  std::uint64_t m_size = 0;
  // An offset from the start; it may lie past the end, never before the start.
  std::uint64_t m_position = 0;
};

}  // namespace Korv
