// A bitmap that keeps its pixels itself, as decoded bitmaps do: its own stride
// (rows may be padded), its own lock size (which may be short) and no bag.
#pragma once

#include <cstdint>
#include <vector>

#include "CBitmap.h"

namespace Korv::Test {

class CTestBitmap : public CBitmap {
 public:
  CTestBitmap(const SPixelFormat& format, SBitmapSize size, std::uint64_t stride, std::uint64_t lockSize)
      : CBitmap(format, size, SResolution{72, 144}, stride), Pixels(lockSize) {}

  HRESULT Lock(void** data, std::uint64_t* size) override {
    if (data == nullptr || size == nullptr) return E_POINTER;
    *data = Pixels.data();
    *size = Pixels.size();
    ++Locks;
    return S_OK;
  }
  void Unlock() override {
    if (Locks > 0) --Locks;
  }

  std::vector<std::uint8_t> Pixels;
  int Locks = 0;
};

}  // namespace Korv::Test
