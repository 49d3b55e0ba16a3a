// The print-pipeline interfaces through which package bytes and parts travel.
// Declarations only; the SDK implements them.
#pragma once

#include "com/Unknown.h"

inline constexpr IID IID_IPrintReadStream = {
    0x4D47A67C, 0x66CC, 0x4430, {0x85, 0x0E, 0xDA, 0xF4, 0x66, 0xFE, 0x5B, 0xC4}};
inline constexpr IID IID_IPrintWriteStream = {
    0x65BB7F1B, 0x371E, 0x4571, {0x8A, 0xC7, 0x91, 0x2F, 0x51, 0x0C, 0x1A, 0x38}};

// Package bytes as read: a seekable source.
struct IPrintReadStream : IUnknown {
  virtual HRESULT Seek(LONGLONG offset, DWORD origin, ULONGLONG* newPosition) = 0;
  virtual HRESULT ReadBytes(void* buffer, ULONG count, ULONG* read, BOOL* endOfFile) = 0;
};

// Package bytes as written: a sink that is closed once complete.
struct IPrintWriteStream : IUnknown {
  virtual HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) = 0;
  virtual void Close() = 0;
};
