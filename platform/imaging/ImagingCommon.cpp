/*
 * Decides how many bytes a frame of pixels takes and whether it may be decoded at all. FrameLayout
 * looks up the format's bits in a fixed table, derives the row sizes and holds the total against a
 * process-wide limit, so callers run it before they touch pixels. That limit is the one piece of
 * mutable state; it is read afresh on each call, so a change affects later layouts and not those
 * already granted.
 */
#include "imaging/ImagingCommon.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<ULONGLONG> g_decodeLimit{1ull << 30};

struct FormatBits {
  const GUID* format;
  UINT bits;
};

// A row here is what makes a format known: FrameLayout refuses a format without one, and the HD
// Photo reader accepts any file format that has one. The bits count the whole pixel, unused ones
// included, as in 32bppBGR.
constexpr FormatBits kFormatBits[] = {
    {&GUID_WICPixelFormat1bppIndexed, 1},        {&GUID_WICPixelFormat2bppIndexed, 2},
    {&GUID_WICPixelFormat4bppIndexed, 4},        {&GUID_WICPixelFormat8bppIndexed, 8},
    {&GUID_WICPixelFormatBlackWhite, 1},         {&GUID_WICPixelFormat2bppGray, 2},
    {&GUID_WICPixelFormat4bppGray, 4},           {&GUID_WICPixelFormat8bppGray, 8},
    {&GUID_WICPixelFormat16bppBGR555, 16},       {&GUID_WICPixelFormat16bppBGR565, 16},
    {&GUID_WICPixelFormat16bppGray, 16},         {&GUID_WICPixelFormat24bppBGR, 24},
    {&GUID_WICPixelFormat24bppRGB, 24},          {&GUID_WICPixelFormat32bppBGR, 32},
    {&GUID_WICPixelFormat32bppBGRA, 32},         {&GUID_WICPixelFormat32bppPBGRA, 32},
    {&GUID_WICPixelFormat32bppGrayFloat, 32},    {&GUID_WICPixelFormat48bppRGBFixedPoint, 48},
    {&GUID_WICPixelFormat16bppGrayFixedPoint, 16}, {&GUID_WICPixelFormat32bppBGR101010, 32},
    {&GUID_WICPixelFormat48bppRGB, 48},          {&GUID_WICPixelFormat64bppRGBA, 64},
    {&GUID_WICPixelFormat64bppPRGBA, 64},        {&GUID_WICPixelFormat96bppRGBFixedPoint, 96},
    {&GUID_WICPixelFormat128bppRGBAFloat, 128},  {&GUID_WICPixelFormat128bppPRGBAFloat, 128},
    {&GUID_WICPixelFormat128bppRGBFloat, 128},   {&GUID_WICPixelFormat32bppCMYK, 32},
    {&GUID_WICPixelFormat64bppRGBAFixedPoint, 64}, {&GUID_WICPixelFormat64bppRGBFixedPoint, 64},
    {&GUID_WICPixelFormat128bppRGBAFixedPoint, 128}, {&GUID_WICPixelFormat128bppRGBFixedPoint, 128},
    {&GUID_WICPixelFormat64bppRGBAHalf, 64},     {&GUID_WICPixelFormat64bppRGBHalf, 64},
    {&GUID_WICPixelFormat48bppRGBHalf, 48},      {&GUID_WICPixelFormat32bppRGBE, 32},
    {&GUID_WICPixelFormat16bppGrayHalf, 16},     {&GUID_WICPixelFormat32bppGrayFixedPoint, 32},
    {&GUID_WICPixelFormat64bppCMYK, 64},         {&GUID_WICPixelFormat24bpp3Channels, 24},
    {&GUID_WICPixelFormat32bpp4Channels, 32},    {&GUID_WICPixelFormat40bpp5Channels, 40},
    {&GUID_WICPixelFormat48bpp6Channels, 48},    {&GUID_WICPixelFormat56bpp7Channels, 56},
    {&GUID_WICPixelFormat64bpp8Channels, 64},    {&GUID_WICPixelFormat48bpp3Channels, 48},
    {&GUID_WICPixelFormat64bpp4Channels, 64},    {&GUID_WICPixelFormat80bpp5Channels, 80},
    {&GUID_WICPixelFormat96bpp6Channels, 96},    {&GUID_WICPixelFormat112bpp7Channels, 112},
    {&GUID_WICPixelFormat128bpp8Channels, 128},  {&GUID_WICPixelFormat40bppCMYKAlpha, 40},
    {&GUID_WICPixelFormat80bppCMYKAlpha, 80},    {&GUID_WICPixelFormat32bpp3ChannelsAlpha, 32},
    {&GUID_WICPixelFormat40bpp4ChannelsAlpha, 40}, {&GUID_WICPixelFormat48bpp5ChannelsAlpha, 48},
    {&GUID_WICPixelFormat56bpp6ChannelsAlpha, 56}, {&GUID_WICPixelFormat64bpp7ChannelsAlpha, 64},
    {&GUID_WICPixelFormat72bpp8ChannelsAlpha, 72}, {&GUID_WICPixelFormat64bpp3ChannelsAlpha, 64},
    {&GUID_WICPixelFormat80bpp4ChannelsAlpha, 80}, {&GUID_WICPixelFormat96bpp5ChannelsAlpha, 96},
    {&GUID_WICPixelFormat112bpp6ChannelsAlpha, 112}, {&GUID_WICPixelFormat128bpp7ChannelsAlpha, 128},
    {&GUID_WICPixelFormat144bpp8ChannelsAlpha, 144}, {&GUID_WICPixelFormat32bppRGBA, 32},
};

}  // namespace

