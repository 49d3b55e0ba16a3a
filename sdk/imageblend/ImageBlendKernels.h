// The per-pixel compositing kernels behind CImageBlend. Only the image blend
// sources include this header; every instantiation is compiled there.
//
// Values are single-precision floats: a stored value divided by its channel
// maximum (255, 65535 or 1). Integer results are stored as
// result x maximum + 0.5, saturated to [0, maximum] (NaN to 0) and truncated;
// float results are stored as they are, unclamped. The one exception is the
// 8-bit premultiplied colour path, which runs in 2^23 fixed point.
//
// A straight-alpha destination is blended with the same formulas as a
// premultiplied one: the destination's alpha mode only decides whether it has
// an alpha channel to update. This is deliberate and keeps both kinds of
// destination giving identical results.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "CAlphaOnlyAccessorT.h"
#include "CColorAlphaAccessorT.h"
#include "CColorOpaqueAccessorT.h"
#include "CGrayAlphaAccessorT.h"
#include "CGrayOpaqueAccessorT.h"
#include "CImageBlend.h"

namespace Korv::ImageBlendKernels {

// The part of the source rectangle that lies inside both images.
struct SClippedArea {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t dx = 0;
  std::uint32_t dy = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
};

// All coordinates are unsigned, so a negative origin or rectangle start lies
// past the image and draws nothing. False when nothing is left to draw.
inline bool ClipArea(const SRasterRect& rect, const POINT& origin, const CPixelAccess& source,
                     const CPixelAccess& destination, SClippedArea& area) {
  const auto x = static_cast<std::uint32_t>(rect.x);
  const auto y = static_cast<std::uint32_t>(rect.y);
  const auto width = static_cast<std::uint32_t>(rect.width);
  const auto height = static_cast<std::uint32_t>(rect.height);
  const auto dx = static_cast<std::uint32_t>(origin.x);
  const auto dy = static_cast<std::uint32_t>(origin.y);
  if (x >= source.Width() || y >= source.Height() || dx >= destination.Width() || dy >= destination.Height()) {
    return false;
  }
  area.x = x;
  area.y = y;
  area.dx = dx;
  area.dy = dy;
  area.columns = std::min({source.Width() - x, destination.Width() - dx, width});
  area.rows = std::min({source.Height() - y, destination.Height() - dy, height});
  return area.columns != 0 && area.rows != 0;
}

// The stored value of full intensity of each element type. The accessors
// guarantee that an image's channel type matches its element type.
template <class T>
constexpr float ChannelMaximum() {
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    return 255.0f;
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return 65535.0f;
  } else {
    return 1.0f;
  }
}

// Stored value / maximum, a true division (a float is divided by 1, i.e. kept).
template <class T>
inline float Normalize(T stored) {
  if constexpr (std::is_same_v<T, float>) {
    return stored;
  } else {
    return static_cast<float>(stored) / ChannelMaximum<T>();
  }
}

// Result as stored into an element of type T.
template <class T>
inline T Quantize(float result) {
  if constexpr (std::is_same_v<T, float>) {
    return result;
  } else {
    constexpr float maximum = ChannelMaximum<T>();
    float scaled = result * maximum + 0.5f;
    if (!(scaled > 0.0f)) {
      scaled = 0.0f;  // negative or NaN
    } else if (scaled > maximum) {
      scaled = maximum;
    }
    return static_cast<T>(static_cast<std::uint32_t>(scaled));
  }
}

// The element indices of an accessor's colour (or gray) channels and alpha,
// copied out once so the pixel loops read them from registers.
template <class TAccessor>
struct SChannelLayout {
  static constexpr unsigned ColorCount = TAccessor::IsColor ? 3u : 1u;
  std::uint32_t color[3] = {0, 0, 0};
  std::uint32_t alpha = 0;

  explicit SChannelLayout(const TAccessor& accessor) {
    if constexpr (TAccessor::IsColor) {
      color[0] = accessor.RedIndex();
      color[1] = accessor.GreenIndex();
      color[2] = accessor.BlueIndex();
    } else {
      color[0] = accessor.GrayIndex();
    }
    if constexpr (TAccessor::HasAlpha) {
      alpha = accessor.AlphaIndex();
    }
  }
};

// Floating-point source over for one pixel; `coverage` is the opacity, or the
// normalised mask value times the opacity.
template <class TSource, class TDestination, bool Premultiplied>
struct CFloatPixelOp {
  using SourceElement = typename TSource::Element;
  using DestinationElement = typename TDestination::Element;
  static_assert(TSource::IsColor == TDestination::IsColor, "colour goes onto colour, gray onto gray");
  static_assert(TSource::HasAlpha || !Premultiplied, "only a source with alpha can be premultiplied");
  static constexpr unsigned ColorCount = SChannelLayout<TSource>::ColorCount;

