// The SDK's stream interface: an IStream whose whole content can be locked into
// memory and read as one block, and the factories of memory streams.
#pragma once

#include "com/Streams.h"

inline constexpr IID IID_ILockStream = {0x319A29DF, 0x3F35, 0x477C, {0x8A, 0xB4, 0x80, 0x58, 0xCC, 0x2F, 0xC6, 0xB4}};

struct ILockStream : IStream {
  // Hands out the address and size of the whole content, valid until Unlock.
  virtual HRESULT Lock(void** data, ULONGLONG* size) = 0;
  virtual void Unlock() = 0;
};

namespace Korv {

// A memory stream of size zero bytes, positioned at its start.
HRESULT CreateLockStream(ULONGLONG size, ILockStream** stream);
// A memory stream holding a copy of source's content: an IStream is copied whole
// from its start, a sequential stream from where it stands.
HRESULT CreateLockStreamCopy(ISequentialStream* source, ILockStream** stream);

}  // namespace Korv
