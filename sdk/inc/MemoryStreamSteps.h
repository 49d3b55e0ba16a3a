// The steps of a stream over one block of memory, shared by the memory
// stream and by streams over bytes held elsewhere that answer as it does.
#pragma once

#include "com/Streams.h"

namespace Korv {

// The place a seek goes to from position in a content of length bytes;
// E_INVALIDARG thrown for another origin, an overflow or a place before the
// start. Past the end is the caller's to grow to or refuse.
ULONGLONG MemoryStreamSeekTarget(LARGE_INTEGER move, DWORD origin, ULONGLONG position, ULONGLONG length);

// Up to count bytes of the length bytes at data, from *position on, into
// buffer; the position moves past them. The number read.
ULONG MemoryStreamRead(const BYTE* data, ULONGLONG length, ULONGLONG* position, void* buffer, ULONG count);

// The state such a stream reports; throws E_POINTER for a null stat and
// E_INVALIDARG for a flag past STATFLAG_NONAME.
void MemoryStreamStat(STATSTG* stat, DWORD flag, ULONGLONG length, const FILETIME& modified, const FILETIME& created,
                      const FILETIME& accessed);

}  // namespace Korv