  SChannelLayout<TSource> source;
  SChannelLayout<TDestination> destination;

  CFloatPixelOp(const TSource& s, const TDestination& d) : source(s), destination(d) {}

  void operator()(const std::uint8_t* sp, std::uint8_t* dp, float coverage) const {
    float sourceAlpha = 1.0f;  // the constant alpha of an image without alpha
    if constexpr (TSource::HasAlpha) {
      sourceAlpha = Normalize(TSource::Load(sp, source.alpha));
      if (!(sourceAlpha > 0.0f)) {
        return;  // transparent (or NaN) source: the pixel stays as it was
      }
    }
    if constexpr (Premultiplied) {
      const float k = 1.0f - sourceAlpha * coverage;
      for (unsigned c = 0; c < ColorCount; ++c) {
        const float s = Normalize(TSource::Load(sp, source.color[c]));
        const float clamped = sourceAlpha < s ? sourceAlpha : s;
        const float d = Normalize(TDestination::Load(dp, destination.color[c]));
        TDestination::Store(dp, destination.color[c], Quantize<DestinationElement>(k * d + clamped * coverage));
      }
      if constexpr (TDestination::HasAlpha) {
        const float d = Normalize(TDestination::Load(dp, destination.alpha));
        TDestination::Store(dp, destination.alpha, Quantize<DestinationElement>(k * d + sourceAlpha * coverage));
      }
    } else {
      const float a = sourceAlpha * coverage;
      for (unsigned c = 0; c < ColorCount; ++c) {
        const float s = Normalize(TSource::Load(sp, source.color[c]));
        const float d = Normalize(TDestination::Load(dp, destination.color[c]));
        TDestination::Store(dp, destination.color[c], Quantize<DestinationElement>(d * (1.0f - a) + s * a));
      }
      if constexpr (TDestination::HasAlpha) {
        const float d = Normalize(TDestination::Load(dp, destination.alpha));
        TDestination::Store(dp, destination.alpha, Quantize<DestinationElement>(d * (1.0f - a) + a));
      }
    }
  }
};

// floor(n / 255) for every 32-bit n, as a multiply and shift: with
// m = ceil(2^39 / 255) = 0x80808081, m x 255 = 2^39 + 127 and 127 x 2^32 < 2^39,
// so n x m / 2^39 never reaches the next integer above n / 255. (The compiler
// does not always make this replacement itself inside the pixel loops.)
inline std::uint32_t DivideBy255(std::uint32_t n) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * 0x80808081u) >> 39);
}

// 8-bit premultiplied colour source over 8-bit colour in 2^23 fixed point;
// `coverage` is the opacity (or mask value times opacity) at that scale, at
// most 2^23. Every intermediate stays below 2^32 and every result in 0..255.
template <class TDestination>
struct CFixedPixelOp {
  SChannelLayout<CColorAlphaAccessorT<std::uint8_t>> source;
  SChannelLayout<TDestination> destination;

  CFixedPixelOp(const CColorAlphaAccessorT<std::uint8_t>& s, const TDestination& d) : source(s), destination(d) {}

  void operator()(const std::uint8_t* sp, std::uint8_t* dp, std::uint32_t coverage) const {
    const std::uint32_t alpha = sp[source.alpha];
    if (alpha == 0) {
      return;
    }
    const std::uint32_t k = 8388608u - DivideBy255(alpha * coverage);
    for (unsigned c = 0; c < 3; ++c) {
      const std::uint32_t s = std::min<std::uint32_t>(alpha, sp[source.color[c]]);
      const std::uint32_t d = dp[destination.color[c]];
      dp[destination.color[c]] = static_cast<std::uint8_t>((d * k + s * coverage + 4194304u) >> 23);
    }
    if constexpr (TDestination::HasAlpha) {
      const std::uint32_t d = dp[destination.alpha];
      dp[destination.alpha] = static_cast<std::uint8_t>((d * k + alpha * coverage + 4194304u) >> 23);
    }
  }
};

