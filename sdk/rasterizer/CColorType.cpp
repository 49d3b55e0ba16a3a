/*
 * Four overloads unpack a colour, given as raw bytes plus a descriptor, into an AGG gray or RGBA
 * record. Each one checks the pointers, then the byte count, the model and the channel width, and
 * last the channel layout, from which the helpers work out where each channel stands. The target
 * is written only after every check has passed, so a throw leaves it as it was. No state is kept
 * between calls.
 */
#include "CColorType.h"

#include <cstring>

#include "CException.h"

namespace Korv {

namespace {

// size >= channels x bytes per channel, with the product overflow-checked.
bool HoldsChannels(std::uint64_t size, const SPixelFormat& f) {
  std::uint64_t needed = 0;
  // A product that wrapped round could look small enough to pass, so overflow counts as not
  // fitting. A count of zero passes here and is refused by the callers' channel count checks.
  if (__builtin_mul_overflow(f.ChannelCount, f.BytesPerChannel, &needed)) return false;
  return size >= needed;
}

// The data type and the channel width have to agree, so every channel read
// lies inside the colour's bytes.
bool IsUInt8(const SPixelFormat& f) { return f.DataType == EChannelType::UInt8 && f.BytesPerChannel == 1; }
bool IsUInt16(const SPixelFormat& f) { return f.DataType == EChannelType::UInt16 && f.BytesPerChannel == 2; }

std::uint16_t Word(const void* color, std::uint64_t index) {
  std::uint16_t value = 0;
  // The index counts channels, not bytes: index 3 reads bytes 6 and 7. Copying avoids a 16-bit
  // load from an address that may be odd; the bytes are taken in the machine's own order.
  std::memcpy(&value, static_cast<const std::uint8_t*>(color) + 2 * index, 2);
  return value;
}

bool HasAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

void CheckPointers(const void* color, const SPixelFormat* format) {
  KORV_CHECK_POINTER(color);
  KORV_CHECK_POINTER(format);
}

// Positions of value and alpha in a two-channel gray colour.
void GrayAlphaIndexes(const SPixelFormat& f, std::uint64_t& value, std::uint64_t& alpha) {
  // Must come before the subtraction, which gives the other of two positions only for 0 or 1:
  // alpha at 0 puts the value at 1, alpha at 1 puts it at 0.
  KORV_CHECK(f.AlphaIndex <= 1, E_INVALIDARG);
  alpha = f.AlphaIndex;
  value = 1 - f.AlphaIndex;
}

// Positions of the three colour channels (in red, green, blue order) and of
// alpha in a four-channel colour.
void RgbaIndexes(const SPixelFormat& f, std::uint64_t rgb[3], std::uint64_t& alpha) {
  std::uint64_t order[3] = {0, 1, 2};
  if (f.AlphaMode == EAlphaMode::None) {
    KORV_CHECK(f.ChannelCount == 3, E_INVALIDARG);
    alpha = 3;  // not read
  } else {
    KORV_CHECK(HasAlpha(f.AlphaMode) && f.ChannelCount == 4 && f.AlphaIndex <= 3, E_INVALIDARG);
    alpha = f.AlphaIndex;
    std::uint64_t k = 0;
    // Lists the positions left once alpha is skipped. With alpha at 0 they are 1, 2, 3, so RGB
    // reads red at 1 and BGR reads red at 3.
    for (std::uint64_t i = 0; i < 4; ++i) {
      if (i != alpha) order[k++] = i;
    }
  }
  // The channels stand r, g, b for RGB and b, g, r for BGR.
  const bool bgr = f.ColorModel == EColorModel::BGR;
  rgb[0] = bgr ? order[2] : order[0];
  rgb[1] = order[1];
  rgb[2] = bgr ? order[0] : order[2];
}

}  // namespace

void CColorType::Convert(agg::gray8& target, const void* color, std::uint64_t size, const SPixelFormat* format) {
  CheckPointers(color, format);
  const SPixelFormat& f = *format;
  KORV_CHECK(HoldsChannels(size, f), E_INVALIDARG);
  KORV_CHECK(f.ColorModel == EColorModel::Gray || f.ColorModel == EColorModel::AlphaOnly, E_INVALIDARG);
  KORV_CHECK(IsUInt8(f), E_INVALIDARG);
  const auto* bytes = static_cast<const std::uint8_t*>(color);
  // The channel count alone picks the layout here; AlphaMode is not consulted, unlike in the
  // 16-bit overload.
  if (f.ChannelCount == 1) {
    target.v = bytes[0];
    target.a = 255;
    return;
  }
  KORV_CHECK(f.ChannelCount == 2, E_INVALIDARG);
  std::uint64_t value = 0;
  std::uint64_t alpha = 0;
  GrayAlphaIndexes(f, value, alpha);
  target.v = bytes[value];
  target.a = bytes[alpha];
}

void CColorType::Convert(agg::gray16& target, const void* color, std::uint64_t size, const SPixelFormat* format) {
  CheckPointers(color, format);
  const SPixelFormat& f = *format;
  KORV_CHECK(HoldsChannels(size, f), E_INVALIDARG);
  KORV_CHECK(f.ColorModel == EColorModel::Gray, E_INVALIDARG);
  KORV_CHECK(IsUInt16(f), E_INVALIDARG);
  if (f.AlphaMode == EAlphaMode::None) {
    KORV_CHECK(f.ChannelCount == 1, E_INVALIDARG);
    target.v = Word(color, 0);
    target.a = 65535;
    return;
  }
  KORV_CHECK(HasAlpha(f.AlphaMode) && f.ChannelCount == 2, E_INVALIDARG);
  std::uint64_t value = 0;
  std::uint64_t alpha = 0;
  GrayAlphaIndexes(f, value, alpha);
  target.v = Word(color, value);
  target.a = Word(color, alpha);
}

void CColorType::Convert(agg::rgba8& target, const void* color, std::uint64_t size, const SPixelFormat* format) {
  CheckPointers(color, format);
  const SPixelFormat& f = *format;
  // One byte per channel, so the channel count is the byte count.
  KORV_CHECK(size >= f.ChannelCount, E_INVALIDARG);
  KORV_CHECK(f.ColorModel == EColorModel::RGB || f.ColorModel == EColorModel::BGR, E_INVALIDARG);
  KORV_CHECK(IsUInt8(f), E_INVALIDARG);
  std::uint64_t rgb[3];
  std::uint64_t alpha = 0;
  RgbaIndexes(f, rgb, alpha);
  const auto* bytes = static_cast<const std::uint8_t*>(color);
  target.r = bytes[rgb[0]];
  target.g = bytes[rgb[1]];
  target.b = bytes[rgb[2]];
  // Without alpha the index is 3, one past a three-byte colour, so the mode must be tested before
  // the byte is read.
  target.a = f.AlphaMode == EAlphaMode::None ? 255 : bytes[alpha];
}

void CColorType::Convert(agg::rgba16& target, const void* color, std::uint64_t size, const SPixelFormat* format) {
  CheckPointers(color, format);
  const SPixelFormat& f = *format;
  KORV_CHECK(HoldsChannels(size, f), E_INVALIDARG);
  KORV_CHECK(f.ColorModel == EColorModel::RGB || f.ColorModel == EColorModel::BGR, E_INVALIDARG);
  KORV_CHECK(IsUInt16(f), E_INVALIDARG);
  std::uint64_t rgb[3];
  std::uint64_t alpha = 0;
  RgbaIndexes(f, rgb, alpha);
  target.r = Word(color, rgb[0]);
  target.g = Word(color, rgb[1]);
  target.b = Word(color, rgb[2]);
  // As above, in words: index 3 would read bytes 6 and 7 of a colour that may hold only six.
  target.a = f.AlphaMode == EAlphaMode::None ? 65535 : Word(color, alpha);
}

}  // namespace Korv
