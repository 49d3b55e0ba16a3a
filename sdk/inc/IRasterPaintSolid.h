// A paint of one colour. The colour is kept as the bytes and descriptor given;
// it is unpacked into a context's colour type only when drawn.
#pragma once

#include <cstdint>

#include "IRasterPaint.h"
#include "SPixelFormat.h"

namespace Korv {

// {2B7DF1E8-577A-47D5-A81D-E08D942CE762}
inline constexpr IID IID_IRasterPaintSolid = {
    0x2B7DF1E8, 0x577A, 0x47D5, {0xA8, 0x1D, 0xE0, 0x8D, 0x94, 0x2C, 0xE7, 0x62}};

struct IRasterPaintSolid : public IRasterPaint {
  virtual ~IRasterPaintSolid() = default;
  // size 0: E_INVALIDARG; fewer bytes than one pixel of format:
  // STRSAFE_E_INSUFFICIENT_BUFFER.
  virtual HRESULT SetColor(const void* color, std::uint64_t size, const SPixelFormat* format) = 0;
  // E_PENDING while no colour was set; the bytes stay valid until the next SetColor.
  virtual HRESULT GetColor(const void** color, std::uint64_t* size, SPixelFormat* format) = 0;
};

}  // namespace Korv
