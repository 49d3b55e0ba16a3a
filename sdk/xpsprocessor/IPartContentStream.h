// An IStream over one package part that can also lend the part's whole
// content where it lies, so that a reader keeping the bytes needs no copy.
#pragma once

#include "com/Streams.h"

inline constexpr IID IID_IPartContentStream = {
    0x7C3D91B4, 0x52E8, 0x4A06, {0xB1, 0x7F, 0x3E, 0x90, 0x4C, 0xD2, 0x68, 0xA5}};

struct IPartContentStream : IStream {
  // Reads whatever of the part is not read yet and lends its content: *size
  // bytes at *data, which stay where they are and writable by the borrower
  // alone while the stream lives. A failure to read the part is returned.
  virtual HRESULT GetContent(BYTE** data, ULONG* size) = 0;
};
