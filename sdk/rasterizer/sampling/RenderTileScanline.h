// The render loops of image paints, one per output and renderer kind: for
// every span of a scanline, map the pixel centres through the inverse paint
// transform, set the sampler up for the span (PrepareSpan), choose and build
// the span's strategy (CreateStrategy), sample one colour per pixel and hand
// the span to the renderer with its covers. The renderer is a template
// parameter so any object with AGG's blend_color_hspan serves. The strategies
// of an output are compiled once in the rasterizer library: include the
// output's list of them (Gray8SamplerStrategies.h) and link it.
//
// Failures are Korv::CException values with file "CTilePixelSamplerT" and the
// lines below; allocation failures pass through as std::bad_alloc.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "CException.h"
#include "CSamplerStrategyT.h"
#include "CSpanBufferT.h"
#include "CTileSpanGeneratorT.h"
#include "ETileRendererKind.h"

namespace Korv {

// Per-span values of the loop besides what the sampler keeps.
struct STileSpanSetup {
  std::int32_t FilterScale = 0;
  const std::int16_t* Weights = nullptr;
  double OffsetX = 0.5;
  double OffsetY = 0.5;
  // The tile rectangle has a fractional part (area sampling).
  bool Fractional = false;
  // The tile cannot be sampled: every pixel of the span is (0, 0).
  bool Degenerate = false;
};

namespace TileSampling {

inline constexpr const WCHAR* kFile = u"CTilePixelSamplerT";
inline constexpr int kLineTileMode = 1417;
inline constexpr int kLineModelNotImplemented = 1470;
inline constexpr int kLineModelInvalid = 1473;
inline constexpr int kLineNoStrategy = 1435;

// The data-type failure lines of each colour model: not implemented, invalid.
inline std::pair<int, int> DataTypeLines(EColorModel model) {
  switch (model) {
    case EColorModel::RGB: return {1559, 1562};
    case EColorModel::BGR: return {1649, 1652};
    case EColorModel::AlphaOnly: return {1705, 1708};
    default: return {1799, 1802};
  }
}

// Tile values up to this magnitude can be snapped and sampled.
inline constexpr double kTileLimit = 2147483648.0;

template <class Out, ETileMode Tile, ESampleMethod Res, std::size_t... I>
CSamplerStrategy* NewStrategy(int source, const CTilePixelSamplerT<Out::ColorSize>& s, const SPixelBounds& bounds,
                              std::index_sequence<I...>) {
  CSamplerStrategy* made = nullptr;
  (void)((source == static_cast<int>(I)
              ? (made = new CSamplerStrategyT<Out, Tile, std::tuple_element_t<I, typename Out::Sources>, Res>(
                     s.EdgeExtend, bounds, s.TileRect, s.SmallScaleX, s.SmallScaleY, s.Scale, s.FootprintX,
                     s.FootprintY, s.TilePixels),
                 true)
              : false) ||
         ...);
  return made;
}

template <class Out, ETileMode Tile>
CSamplerStrategy* NewStrategy(int source, bool fractional, const CTilePixelSamplerT<Out::ColorSize>& s,
                              const SPixelBounds& bounds) {
  constexpr auto kSources = std::make_index_sequence<std::tuple_size_v<typename Out::Sources>>();
  if (fractional) return NewStrategy<Out, Tile, ESampleMethod::Area>(source, s, bounds, kSources);
  return NewStrategy<Out, Tile, ESampleMethod::Filter>(source, s, bounds, kSources);
}

}  // namespace TileSampling

// Steps of one span before its strategy: the filter values, the sampler's
// per-span fields, the tile rectangle snapped to 2^-24 (a whole one replaced
// by the source rectangle), and the release of the previous strategy.
template <class Out>
STileSpanSetup PrepareSpan(CTileSpanGeneratorT<Out::ColorSize>& g) {
  CTilePixelSamplerT<Out::ColorSize>& s = *g.Sampler;
  STileSpanSetup setup;
  const std::int64_t d = static_cast<std::int64_t>(g.FilterTable->diameter());
  setup.FilterScale = static_cast<std::int32_t>(d * 256);
  setup.Weights = g.FilterTable->weight_array();
  // The extents come from scales no larger than the limit, in 64 bits.
  double limit256 = 256.0 * g.ScaleLimit;
  if (!(limit256 >= 1.0)) limit256 = 1.0;
  if (limit256 > 2147483647.0) limit256 = 2147483647.0;
  const auto scaleCap = static_cast<std::int64_t>(limit256);
  const auto extent = [&](std::int32_t scale256) {
    const std::int64_t scale = scale256 < scaleCap ? scale256 : scaleCap;
    const std::int64_t e = (scale * d + 255) >> 8;
    return static_cast<std::int32_t>(e > 2 ? e : 2);
  };
  const std::int64_t radiusX = (static_cast<std::int64_t>(g.Rx) * d) >> 1;
  const std::int64_t radiusY = (static_cast<std::int64_t>(g.Ry) * d) >> 1;
  setup.OffsetX = g.Rx <= 256 ? 0.5 : static_cast<double>(radiusX) * 0.00390625;
  setup.OffsetY = g.Ry <= 256 ? 0.5 : static_cast<double>(radiusY) * 0.00390625;

  s.TileRect = g.TileRect;
  s.TileMode = g.TileMode;
  s.SmallScaleX = g.ScaleX256 <= 256 ? 1 : 0;
  s.SmallScaleY = g.ScaleY256 <= 256 ? 1 : 0;
  s.Scale = SPoint(g.ScaleX, g.ScaleY);
  s.FootprintX = extent(g.ScaleX256);
  s.FootprintY = extent(g.ScaleY256);
  const auto lastOf = [](unsigned size) { return static_cast<std::int32_t>(static_cast<std::int64_t>(size) - 1); };
  s.XMin = 0;
  s.XMax = lastOf(s.SourceBuffer->width());
  s.YMin = 0;
  s.YMax = lastOf(s.SourceBuffer->height());
  s.EdgeExtend = 0;

  double* values[4] = {&s.TileRect.X, &s.TileRect.Y, &s.TileRect.Width, &s.TileRect.Height};
  for (double* v : values) {
    if (!(std::fabs(*v) < TileSampling::kTileLimit)) {
      setup.Degenerate = true;
      continue;
    }
    const auto k = static_cast<std::int64_t>(*v * 16777216.0);
    *v = static_cast<double>(k) / 16777216.0;
    if ((k & 0xFFFFFF) != 0) setup.Fractional = true;
  }
  if (!setup.Fractional && !setup.Degenerate) {
    s.TileRect = SRect(g.SourceRect.x, g.SourceRect.y, g.SourceRect.width, g.SourceRect.height);
  }
  if (g.TileMode >= 1 && g.TileMode <= 4 && !(s.TileRect.Width > 0 && s.TileRect.Height > 0)) setup.Degenerate = true;
  s.ReleaseStrategy();
  return setup;
}

// The span's strategy: the tile mode checked, the readable box narrowed to the
// source rectangle in tile mode None (so a later failure leaves it narrowed),
// the colour model and data type checked, then the class chosen by the
// output's table and the method. A degenerate span gets none.
template <class Out>
void CreateStrategy(CTilePixelSamplerT<Out::ColorSize>& s, const CTileSpanGeneratorT<Out::ColorSize>& g,
                    const STileSpanSetup& setup) {
  using namespace TileSampling;
  if (s.TileMode < 0 || s.TileMode > 4) throw CException(E_INVALIDARG, kFile, kLineTileMode);
  const auto mode = static_cast<ETileMode>(s.TileMode);
  if (mode == ETileMode::None) {
    // Exactly the source rectangle's pixels inside the raster stay readable.
    const auto clampToInt = [](std::int64_t v) {
      return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    const std::int64_t x = g.SourceRect.x;
    const std::int64_t y = g.SourceRect.y;
    const std::int64_t right = x + g.SourceRect.width + Out::kSourceRectEnd;
    const std::int64_t bottom = y + g.SourceRect.height + Out::kSourceRectEnd;
    s.XMin = clampToInt(x > s.XMin ? x : s.XMin);
    s.YMin = clampToInt(y > s.YMin ? y : s.YMin);
    s.XMax = clampToInt(right < s.XMax ? right : s.XMax);
    s.YMax = clampToInt(bottom < s.YMax ? bottom : s.YMax);
  }
  const EColorModel model = s.SourceFormat.ColorModel;
  switch (model) {
    case EColorModel::RGB:
    case EColorModel::BGR:
    case EColorModel::Gray:
    case EColorModel::AlphaOnly:
      break;
    case EColorModel::CMYK:
    case EColorModel::NChannel:
      throw CException(E_NOTIMPL, kFile, kLineModelNotImplemented);
    default:
      throw CException(E_INVALIDARG, kFile, kLineModelInvalid);
  }
  const EChannelType type = s.SourceFormat.DataType;
  switch (type) {
    case EChannelType::UInt8:
    case EChannelType::UInt16:
      break;
    case EChannelType::Half:
    case EChannelType::Float:
    case EChannelType::Fixed2_13:
    case EChannelType::Fixed7_24:
      throw CException(E_NOTIMPL, kFile, DataTypeLines(model).first);
    default:
      throw CException(E_INVALIDARG, kFile, DataTypeLines(model).second);
  }
  if (setup.Degenerate) return;
  const int source = Out::SourceIndex(model, type, s.SourceFormat.AlphaMode);
  const SPixelBounds bounds{s.XMin, s.XMax, s.YMin, s.YMax};
  CSamplerStrategy* made = nullptr;
  switch (mode) {
    case ETileMode::None: made = NewStrategy<Out, ETileMode::None>(source, setup.Fractional, s, bounds); break;
    case ETileMode::Tile: made = NewStrategy<Out, ETileMode::Tile>(source, setup.Fractional, s, bounds); break;
    case ETileMode::FlipX: made = NewStrategy<Out, ETileMode::FlipX>(source, setup.Fractional, s, bounds); break;
    case ETileMode::FlipY: made = NewStrategy<Out, ETileMode::FlipY>(source, setup.Fractional, s, bounds); break;
    case ETileMode::FlipXY: made = NewStrategy<Out, ETileMode::FlipXY>(source, setup.Fractional, s, bounds); break;
  }
  if (made != nullptr) made->AreaMemo = &s.AreaMemo;
  s.Strategy = made;
}

// One scanline (AGG scanline interface: y(), num_spans(), begin() over spans
// with x, len and covers) through renderer `ren`.
template <class Out, ETileRendererKind Kind, class TScanline, class TRenderer>
void RenderTileScanline(const TScanline& sl, TRenderer& ren, CSpanBufferT<typename Out::Color>& buffer,
                        CTileSpanGeneratorT<Out::ColorSize>& g) {
  using Color = typename Out::Color;
  const int y = sl.y();
  unsigned spans = sl.num_spans();
  auto span = sl.begin();
  for (;;) {
    const int x = span->x;
    const bool negative = span->len < 0;
    const std::uint32_t n =
        negative ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(span->len)) : static_cast<std::uint32_t>(span->len);
    Color* colors = buffer.allocate(n);
    g.Interpolator->Begin(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5, n);
    const STileSpanSetup setup = PrepareSpan<Out>(g);
    CreateStrategy<Out>(*g.Sampler, g, setup);
    if (setup.Degenerate) {
      if (n != 0) std::memset(static_cast<void*>(colors), 0, sizeof(Color) * n);
    } else {
      CLinearSpanInterpolator& it = *g.Interpolator;
      CTilePixelSamplerT<Out::ColorSize>& s = *g.Sampler;
      if (n != 0) {
        if (s.Strategy == nullptr) throw CException(E_POINTER, TileSampling::kFile, TileSampling::kLineNoStrategy);
        s.Strategy->SampleSpan(setup.FilterScale, setup.Weights, it, setup.OffsetX, setup.OffsetY, g.RxInv, g.RyInv, n,
                               sizeof(Color), reinterpret_cast<std::uint8_t*>(colors));
      }
    }
    ren.blend_color_hspan(x, y, static_cast<int>(n), colors, negative ? nullptr : span->covers, *span->covers);
    if (--spans == 0) break;
    ++span;
  }
}

}  // namespace Korv
