// Source-over compositing of a rectangle of one locked image onto another, with
// an opacity and optionally through an 8-bit alpha-only mask. Works on memory
// the caller keeps locked; owns nothing and allocates nothing. Every check is
// made before any pixel is written, so a call that throws leaves the
// destination as it was.
#pragma once

#include <cstdint>

#include "CAlphaOnlyAccessorT.h"
#include "SBitmapData.h"
#include "SRasterRect.h"
#include "com/WinTypes.h"

namespace Korv {

class CImageBlend {
 public:
  // Copies both descriptions. The opacity is clamped to [0, 1] (NaN becomes 0).
  // Throws E_POINTER for a null source or destination Data, E_INVALIDARG for a
  // gray or alpha-only source over a destination that is neither.
  CImageBlend(const SBitmapData& source, const SBitmapData& destination, float opacity);

  // Composites `sourceRect` (its fields read as unsigned 32-bit values) of the
  // source onto the destination at `destinationOrigin` (also unsigned), clipped
  // to both images.
  void Blend(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;
  // The same, with the opacity multiplied at every destination pixel by the
  // mask byte at that pixel / 255. The mask lies in destination coordinates from
  // (0, 0); past its right and bottom edges its last column and row repeat. A
  // mask of zero width or height draws nothing.
  void BlendMasked(const SRasterRect& sourceRect, const POINT& destinationOrigin, const SBitmapData& mask) const;

  // One member per pair of channel types; Blend and BlendMasked pick one after
  // checking the types.
  void BlendUInt8ToUInt8(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;
  void BlendUInt8ToUInt16(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;
  void BlendUInt8ToFloat(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;
  void BlendUInt16ToUInt8(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;
  void BlendUInt16ToUInt16(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;
  void BlendUInt16ToFloat(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;
  void BlendFloatToUInt8(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;
  void BlendFloatToUInt16(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;
  void BlendFloatToFloat(const SRasterRect& sourceRect, const POINT& destinationOrigin) const;

  using MaskAccessor = CAlphaOnlyAccessorT<std::uint8_t>;
  void BlendMaskedUInt8ToUInt8(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                               const MaskAccessor& mask) const;
  void BlendMaskedUInt8ToUInt16(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                                const MaskAccessor& mask) const;
  void BlendMaskedUInt8ToFloat(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                               const MaskAccessor& mask) const;
  void BlendMaskedUInt16ToUInt8(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                                const MaskAccessor& mask) const;
  void BlendMaskedUInt16ToUInt16(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                                 const MaskAccessor& mask) const;
  void BlendMaskedUInt16ToFloat(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                                const MaskAccessor& mask) const;
  void BlendMaskedFloatToUInt8(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                               const MaskAccessor& mask) const;
  void BlendMaskedFloatToUInt16(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                                const MaskAccessor& mask) const;
  void BlendMaskedFloatToFloat(const SRasterRect& sourceRect, const POINT& destinationOrigin,
                               const MaskAccessor& mask) const;

  const SBitmapData& Source() const { return m_source; }
  const SBitmapData& Destination() const { return m_destination; }
  // The clamped opacity.
  float Opacity() const { return m_opacity; }
  bool IsSourcePremultiplied() const { return m_source.Format.AlphaMode == EAlphaMode::Premultiplied; }

 private:
  SBitmapData m_source;
  SBitmapData m_destination;
  float m_opacity;
};

}  // namespace Korv
