// The raw part writer behind the processor's WritePart: single named parts
// written into a new package with their content types.
#pragma once

#include "EXPSContentType.h"
#include "com/Unknown.h"

inline constexpr IID IID_IXPSStreamWriter = {
    0x00D7EE80, 0xD1F8, 0x4664, {0xAB, 0x34, 0x32, 0xB6, 0x6A, 0xA4, 0x4B, 0xE1}};

struct IXPSStreamWriter : IUnknown {
  virtual HRESULT WritePart(const char* name, const void* data, ULONG size, Korv::EXPSContentType type) = 0;
};
