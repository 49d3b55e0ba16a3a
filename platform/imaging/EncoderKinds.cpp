// The containers that can be written and the pixel formats each takes.
#include "imaging/EncoderCommon.h"

namespace Imaging {
namespace {

// Decides which containers can be written, in which pixel formats and by which writer. Each format
// list feeds one row of kKinds; FindEncoderKind picks the row for a container, and the
// EncoderTakesFormat overloads then test a format against that row, the second one also weighing
// the Lossless option. All the tables are constant, so lookups share no changing state. The order
// within a list does not matter to these tests.
constexpr const GUID* kPngFormats[] = {
    &GUID_WICPixelFormat8bppGray,  &GUID_WICPixelFormat16bppGray, &GUID_WICPixelFormat24bppBGR,
    &GUID_WICPixelFormat24bppRGB,  &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat48bppRGB,
    &GUID_WICPixelFormat64bppRGBA,
};

// There is no format with alpha here, so 32bppBGRA is refused for JPEG although the PNG list takes
// it.
constexpr const GUID* kJpegFormats[] = {
    &GUID_WICPixelFormat8bppGray,
    &GUID_WICPixelFormat24bppBGR,
    &GUID_WICPixelFormat24bppRGB,
    &GUID_WICPixelFormat32bppCMYK,
};

// Unlike the PNG list, this one also takes premultiplied, floating-point and CMYK formats, so
// WriteTiffFile has to handle each of them.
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

// What jxrlib encodes among the layer's formats.
constexpr const GUID* kHdPhotoFormats[] = {
    &GUID_WICPixelFormatBlackWhite,          &GUID_WICPixelFormat8bppGray,
    &GUID_WICPixelFormat16bppGray,           &GUID_WICPixelFormat16bppGrayFixedPoint,
    &GUID_WICPixelFormat16bppGrayHalf,       &GUID_WICPixelFormat32bppGrayFixedPoint,
    &GUID_WICPixelFormat32bppGrayFloat,      &GUID_WICPixelFormat16bppBGR555,
    &GUID_WICPixelFormat16bppBGR565,         &GUID_WICPixelFormat24bppBGR,
    &GUID_WICPixelFormat24bppRGB,            &GUID_WICPixelFormat32bppBGR,
    &GUID_WICPixelFormat32bppBGRA,           &GUID_WICPixelFormat32bppPBGRA,
    &GUID_WICPixelFormat32bppBGR101010,      &GUID_WICPixelFormat32bppRGBE,
    &GUID_WICPixelFormat48bppRGB,            &GUID_WICPixelFormat48bppRGBFixedPoint,
    &GUID_WICPixelFormat48bppRGBHalf,        &GUID_WICPixelFormat64bppRGBFixedPoint,
    &GUID_WICPixelFormat64bppRGBHalf,        &GUID_WICPixelFormat64bppRGBA,
    &GUID_WICPixelFormat64bppPRGBA,          &GUID_WICPixelFormat64bppRGBAFixedPoint,
    &GUID_WICPixelFormat64bppRGBAHalf,       &GUID_WICPixelFormat96bppRGBFixedPoint,
    &GUID_WICPixelFormat128bppRGBFloat,      &GUID_WICPixelFormat128bppRGBFixedPoint,
    &GUID_WICPixelFormat128bppRGBAFixedPoint, &GUID_WICPixelFormat128bppRGBAFloat,
    &GUID_WICPixelFormat128bppPRGBAFloat,    &GUID_WICPixelFormat32bppCMYK,
    &GUID_WICPixelFormat64bppCMYK,           &GUID_WICPixelFormat40bppCMYKAlpha,
    &GUID_WICPixelFormat80bppCMYKAlpha,
};

// Takes the length from the array's type, so a row's FormatCount follows its list when entries are
// added: kJpegFormats gives 4. A plain pointer would not compile here.
template <std::size_t N>
constexpr std::size_t Count(const GUID* const (&)[N]) {
  return N;
}

// The values follow the field order of SEncoderKind. TIFF alone is marked as multi-frame, and only
// the Wmp row has a KeepsExact test. A new container needs a row here to be found.
const SEncoderKind kKinds[] = {
    {&GUID_ContainerFormatPng, false, kPngFormats, Count(kPngFormats), WritePngFile, nullptr},
    {&GUID_ContainerFormatJpeg, false, kJpegFormats, Count(kJpegFormats), WriteJpegFile, nullptr},
    {&GUID_ContainerFormatTiff, true, kTiffFormats, Count(kTiffFormats), WriteTiffFile, nullptr},
    {&GUID_ContainerFormatBmp, false, kBmpFormats, Count(kBmpFormats), WriteBmpFile, nullptr},
    {&GUID_ContainerFormatWmp, false, kHdPhotoFormats, Count(kHdPhotoFormats), WriteHdPhotoFile, HdPhotoKeepsExact},
};

}  // namespace

// Returns a pointer into the static table, which the caller must not free. A container without a
// row, such as GIF, gives null.
const SEncoderKind* FindEncoderKind(REFGUID container) {
  for (const SEncoderKind& kind : kKinds) {
    // Compares the GUID values, not their addresses, so a caller's own copy of the GUID matches
    // too.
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

// Lossless can only narrow the plain answer. With it set, PNG still takes 24bppBGR because its
// KeepsExact is null, while for Wmp the answer for a listed format is that of HdPhotoKeepsExact.
bool EncoderTakesFormat(const SEncoderKind& kind, REFGUID format, const SEncodeOptions& options) {
  if (!EncoderTakesFormat(kind, format)) return false;
  return !options.Lossless || kind.KeepsExact == nullptr || kind.KeepsExact(format);
}

}  // namespace Imaging
