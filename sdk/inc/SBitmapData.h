// A locked image as compositing takes it. It owns nothing and stays valid only
// while the bitmap it was taken from is locked.
#pragma once

#include <cstdint>

#include "SPixelFormat.h"

namespace Korv {

struct SBitmapData {
  SPixelFormat Format;            // from GetPixelFormat
  std::uint64_t Stride = 0;       // bytes from one row start to the next (GetStride)
  void* Data = nullptr;           // first byte of the top row (from the lock)
  std::uint64_t DataSize = 0;     // bytes available at Data (from the lock)
  std::uint32_t Width = 0;        // pixels per row
  std::uint32_t Height = 0;       // rows
};

}  // namespace Korv