// The cap keeps row and stride within 32 bits: height is at least 1, so neither can exceed a total
// that passed the limit, and the UINT casts in FrameLayout lose nothing.
void WICSetDecodeLimit(ULONGLONG bytes) { g_decodeLimit = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFull : bytes; }

ULONGLONG WICGetDecodeLimit() { return g_decodeLimit; }

namespace Imaging {

UINT BitsPerPixel(REFGUID format) {
  for (const FormatBits& entry : kFormatBits) {
    if (*entry.format == format) return entry.bits;
  }
  return 0;
}

// Either output may be null, and both stay untouched on failure; passing two nulls just asks
// whether the frame is allowed.
HRESULT FrameLayout(UINT width, UINT height, REFGUID format, UINT* rowBytes, UINT* stride) {
  const UINT bits = BitsPerPixel(format);
  if (bits == 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  if (width == 0 || height == 0) return WINCODEC_ERR_BADIMAGE;
  // Five pixels of 24 bits are 120 bits, so 15 row bytes and a stride of 16; ten pixels of 1 bit
  // take 2 and 4.
  const ULONGLONG row = (static_cast<ULONGLONG>(width) * bits + 7) / 8;
  const ULONGLONG padded = (row + 3) & ~3ull;
  ULONGLONG total = 0;
  // The padded size is what counts, and a total equal to the limit passes: at the initial 1 << 30,
  // 16384 x 16384 pixels of 32 bits just fit.
  if (__builtin_mul_overflow(padded, static_cast<ULONGLONG>(height), &total) || total > WICGetDecodeLimit()) {
    return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;
  }
  if (rowBytes != nullptr) *rowBytes = static_cast<UINT>(row);
  if (stride != nullptr) *stride = static_cast<UINT>(padded);
  return S_OK;
}

// The last row needs no padding: 3 rows of 15 bytes, 16 apart, need 2 * 16 + 15 = 47 bytes.
// Testing for height 0 first keeps height - 1 from wrapping.
bool RowsFit(UINT height, UINT stride, UINT rowBytes, ULONGLONG size) {
  if (height == 0) return true;
  if (stride < rowBytes) return false;
  return static_cast<ULONGLONG>(height - 1) * stride + rowBytes <= size;
}

// Positive infinity would pass the comparison with 0, so isfinite has to stop it.
double CleanDpi(double value) { return std::isfinite(value) && value > 0.0 ? value : 0.0; }

}  // namespace Imaging
