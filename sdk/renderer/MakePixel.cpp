/*
 * Builds one pixel as raw bytes: BuildPixel picks the channel type T from the format, and
 * PixelBytes fills a CPixelColorT of that type and copies it out.
 */
#include "MakePixel.h"

#include <cstring>

#include "CException.h"
#include "CPixelColorT.h"

namespace Korv {

namespace {

template <class T>
std::vector<std::uint8_t> PixelBytes(float value, const SPixelFormat* format, bool straightAlphaFull) {
  CPixelColorT<T> pixel(value, format);
  if (straightAlphaFull) pixel.SetChannel(static_cast<std::int32_t>(format->AlphaIndex), pixel.GetChannelMaximum());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pixel.GetByteCount()));
  // A format with no channels gives an empty vector, whose data() may be null; memcpy must not be
  // given that.
  if (!bytes.empty()) std::memcpy(bytes.data(), pixel.GetBytes(), bytes.size());
  return bytes;
}

std::vector<std::uint8_t> BuildPixel(float value, const SPixelFormat* format, bool straightAlphaFull) {
  KORV_CHECK_POINTER(format);
  switch (format->DataType) {
    case EChannelType::UInt8: return PixelBytes<std::uint8_t>(value, format, straightAlphaFull);
    case EChannelType::UInt16: return PixelBytes<std::uint16_t>(value, format, straightAlphaFull);
    case EChannelType::Float: return PixelBytes<float>(value, format, straightAlphaFull);
    case EChannelType::Fixed2_13:
    case EChannelType::Fixed7_24: KORV_THROW(E_NOTIMPL);
    default: KORV_THROW(E_INVALIDARG);
  }
}

}  // namespace

std::vector<std::uint8_t> MakePixel(float value, const SPixelFormat* format) {
  return BuildPixel(value, format, false);
}

std::vector<std::uint8_t> MakeClearPixel(const SPixelFormat* format) {
  KORV_CHECK_POINTER(format);
  // Premultiplied formats start from 0, every other mode from 1: four UInt16 channels with
  // straight alpha come out as eight bytes of 255.
  const bool premultiplied = format->AlphaMode == EAlphaMode::Premultiplied;
  return BuildPixel(premultiplied ? 0.0f : 1.0f, format, format->AlphaMode == EAlphaMode::Straight);
}

}  // namespace Korv
