/*
 * Holds the position arithmetic, copying and status filling of a memory stream as free functions.
 * They keep no state: the caller passes in content, length and position, and Read advances the
 * position it is given.
 */
#include "MemoryStreamSteps.h"

#include <cstring>

#include "CException.h"

namespace Korv {

ULONGLONG MemoryStreamSeekTarget(LARGE_INTEGER move, DWORD origin, ULONGLONG position, ULONGLONG length) {
  LONGLONG base = 0;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position); break;
    case STREAM_SEEK_END: base = static_cast<LONGLONG>(length); break;
    default: KORV_THROW(E_INVALIDARG);
  }
  LONGLONG target = 0;
  // With length 10, a move of -3 from the end gives 7, while -11 gives -1 and is refused below. A
  // target beyond the length is returned as it is.
  KORV_CHECK(!__builtin_add_overflow(base, move.QuadPart, &target), E_INVALIDARG);
  KORV_CHECK(target >= 0, E_INVALIDARG);
  return static_cast<ULONGLONG>(target);
}

// *position must not exceed length, or the unsigned subtraction wraps and the copy runs past the
// data.
ULONG MemoryStreamRead(const BYTE* data, ULONGLONG length, ULONGLONG* position, void* buffer, ULONG count) {
  const ULONGLONG available = length - *position;
  const ULONG n = available < count ? static_cast<ULONG>(available) : count;
  if (n > 0) std::memcpy(buffer, data + *position, n);
  *position += n;
  return n;
}

void MemoryStreamStat(STATSTG* stat, DWORD flag, ULONGLONG length, const FILETIME& modified, const FILETIME& created, const FILETIME& accessed) {
  KORV_CHECK_POINTER(stat);
  std::memset(stat, 0, sizeof(*stat));
  KORV_CHECK(flag <= STATFLAG_NONAME, E_INVALIDARG);
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = length;
  stat->mtime = modified;
  stat->ctime = created;
  stat->atime = accessed;
  stat->grfMode = STGM_READWRITE;
  stat->grfLocksSupported = LOCK_WRITE;
}

}  // namespace Korv