// The same arithmetic for the common case of four-byte pixels whose red,
// green, blue and alpha sit at the same fixed elements on both sides (BGRA or
// RGBA): the constant indices free the registers the general loop spends on
// them. Results are those of CFixedPixelOp.
template <unsigned Red, unsigned Green, unsigned Blue, unsigned Alpha>
struct CFixedFourBytePixelOp {
  void operator()(const std::uint8_t* sp, std::uint8_t* dp, std::uint32_t coverage) const {
    const std::uint32_t alpha = sp[Alpha];
    if (alpha == 0) {
      return;
    }
    const std::uint32_t k = 8388608u - DivideBy255(alpha * coverage);
    const auto blend = [&](unsigned element, std::uint32_t s) {
      dp[element] = static_cast<std::uint8_t>((dp[element] * k + s * coverage + 4194304u) >> 23);
    };
    blend(Red, std::min<std::uint32_t>(alpha, sp[Red]));
    blend(Green, std::min<std::uint32_t>(alpha, sp[Green]));
    blend(Blue, std::min<std::uint32_t>(alpha, sp[Blue]));
    blend(Alpha, alpha);
  }
};

// Alpha-only source over alpha-only destination.
template <class TSourceElement, class TDestinationElement>
struct CAlphaOnlyPixelOp {
  void operator()(const std::uint8_t* sp, std::uint8_t* dp, float opacity) const {
    using TSource = CAlphaOnlyAccessorT<TSourceElement>;
    using TDestination = CAlphaOnlyAccessorT<TDestinationElement>;
    const float v = Normalize(TSource::Load(sp, 0));
    if (!(v > 0.0f)) {
      return;
    }
    const float a = v * opacity;
    const float d = Normalize(TDestination::Load(dp, 0));
    TDestination::Store(dp, 0, Quantize<TDestinationElement>((1.0f - a) * d + a));
  }
};

// Runs `op` over the clipped area with one coverage for every pixel. After the
// clip no coordinate needs clamping, so each row is addressed once.
template <class TOp, class TCoverage>
inline void RunUnmasked(const SRasterRect& rect, const POINT& origin, const CPixelAccess& source,
                        const CPixelAccess& destination, TOp op, TCoverage coverage) {
  SClippedArea area;
  if (!ClipArea(rect, origin, source, destination, area)) {
    return;
  }
  const std::uint64_t sourceStep = source.PixelSize();
  const std::uint64_t destinationStep = destination.PixelSize();
  for (std::uint32_t i = 0; i < area.rows; ++i) {
    const std::uint8_t* sp = source.PixelAddress(area.x, area.y + i);
    std::uint8_t* dp = destination.PixelAddress(area.dx, area.dy + i);
    for (std::uint32_t j = 0; j < area.columns; ++j) {
      op(sp, dp, coverage);
      sp += sourceStep;
      dp += destinationStep;
    }
  }
}

// Runs `op` over the clipped area with the coverage that `coverageOf` makes of
// each mask byte; a mask byte of 0 leaves its pixel untouched. The mask is read
// at the destination pixel's coordinates, clamped to its last column and row;
// an empty mask draws nothing.
template <class TOp, class TCoverageOf>
inline void RunMasked(const SRasterRect& rect, const POINT& origin, const CPixelAccess& source,
                      const CPixelAccess& destination, const CImageBlend::MaskAccessor& mask, TOp op,
                      TCoverageOf coverageOf) {
  SClippedArea area;
  if (mask.Width() == 0 || mask.Height() == 0 || !ClipArea(rect, origin, source, destination, area)) {
    return;
  }
  const std::uint64_t sourceStep = source.PixelSize();
  const std::uint64_t destinationStep = destination.PixelSize();
  const std::uint64_t maskStep = mask.PixelSize();
  const std::uint32_t maskWidth = mask.Width();
  // Columns that lie inside the mask; the rest repeat its last column.
  const std::uint32_t inside = area.dx < maskWidth ? std::min(area.columns, maskWidth - area.dx) : 0u;
  for (std::uint32_t i = 0; i < area.rows; ++i) {
    const std::uint8_t* sp = source.PixelAddress(area.x, area.y + i);
    std::uint8_t* dp = destination.PixelAddress(area.dx, area.dy + i);
    const std::uint32_t maskY = area.dy + i;  // PixelAddress clamps it to the last row
    std::uint32_t j = 0;
    if (inside != 0) {
      const std::uint8_t* mp = mask.PixelAddress(area.dx, maskY);
      for (; j < inside; ++j) {
        const std::uint8_t m = *mp;
        if (m != 0) {
          op(sp, dp, coverageOf(m));
        }
        mp += maskStep;
        sp += sourceStep;
        dp += destinationStep;
      }
    }
    if (j < area.columns) {
      const std::uint8_t m = *mask.PixelAddress(maskWidth - 1u, maskY);
      if (m != 0) {
        const auto coverage = coverageOf(m);
        for (; j < area.columns; ++j) {
          op(sp, dp, coverage);
          sp += sourceStep;
          dp += destinationStep;
        }
      }
    }
  }
}

