// Shared pieces of the encoding side: what a committed frame holds, the options
// a container takes, and one file writer per container.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ImagingCommon.h"

namespace Imaging {

// The options written into a frame's bag; unset ones keep the writer's defaults.
struct SEncodeOptions {
  bool HasImageQuality = false;
  float ImageQuality = 0.0f;
  BYTE TiffMethod = 0;  // 0: not given (no compression)
  bool HasCompressionQuality = false;
  float CompressionQuality = 0.0f;
  bool Lossless = false;
};

// A frame as it is encoded: packed rows of RowBytes bytes, top row first.
struct SEncodeFrame {
  UINT Width = 0;
  UINT Height = 0;
  double DpiX = 96.0;
  double DpiY = 96.0;
  GUID Format = GUID_WICPixelFormatDontCare;
  UINT RowBytes = 0;
  Bytes Pixels;
  Bytes Icc;
  SEncodeOptions Options;
};

// Writes a whole file holding `frames` (single-frame containers get one).
using FileWriter = HRESULT (*)(const std::vector<const SEncodeFrame*>& frames, Bytes* file);

struct SEncoderKind {
  const GUID* Container;
  bool MultiFrame;
  const GUID* const* Formats;  // the formats SetPixelFormat takes
  std::size_t FormatCount;
  FileWriter Write;
  // Whether a format keeps every sample under the "Lossless" option; null when
  // the container has no such option.
  bool (*KeepsExact)(REFGUID format);
};

// The encoder of a container format, or null when there is none.
const SEncoderKind* FindEncoderKind(REFGUID container);
bool EncoderTakesFormat(const SEncoderKind& kind, REFGUID format);
// Whether the encoder takes `format` with the options given.
bool EncoderTakesFormat(const SEncoderKind& kind, REFGUID format, const SEncodeOptions& options);

HRESULT WriteBmpFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file);
HRESULT WritePngFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file);
HRESULT WriteJpegFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file);
HRESULT WriteTiffFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file);
HRESULT WriteHdPhotoFile(const std::vector<const SEncodeFrame*>& frames, Bytes* file);
bool HdPhotoKeepsExact(REFGUID format);

HRESULT CreateEncoderObject(REFGUID container, IWICBitmapEncoder** encoder);

// Dots per inch to dots per metre, rounded.
inline std::uint32_t DpiToPerMetre(double dpi) {
  const double v = dpi / 0.0254 + 0.5;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

}  // namespace Imaging
