/*
 * Validates pixel descriptors and buffer sizes before any pixel arithmetic relies on them. A
 * conversion has to run CheckPixelFormat first, because CheckPixelBuffer dereferences the
 * descriptor without testing it. The two bitmap checks are separate and report every broken rule
 * as E_INVALIDARG.
 */
#include "PixelFormatChecks.h"

#include "CException.h"

namespace Korv {

namespace {

// Unset is the exclusive upper bound, so Unset itself and integers cast from outside the range
// fail. A new type has to be placed before it.
bool IsKnownType(EChannelType type) {
  const auto value = static_cast<std::int32_t>(type);
  return value >= 0 && value < static_cast<std::int32_t>(EChannelType::Unset);
}

bool IsKnownAlphaMode(EAlphaMode mode) {
  const auto value = static_cast<std::int32_t>(mode);
  return value >= 0 && value < static_cast<std::int32_t>(EAlphaMode::Unset);
}

bool IsKnownColorModel(EColorModel model) {
  const auto value = static_cast<std::int32_t>(model);
  return value >= 0 && value < static_cast<std::int32_t>(EColorModel::Unset);
}

bool HasAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

}  // namespace

bool PixelBytes(const SPixelFormat& format, std::uint64_t* bytes) {
  return !__builtin_mul_overflow(format.ChannelCount, format.BytesPerChannel, bytes);
}

void CheckPixelFormat(const SPixelFormat* format) {
  KORV_CHECK_POINTER(format);
  KORV_CHECK(format->ChannelCount >= 1 && format->ChannelCount <= 9, E_FAIL);
  KORV_CHECK(format->BytesPerChannel != 0, E_FAIL);
  KORV_CHECK(IsKnownType(format->DataType), E_FAIL);
  KORV_CHECK(IsKnownAlphaMode(format->AlphaMode), E_INVALIDARG);
  // Applies even with alpha mode None, unlike CheckBitmapPixelFormat, which ignores the index when
  // there is no alpha.
  KORV_CHECK(format->AlphaIndex < format->ChannelCount, E_INVALIDARG);
  KORV_CHECK(IsKnownColorModel(format->ColorModel), E_INVALIDARG);
}

void CheckPixelBuffer(const void* data, std::uint64_t size, const SPixelFormat* format) {
  KORV_CHECK_POINTER(data);
  std::uint64_t pixel = 0;
  // The overflow test comes first, so size is never compared with a wrapped product.
  KORV_CHECK(PixelBytes(*format, &pixel) && size >= pixel, STRSAFE_E_INSUFFICIENT_BUFFER);
}

void CheckBitmapPixelFormat(const SPixelFormat& format) {
  KORV_CHECK(format.ChannelCount >= 1, E_INVALIDARG);
  KORV_CHECK(format.BytesPerChannel >= 1, E_INVALIDARG);
  KORV_CHECK(IsKnownType(format.DataType), E_INVALIDARG);
  KORV_CHECK(IsKnownAlphaMode(format.AlphaMode), E_INVALIDARG);
  if (HasAlpha(format.AlphaMode)) KORV_CHECK(format.AlphaIndex < format.ChannelCount, E_INVALIDARG);
  KORV_CHECK(IsKnownColorModel(format.ColorModel), E_INVALIDARG);
}

void CheckBitmapAlphaOnly(const SPixelFormat& format) {
  if (format.ColorModel != EColorModel::AlphaOnly) return;
  KORV_CHECK(format.ChannelCount == 1, E_INVALIDARG);
  KORV_CHECK(HasAlpha(format.AlphaMode), E_INVALIDARG);
  KORV_CHECK(format.AlphaIndex == 0, E_INVALIDARG);
}

}  // namespace Korv