// J: the opacity at the scale 2^23. The opacity lies in [0, 1], so J in [0, 2^23].
inline std::uint32_t FixedOpacity(float opacity) { return static_cast<std::uint32_t>(opacity * 8388608.0f); }

template <class TSource, class TDestination>
constexpr bool UsesFixedPoint() {
  return std::is_same_v<TSource, CColorAlphaAccessorT<std::uint8_t>> &&
         std::is_same_v<typename TDestination::Element, std::uint8_t> && TDestination::IsColor;
}

// Runs the fixed-point path, picking the constant-layout loop when both images
// are four-byte BGRA or RGBA with alpha. `run` takes the pixel operation.
template <class TDestination, class TRun>
inline void RunFixedPoint(const CColorAlphaAccessorT<std::uint8_t>& source, const TDestination& destination,
                          TRun run) {
  if constexpr (TDestination::HasAlpha) {
    const bool sameLayout = source.PixelSize() == 4 && destination.PixelSize() == 4 &&
                            source.RedIndex() == destination.RedIndex() &&
                            source.GreenIndex() == destination.GreenIndex() &&
                            source.BlueIndex() == destination.BlueIndex() &&
                            source.AlphaIndex() == destination.AlphaIndex();
    if (sameLayout && source.AlphaIndex() == 3 && source.RedIndex() == 2 && source.BlueIndex() == 0) {
      run(CFixedFourBytePixelOp<2, 1, 0, 3>());
      return;
    }
    if (sameLayout && source.AlphaIndex() == 3 && source.RedIndex() == 0 && source.BlueIndex() == 2) {
      run(CFixedFourBytePixelOp<0, 1, 2, 3>());
      return;
    }
  }
  run(CFixedPixelOp<TDestination>(source, destination));
}

// Blend kernel of one shape and pair of channel types.
template <class TSource, class TDestination>
void BlendKernel(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin, const TSource& source,
                 const TDestination& destination) {
  const float opacity = blend.Opacity();
  if constexpr (TSource::HasAlpha) {
    if (blend.IsSourcePremultiplied()) {
      if constexpr (UsesFixedPoint<TSource, TDestination>()) {
        const std::uint32_t j = FixedOpacity(opacity);
        RunFixedPoint(source, destination,
                      [&](auto op) { RunUnmasked(rect, origin, source, destination, op, j); });
      } else {
        RunUnmasked(rect, origin, source, destination,
                    CFloatPixelOp<TSource, TDestination, true>(source, destination), opacity);
      }
      return;
    }
  }
  RunUnmasked(rect, origin, source, destination, CFloatPixelOp<TSource, TDestination, false>(source, destination),
              opacity);
}

// Alpha-only blend kernel of one pair of channel types.
template <class TSourceElement, class TDestinationElement>
void BlendAlphaOnlyKernel(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin,
                          const CAlphaOnlyAccessorT<TSourceElement>& source,
                          const CAlphaOnlyAccessorT<TDestinationElement>& destination) {
  RunUnmasked(rect, origin, source, destination, CAlphaOnlyPixelOp<TSourceElement, TDestinationElement>(),
              blend.Opacity());
}

// Masked blend kernel of one shape and pair of channel types. Only the shape
// with destination alpha takes the fixed-point path here.
template <class TSource, class TDestination>
void BlendMaskedKernel(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin, const TSource& source,
                       const TDestination& destination, const CImageBlend::MaskAccessor& mask) {
  const float opacity = blend.Opacity();
  const auto floatCoverage = [opacity](std::uint8_t m) { return Normalize(m) * opacity; };
  if constexpr (TSource::HasAlpha) {
    if (blend.IsSourcePremultiplied()) {
      if constexpr (UsesFixedPoint<TSource, TDestination>() && TDestination::HasAlpha) {
        const std::uint32_t j = FixedOpacity(opacity);
        RunFixedPoint(source, destination, [&](auto op) {
          RunMasked(rect, origin, source, destination, mask, op, [j](std::uint8_t m) { return DivideBy255(m * j); });
        });
      } else {
        RunMasked(rect, origin, source, destination, mask,
                  CFloatPixelOp<TSource, TDestination, true>(source, destination), floatCoverage);
      }
      return;
    }
  }
  RunMasked(rect, origin, source, destination, mask, CFloatPixelOp<TSource, TDestination, false>(source, destination),
            floatCoverage);
}

}  // namespace Korv::ImageBlendKernels
