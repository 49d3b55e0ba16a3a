/*
 * Checks a pair of images and hands each blend to one of nine members chosen by the channel types
 * of source and destination. The constructor settles the opacity and the allowed colour models
 * once; Blend and BlendMasked then check the types per call and pick the member from a table. The
 * pixel work happens in those members.
 */
#include "CImageBlend.h"

#include <cmath>

#include "ImageBlendMembers.h"

namespace Korv {

using namespace ImageBlendKernels;

CImageBlend::CImageBlend(const SBitmapData& source, const SBitmapData& destination, float opacity)
    : m_source(source), m_destination(destination), m_opacity(0.0f) {
  // Clamped so the fixed-point opacity stays within [0, 2^23] and no result
  // leaves [0, 1] because of it; NaN composites nothing.
  m_opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  KORV_CHECK_POINTER(source.Data);
  KORV_CHECK_POINTER(destination.Data);
  const EColorModel sourceModel = source.Format.ColorModel;
  const EColorModel destinationModel = destination.Format.ColorModel;
  const bool sourceGrayOrAlpha = sourceModel == EColorModel::Gray || sourceModel == EColorModel::AlphaOnly;
  const bool destinationGrayOrAlpha =
      destinationModel == EColorModel::Gray || destinationModel == EColorModel::AlphaOnly;
  // Works one way only: a gray or alpha-only source is refused for a colour destination, while the
  // reverse pairing is not tested here.
  KORV_CHECK(!sourceGrayOrAlpha || destinationGrayOrAlpha, E_INVALIDARG);
}

void CImageBlend::Blend(const SRasterRect& sourceRect, const POINT& destinationOrigin) const {
  const EChannelType sourceType = m_source.Format.DataType;
  const EChannelType destinationType = m_destination.Format.DataType;
  // Must precede the table lookup, where every type other than UInt8 and UInt16 gets index 2 and
  // would be treated as float.
  KORV_CHECK(IsServedType(sourceType) && IsServedType(destinationType), E_NOTIMPL);
  using Member = void (CImageBlend::*)(const SRasterRect&, const POINT&) const;
  // Rows follow the source type and columns the destination type. A UInt16 source onto UInt8 gives
  // row 1, column 0, hence BlendUInt16ToUInt8.
  static constexpr Member members[3][3] = {
      {&CImageBlend::BlendUInt8ToUInt8, &CImageBlend::BlendUInt8ToUInt16, &CImageBlend::BlendUInt8ToFloat},
      {&CImageBlend::BlendUInt16ToUInt8, &CImageBlend::BlendUInt16ToUInt16, &CImageBlend::BlendUInt16ToFloat},
      {&CImageBlend::BlendFloatToUInt8, &CImageBlend::BlendFloatToUInt16, &CImageBlend::BlendFloatToFloat},
  };
  const auto row = sourceType == EChannelType::UInt8 ? 0 : sourceType == EChannelType::UInt16 ? 1 : 2;
  const auto column = destinationType == EChannelType::UInt8 ? 0 : destinationType == EChannelType::UInt16 ? 1 : 2;
  (this->*members[row][column])(sourceRect, destinationOrigin);
}

void CImageBlend::BlendMasked(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                              const SBitmapData& mask) const {
  KORV_CHECK_POINTER(mask.Data);
  KORV_CHECK(mask.Format.DataType == EChannelType::UInt8, E_INVALIDARG);
  KORV_CHECK(mask.Format.ChannelCount == 1, E_INVALIDARG);
  KORV_CHECK(mask.Format.ColorModel == EColorModel::AlphaOnly, E_INVALIDARG);
  // Made once the mask is known to be a single 8-bit alpha channel, and passed by reference to the
  // chosen member, which must not keep it after the call.
  const MaskAccessor maskAccessor = MakeAccessor<MaskAccessor>(mask);
  const EChannelType sourceType = m_source.Format.DataType;
  const EChannelType destinationType = m_destination.Format.DataType;
  KORV_CHECK(IsServedType(sourceType) && IsServedType(destinationType), E_NOTIMPL);
  using Member = void (CImageBlend::*)(const SRasterRect&, const POINT&, const MaskAccessor&) const;
  // Same order as the table in Blend; the index expressions below depend on it.
  static constexpr Member members[3][3] = {
      {&CImageBlend::BlendMaskedUInt8ToUInt8, &CImageBlend::BlendMaskedUInt8ToUInt16,
       &CImageBlend::BlendMaskedUInt8ToFloat},
      {&CImageBlend::BlendMaskedUInt16ToUInt8, &CImageBlend::BlendMaskedUInt16ToUInt16,
       &CImageBlend::BlendMaskedUInt16ToFloat},
      {&CImageBlend::BlendMaskedFloatToUInt8, &CImageBlend::BlendMaskedFloatToUInt16,
       &CImageBlend::BlendMaskedFloatToFloat},
  };
  const auto row = sourceType == EChannelType::UInt8 ? 0 : sourceType == EChannelType::UInt16 ? 1 : 2;
  const auto column = destinationType == EChannelType::UInt8 ? 0 : destinationType == EChannelType::UInt16 ? 1 : 2;
  (this->*members[row][column])(sourceRect, destinationOrigin, maskAccessor);
}
}  // namespace Korv
