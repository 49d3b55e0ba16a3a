// The write stream that part objects hand out: IPrintWriteStream plus the
// hand-over of the written bytes once closed.
#pragma once

#include "pipeline/Pipeline.h"

inline constexpr IID IID_IXPSWriteStream = {
    0xFABE53F0, 0xFB5F, 0x4602, {0xAA, 0x9D, 0x59, 0xEF, 0x9C, 0x41, 0x69, 0x15}};

struct IXPSWriteStream : IPrintWriteStream {
  // The written bytes; E_UNEXPECTED before Close. The block stays owned by the
  // stream.
  virtual HRESULT GetData(void** data, ULONG* size) = 0;
};
