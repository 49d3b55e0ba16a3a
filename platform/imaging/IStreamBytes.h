// A stream whose whole content lies in memory: GetBytes hands out its address
// and size, which stay valid and unchanged while the stream lives. The
// imaging factory decodes such a stream's bytes where they lie instead of
// reading them into a copy of its own.
#pragma once

#include "com/Streams.h"

inline constexpr IID IID_IStreamBytes = {0x6B0E5C41, 0x93D2, 0x4F7A, {0x8E, 0x15, 0x2C, 0x74, 0xA9, 0x3B, 0xD0, 0x58}};

struct IStreamBytes : IStream {
  // The content: *size bytes at *data (null when the size is 0).
  virtual HRESULT GetBytes(const BYTE** data, ULONGLONG* size) = 0;
};
