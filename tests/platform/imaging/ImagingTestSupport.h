// Helpers shared by the imaging tests: memory streams and decoding a whole frame
// through the imaging factory.
#pragma once

#include <string>
#include <vector>

#include "ILockStream.h"
#include "TestImages.h"
#include "imaging/Wic.h"

namespace ImagingTest {

using TestImages::Bytes;

// A memory stream holding bytes, left positioned at its end.
IStream* MakeStream(const Bytes& bytes);

struct SDecoded {
  HRESULT Hr = E_FAIL;  // the first failure, or S_OK
  GUID Container{};
  UINT FrameCount = 0;
  UINT Width = 0, Height = 0;
  GUID Format{};
  double DpiX = 0, DpiY = 0;
  UINT Stride = 0, LockSize = 0;
  Bytes Rows;  // the rows without padding
  Bytes Icc;
  std::vector<WICColor> Palette;
};

// Opens bytes, takes frame `index` into a memory bitmap and reads it back.
SDecoded Decode(const Bytes& bytes, UINT index = 0);

// Counts every metadata item of a frame, walking nested readers; returns the
// items as "format-tag:value" lines for comparison.
std::vector<std::string> WalkMetadata(IWICBitmapFrameDecode* frame);

std::string GuidName(REFGUID guid);

}  // namespace ImagingTest
