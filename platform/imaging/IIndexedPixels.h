// What a memory bitmap converted from 8-bit palette indexes offers besides
// its memory: until its memory is first handed out (a lock's data pointer)
// it keeps the indexes, one byte per pixel, and the 256 colours they stand
// for, each the 4 bytes of the bitmap's own pixel. A reader that only reads
// can take them instead and save the bitmap from ever being widened. The
// bitmap answers through a cast from its IWICBitmap.
#pragma once

#include "imaging/Wic.h"

struct IIndexedPixels {
  // The index rows, `stride` bytes apart (`size` bytes in all, the last row
  // unpadded), and the 256 colours; false once the memory has been handed
  // out, from when on the bitmap's memory alone holds its pixels. The views
  // stay valid while the bitmap lives and no lock hands out its memory.
  virtual bool GetIndexedPixels(const BYTE** rows, UINT* stride, UINT* size, const WICColor** palette) = 0;

 protected:
  ~IIndexedPixels() = default;
};
