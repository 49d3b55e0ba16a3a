// The containers that can be written and the pixel formats each takes.
#include "imaging/EncoderCommon.h"

namespace Imaging {
namespace {

constexpr const GUID* kPngFormats[] = {
    &GUID_WICPixelFormat8bppGray,  &GUID_WICPixelFormat16bppGray, &GUID_WICPixelFormat24bppBGR,
    &GUID_WICPixelFormat24bppRGB,  &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat48bppRGB,
    &GUID_WICPixelFormat64bppRGBA,
};

constexpr const GUID* kJpegFormats[] = {
    &GUID_WICPixelFormat8bppGray,
    &GUID_WICPixelFormat24bppBGR,
    &GUID_WICPixelFormat24bppRGB,
    &GUID_WICPixelFormat32bppCMYK,
};

constexpr const GUID* kTiffFormats[] = {
    &GUID_WICPixelFormat8bppGray,         &GUID_WICPixelFormat16bppGray,       &GUID_WICPixelFormat32bppGrayFloat,
    &GUID_WICPixelFormat24bppBGR,         &GUID_WICPixelFormat24bppRGB,        &GUID_WICPixelFormat32bppBGRA,
    &GUID_WICPixelFormat32bppPBGRA,       &GUID_WICPixelFormat64bppRGBA,       &GUID_WICPixelFormat64bppPRGBA,
    &GUID_WICPixelFormat128bppRGBAFloat,  &GUID_WICPixelFormat128bppPRGBAFloat, &GUID_WICPixelFormat48bppRGB,
    &GUID_WICPixelFormat128bppRGBFloat,   &GUID_WICPixelFormat32bppCMYK,       &GUID_WICPixelFormat64bppCMYK,
    &GUID_WICPixelFormat40bppCMYKAlpha,   &GUID_WICPixelFormat80bppCMYKAlpha,
};

constexpr const GUID* kBmpFormats[] = {
    &GUID_WICPixelFormat24bppBGR,
    &GUID_WICPixelFormat32bppBGR,
    &GUID_WICPixelFormat32bppBGRA,
    &GUID_WICPixelFormat8bppGray,
};

template <std::size_t N>
constexpr std::size_t Count(const GUID* const (&)[N]) {
  return N;
}

const SEncoderKind kKinds[] = {
    {&GUID_ContainerFormatPng, false, kPngFormats, Count(kPngFormats), WritePngFile},
    {&GUID_ContainerFormatJpeg, false, kJpegFormats, Count(kJpegFormats), WriteJpegFile},
    {&GUID_ContainerFormatTiff, true, kTiffFormats, Count(kTiffFormats), WriteTiffFile},
    {&GUID_ContainerFormatBmp, false, kBmpFormats, Count(kBmpFormats), WriteBmpFile},
};

}  // namespace

const SEncoderKind* FindEncoderKind(REFGUID container) {
  for (const SEncoderKind& kind : kKinds) {
    if (*kind.Container == container) return &kind;
  }
  return nullptr;
}

bool EncoderTakesFormat(const SEncoderKind& kind, REFGUID format) {
  for (std::size_t i = 0; i < kind.FormatCount; ++i) {
    if (*kind.Formats[i] == format) return true;
  }
  return false;
}

}  // namespace Imaging
