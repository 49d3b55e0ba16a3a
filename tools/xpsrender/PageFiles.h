// The files xpsrender writes for a rendered page: PNG through the SDK's
// bitmap encoder (libpng underneath) or PAM (P7, RGB, 8 bits), and the
// numbered names of the pages of "-p all".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "IBitmap.h"

namespace Korv {

// Writes a 24-bit BGR bitmap to path as PNG or as PAM. E_INVALIDARG for
// another pixel format; the system's error (as an HRESULT) when the file
// cannot be made or written.
HRESULT SavePageAsPng(IBitmap* bitmap, const std::string& path);
HRESULT SavePageAsPam(IBitmap* bitmap, const std::string& path);

// A row of bytes / 3 pixels (bytes a multiple of 3), BGR from source, written
// as RGB to target; the two do not overlap.
void SwapRedAndBlue(const std::uint8_t* source, std::uint8_t* target, std::size_t bytes);

// out with "-N" before its extension (the last dot of the file name):
// out.png gives out-3.png, out gives out-3, dir.d/out gives dir.d/out-3.
std::string NumberedPath(const std::string& out, std::uint32_t page);

}  // namespace Korv
