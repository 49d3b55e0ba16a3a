// One sampler strategy class per output, tile mode, source layout and method.
// Sample runs the method's walk for the tile mode with the output's sums over
// the source layout, then the output's finish: one virtual call per pixel or
// per span, the rest inlined. Sample itself is defined in CSamplerStrategySample.h and
// instantiated once per (output, tile mode) in the rasterizer library.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "CAreaSampleStateT.h"
#include "CFilterSampleStateT.h"
#include "CSamplerStrategy.h"
#include "ESampleMethod.h"

namespace Korv {

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
class CSamplerStrategyT final : public CSamplerStrategy {
 public:
  using StateType = std::conditional_t<Res == ESampleMethod::Area, CAreaSampleStateT<Tile>, CFilterSampleStateT<Tile>>;
  using Element = typename Src::Element;

  StateType State;
  Element SourceMax = Src::kMaximum;

  CSamplerStrategyT(std::uint8_t edgeExtend, const SPixelBounds& bounds, const SRect& tileRect, std::uint8_t noMinifyX,
                    std::uint8_t noMinifyY, const SPoint& scale, std::int32_t extentX, std::int32_t extentY,
                    const CTilePixelsT<Out::ColorSize>* source)
      : State(edgeExtend, bounds, tileRect, noMinifyX, noMinifyY, scale, extentX, extentY, source) {}

  void Sample(std::int32_t filterScale, const std::int16_t* weights, double x, double originX, double y,
              double originY, std::int32_t rxInv, std::int32_t ryInv, std::uint8_t* out) override;
  void SampleSpan(std::int32_t filterScale, const std::int16_t* weights, CLinearSpanInterpolator& it, double offsetX,
                  double offsetY, std::int32_t rxInv, std::int32_t ryInv, std::uint32_t count, std::uint32_t colorSize,
                  std::uint8_t* out) override;

 private:
  // SampleSpan without looking for a period: the method's span loops.
  void SampleSpanDirect(std::int32_t filterScale, const std::int16_t* weights, CLinearSpanInterpolator& it,
                        double offsetX, double offsetY, std::int32_t rxInv, std::int32_t ryInv, std::uint32_t count,
                        std::uint32_t colorSize, std::uint8_t* out);
  // The column keys of SamplePeriodicSpan, kept from span to span so that
  // no span allocates once the longest has been met (the tiled filter
  // strategies only; the others keep nothing).
  struct SNoKeys {};
  using KeyBuffer = std::conditional_t<Res == ESampleMethod::Filter && Tile != ETileMode::None,
                                       std::vector<std::int64_t>, SNoKeys>;
  [[no_unique_address]] KeyBuffer m_keys;
  // A filter span along one row of a tiled mode whose samples repeat their
  // column keys (CFilterSampleWalkT::ColumnKey) every so many pixels: the
  // pixels of the first period, those whose key differs from the one a
  // period before and the last pixel are sampled; the others are given the
  // colour a period before. False (nothing sampled) where the span does not
  // qualify.
  bool SamplePeriodicSpan(std::int32_t filterScale, const std::int16_t* weights, CLinearSpanInterpolator& it,
                          double offsetX, double offsetY, std::int32_t rxInv, std::int32_t ryInv, std::uint32_t count,
                          std::uint32_t colorSize, std::uint8_t* out)
    requires(Res == ESampleMethod::Filter && Tile != ETileMode::None);
  void SampleBilinearSpan(const std::int16_t* weights, CLinearSpanInterpolator& it, double offsetX, double offsetY,
                          std::uint32_t count, std::uint32_t colorSize, std::uint8_t* out)
    requires(Res == ESampleMethod::Filter);
  // An area span whose pixels share one y, through the render's memo; false
  // (nothing sampled) where the span does not qualify.
  template <class TScratch>
  bool SampleAreaRowSpan(TScratch& scratch, std::int32_t filterScale, const std::int16_t* weights,
                         CLinearSpanInterpolator& it, double offsetX, double offsetY, std::int32_t rxInv,
                         std::int32_t ryInv, std::uint32_t count, std::uint32_t colorSize, std::uint8_t* out)
    requires(Res == ESampleMethod::Area);
  // One sample of `state` (the strategy's, or a span's copy of it), out of
  // line: for Sample, the spans' general loop and the pixels of a span's
  // short path that fall back to the general walk, which would otherwise be
  // compiled again at each place they do.
  template <class TScratch>
  void SampleApart(StateType& state, TScratch& scratch, std::int32_t filterScale, const std::int16_t* weights, double x,
                   double originX, double y, double originY, std::int32_t rxInv, std::int32_t ryInv,
                   std::uint8_t* out);
  // One sample; area walks keep their cell lists in `scratch`, filter walks
  // their memo.
  template <class TScratch>
  void SampleWith(StateType& state, TScratch& scratch, std::int32_t filterScale, const std::int16_t* weights,
                  double x, double originX, double y, double originY, std::int32_t rxInv, std::int32_t ryInv,
                  std::uint8_t* out);
};

}  // namespace Korv
