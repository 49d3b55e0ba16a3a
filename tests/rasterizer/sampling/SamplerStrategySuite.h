// The sampler strategies of one output, typed over the output trait: every
// class against the reference sampler on seeded inputs, the worked walks of
// the sampling rules, layouts and finishing, uniform sources and the periods
// of each tile mode. A test program includes this once and instantiates the
// suite `SamplerStrategies` for its outputs, the output's name in the
// instantiation's (INSTANTIATE_TYPED_TEST_SUITE_P(Gray8Sampler, ...)).
#pragma once

#include <gtest/gtest.h>

#include <agg_image_filters.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "CAreaSampleWalkT.h"
#include "CFilterSampleWalkT.h"
#include "CSamplerStrategyT.h"
#include "CTileAxisT.h"
#include "ImageFilterTaps.h"
#include "SamplerFixture.h"
#include "SamplerOutput.h"

namespace KorvTest {
namespace {

using Korv::ESampleMethod;
using Korv::ETileMode;
using Korv::SPixelBounds;
using Korv::SPoint;
using Korv::SRect;

const std::int16_t* Weights() {
  static agg::image_filter_lut table;
  static const bool built = (Korv::BuildBilinearFilterTable(table), true);
  (void)built;
  return table.weight_array();
}

// Records what a walk hands its visitor, as columns and rows of the raster.
struct CRecorder {
  const SSamplerSource* Source = nullptr;
  std::vector<SRefVisit> Visits;
  void Inside(const std::uint8_t* p, double w) { Record(p, w, true); }
  void Outside(const std::uint8_t* p, double w) { Record(p, w, false); }
  void Record(const std::uint8_t* p, double w, bool inside) {
    SRefVisit v;
    ASSERT_TRUE(Source->Locate(p, v.Column, v.Row)) << "a read outside the raster";
    v.Weight = w;
    v.Inside = inside;
    Visits.push_back(v);
  }
};

// One sampling set-up of a strategy constructor.
struct SSetup {
  SPixelBounds Bounds;
  SRect Tile;
  std::uint8_t NoMinifyX = 0, NoMinifyY = 0;
  SPoint Scale{1, 1};
  std::int32_t ExtentX = 2, ExtentY = 2;
};

SRefSetup RefOf(const SSamplerSource& src, ETileMode mode, bool filter, const SSetup& s) {
  SRefSetup r = src.Reference();
  r.Mode = mode;
  r.Filter = filter;
  r.MinX = s.Bounds.MinX;
  r.MaxX = s.Bounds.MaxX;
  r.MinY = s.Bounds.MinY;
  r.MaxY = s.Bounds.MaxY;
  r.Tile = s.Tile;
  r.NoMinifyX = s.NoMinifyX != 0;
  r.NoMinifyY = s.NoMinifyY != 0;
  r.ScaleX = s.Scale.x;
  r.ScaleY = s.Scale.y;
  r.ExtentX = s.ExtentX;
  r.ExtentY = s.ExtentY;
  return r;
}

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
using Strategy = Korv::CSamplerStrategyT<Out, Tile, Src, Res>;

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
Strategy<Out, Tile, Src, Res> Make(const SSamplerSource& src, const SSetup& s) {
  return Strategy<Out, Tile, Src, Res>(0, s.Bounds, s.Tile, s.NoMinifyX, s.NoMinifyY, s.Scale, s.ExtentX, s.ExtentY,
                                       src.PixelsFor<Out::ColorSize>());
}

// The strategy Make makes, on the heap and held through its base.
template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
std::unique_ptr<Korv::CSamplerStrategy> MakeHeld(const SSamplerSource& src, const SSetup& s) {
  return std::make_unique<Strategy<Out, Tile, Src, Res>>(0, s.Bounds, s.Tile, s.NoMinifyX, s.NoMinifyY, s.Scale,
                                                         s.ExtentX, s.ExtentY, src.PixelsFor<Out::ColorSize>());
}

// MakeHeld of the tile mode given at run time: a check that needs no more
// than the base compiles once for every tile mode.
template <class Out, class Src, ESampleMethod Res>
std::unique_ptr<Korv::CSamplerStrategy> MakeHeld(ETileMode tile, const SSamplerSource& src, const SSetup& s) {
  switch (tile) {
    case ETileMode::None: return MakeHeld<Out, ETileMode::None, Src, Res>(src, s);
    case ETileMode::Tile: return MakeHeld<Out, ETileMode::Tile, Src, Res>(src, s);
    case ETileMode::FlipX: return MakeHeld<Out, ETileMode::FlipX, Src, Res>(src, s);
    case ETileMode::FlipY: return MakeHeld<Out, ETileMode::FlipY, Src, Res>(src, s);
    default: return MakeHeld<Out, ETileMode::FlipXY, Src, Res>(src, s);
  }
}

// A strategy of any source layout, held through its base with its state and
// source maximum beside it: the checks that need no more than that compile
// once per output, tile mode and method instead of once per layout as well.
template <ETileMode Tile, ESampleMethod Res>
struct SAnyStrategy {
  using StateType = std::conditional_t<Res == ESampleMethod::Area, Korv::CAreaSampleStateT<Tile>,
                                       Korv::CFilterSampleStateT<Tile>>;
  std::unique_ptr<Korv::CSamplerStrategy> Strategy;
  StateType* State = nullptr;
  unsigned SourceMax = 0;
};

template <ETileMode Tile, ESampleMethod Res>
using MakeAnyFn = SAnyStrategy<Tile, Res> (*)(const SSamplerSource&, const SSetup&);

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
SAnyStrategy<Tile, Res> MakeAny(const SSamplerSource& src, const SSetup& s) {
  auto strategy = std::make_unique<Strategy<Out, Tile, Src, Res>>(0, s.Bounds, s.Tile, s.NoMinifyX, s.NoMinifyY,
                                                                  s.Scale, s.ExtentX, s.ExtentY,
                                                                  src.PixelsFor<Out::ColorSize>());
  SAnyStrategy<Tile, Res> any;
  any.State = &strategy->State;
  any.SourceMax = strategy->SourceMax;
  any.Strategy = std::move(strategy);
  return any;
}

struct SPosition {
  double X, OriginX, Y, OriginY;
  std::int32_t RxInv = 256, RyInv = 256;
};

// The visits of our walk for one sample of a state. The walk depends on the
// tile mode and method alone: kept out of line, it is compiled once for them
// rather than into every strategy's caller.
template <ETileMode Tile, ESampleMethod Res, class TState>
[[gnu::noinline]] std::vector<SRefVisit> VisitsOfState(TState& state, const SSamplerSource& src,
                                                       const SPosition& p) {
  CRecorder rec;
  rec.Source = &src;
  if constexpr (Res == ESampleMethod::Area)
    Korv::CAreaSampleWalkT<Tile>::Run(state, p.X, p.Y, p.OriginX, p.OriginY, rec);
  else
    Korv::CFilterSampleWalkT<Tile>::Run(state, 512, Weights(), p.X, p.OriginX, p.Y, p.OriginY, p.RxInv, p.RyInv,
                                        rec);
  return rec.Visits;
}

// The visits of our walk for one sample.
template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
std::vector<SRefVisit> OurVisits(Strategy<Out, Tile, Src, Res>& strategy, const SSamplerSource& src, const SPosition& p) {
  return VisitsOfState<Tile, Res>(strategy.State, src, p);
}

// Visits of an area or filter walk of an output's strategy over `src` (the
// layout does not change the walk).
template <class Out, ETileMode Tile, ESampleMethod Res>
std::vector<SRefVisit> Walk(const SSamplerSource& src, const SSetup& s, const SPosition& p) {
  auto strategy = Make<Out, Tile, Korv::Opaque8, Res>(src, s);
  return OurVisits<Out, Tile, Korv::Opaque8, Res>(strategy, src, p);
}

SPixelBounds Whole(const SSamplerSource& src) {
  return {0, static_cast<std::int32_t>(src.Rows.width()) - 1, 0, static_cast<std::int32_t>(src.Rows.height()) - 1};
}

// Bounds over the whole image and the tile `tile`; the rest as constructed.
// A span's positions: from (x, y), each the last plus (dx, dy).
inline Korv::CLinearSpanInterpolator SpanLine(double x, double y, double dx, double dy) {
  Korv::CLinearSpanInterpolator it;
  it.X = x;
  it.Y = y;
  it.DX = dx;
  it.DY = dy;
  return it;
}

inline SSetup WholeSetup(const SSamplerSource& src, SRect tile) {
  SSetup s;
  s.Bounds = Whole(src);
  s.Tile = tile;
  return s;
}

// Area footprints: Wf x Hf pixels over the whole image.
SSetup AreaSetup(const SSamplerSource& src, SRect tile, int wf, int hf) {
  SSetup s;
  s.Bounds = Whole(src);
  s.Tile = tile;
  s.ExtentX = wf + 1;
  s.ExtentY = hf + 1;
  return s;
}

struct SCell {
  std::int64_t Column, Row;
  double Weight;
};

[[maybe_unused]] void ExpectCells(const std::vector<SRefVisit>& got, const std::vector<SCell>& want) {
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Column, want[i].Column) << "visit " << i;
    EXPECT_EQ(got[i].Row, want[i].Row) << "visit " << i;
    EXPECT_NEAR(got[i].Weight, want[i].Weight, 1e-9) << "visit " << i;
  }
}

// Each of `rows` (row, height) visiting `columns` (column, width).
std::vector<SCell> Grid(const std::vector<std::pair<int, double>>& rows, const std::vector<std::pair<int, double>>& columns) {
  std::vector<SCell> cells;
  for (auto [r, h] : rows)
    for (auto [c, w] : columns) cells.push_back({c, r, w * h});
  return cells;
}

// ---- Every class against the reference ----

// A source format the layout Src reads, chosen by `rng`.
template <class Src>
std::string FormatFor(std::mt19937& rng) {
  const bool wide = Src::kType == Korv::EChannelType::UInt16;
  if (Src::kHasAlpha && Src::kAlphaIndex == 3) {
    if (wide) return rng() % 2 ? "rgba16" : "bgra16";
    return rng() % 2 ? "rgba8" : "bgra8 premul";
  }
  if (Src::kHasAlpha) return wide ? "graya16" : "graya8";
  if (wide) {
    const char* names[] = {"rgb16", "gray16", "alpha16"};
    return names[rng() % 3];
  }
  const char* names[] = {"rgb8", "bgr8", "gray8", "alpha8"};
  return names[rng() % 4];
}

double Grid8(std::mt19937& rng, int lo, int hi) {
  return lo + static_cast<double>(rng() % static_cast<unsigned>((hi - lo) * 8 + 1)) / 8.0;
}

// Fills every channel of `src` from `rng`: one in eight values is 0, one in
// eight the channel maximum, the rest spread over the range.
inline void FillSeeded(SSamplerSource& src, std::mt19937& rng) {
  const SPixelFormat& f = src.Image.PixelFormat();
  const double max = f.BytesPerChannel == 1 ? 255 : 65535;
  for (std::uint32_t y = 0; y < src.Image.Height(); ++y)
    for (std::uint32_t x = 0; x < src.Image.Width(); ++x)
      for (std::uint32_t k = 0; k < f.ChannelCount; ++k) {
        const unsigned roll = rng() % 8;
        src.Image.Set(x, y, k, roll == 0 ? 0 : roll == 1 ? max : std::floor(max * (rng() % 1000) / 999.0));
      }
}

// A random set-up over a w x h source drawn from `rng`: clip bounds (tile mode
// None only; when `clampFar` the far bounds are drawn over one more value and
// clamped into the image), a tile rectangle on whole pixels for the filter
// walk or on an eighth-pixel grid for the area walk, the no-minify flags, the
// scale and the extents.
template <ETileMode Tile, ESampleMethod Res>
SSetup RandomSetup(std::mt19937& rng, const SSamplerSource& src, bool clampFar = false) {
  const std::uint32_t w = src.Rows.width(), h = src.Rows.height();
  SSetup s;
  s.Bounds = Whole(src);
  if (Tile == ETileMode::None && rng() % 2) {
    const std::uint32_t far = clampFar ? 1 : 0;
    s.Bounds.MinX = static_cast<std::int32_t>(rng() % w);
    s.Bounds.MaxX = static_cast<std::int32_t>(rng() % (w + far));
    s.Bounds.MinY = static_cast<std::int32_t>(rng() % h);
    s.Bounds.MaxY = static_cast<std::int32_t>(rng() % (h + far));
    s.Bounds.MaxX = std::min(s.Bounds.MaxX, static_cast<std::int32_t>(w) - 1);
    s.Bounds.MaxY = std::min(s.Bounds.MaxY, static_cast<std::int32_t>(h) - 1);
  }
  if (Res == ESampleMethod::Filter) {
    s.Tile = SRect(static_cast<int>(rng() % (w + 6)) - 4, static_cast<int>(rng() % (h + 6)) - 4, 1 + rng() % (w + 4),
                   1 + rng() % (h + 4));
  } else {
    s.Tile = SRect(Grid8(rng, -4, static_cast<int>(w) + 2), Grid8(rng, -4, static_cast<int>(h) + 2),
                   Grid8(rng, 0, static_cast<int>(w) + 4) + 0.125, Grid8(rng, 0, static_cast<int>(h) + 4) + 0.125);
  }
  s.NoMinifyX = rng() % 2;
  s.NoMinifyY = rng() % 2;
  s.Scale = SPoint(Grid8(rng, 0, 4), Grid8(rng, 0, 4));
  s.ExtentX = 2 + static_cast<std::int32_t>(rng() % 11);
  s.ExtentY = 2 + static_cast<std::int32_t>(rng() % 11);
  return s;
}

// A random sample position near the tile drawn from `rng`, with one of the
// usual filter steps per axis.
inline SPosition RandomPosition(std::mt19937& rng) {
  constexpr std::int32_t kSteps[] = {256, 171, 64, 13};
  SPosition p;
  p.OriginX = Grid8(rng, -24, 40);
  p.OriginY = Grid8(rng, -24, 40);
  p.X = p.OriginX + Grid8(rng, 0, 2);
  p.Y = p.OriginY + Grid8(rng, 0, 2);
  p.RxInv = kSteps[rng() % 4];
  p.RyInv = kSteps[rng() % 4];
  return p;
}

// CheckAgainstReference's body, for a source layout given by its format
// picker, its maker, its alpha index (-1 without alpha) and its element width.
template <class Out, ETileMode Tile, ESampleMethod Res>
void CheckAgainstReferenceOf(std::uint32_t seed, int sourceIndex, std::string (*format)(std::mt19937&),
                             MakeAnyFn<Tile, Res> make, int alphaIndex, bool wide) {
  SCOPED_TRACE(::testing::Message() << "tile mode " << static_cast<int>(Tile) << ", source " << sourceIndex
                                    << (Res == ESampleMethod::Area ? ", area" : ", filter") << ", seed " << seed);
  std::mt19937 rng(seed);
  for (int setupIndex = 0; setupIndex < 30; ++setupIndex) {
    const std::uint32_t w = 1 + rng() % 16, h = 1 + rng() % 16;
    SSamplerSource src(format(rng), w, h, rng() % 4, rng() % 3 == 0);
    FillSeeded(src, rng);
    const SSetup s = RandomSetup<Tile, Res>(rng, src);
    const SAnyStrategy<Tile, Res> strategy = make(src, s);
    const CRefSampler ref(RefOf(src, Tile, Res == ESampleMethod::Filter, s));
    for (int i = 0; i < 10; ++i) {
      const SPosition p = RandomPosition(rng);
      const std::vector<SRefVisit> want = ref.Visits(p.X, p.OriginX, p.Y, p.OriginY, 512, Weights(), p.RxInv, p.RyInv);
      const std::vector<SRefVisit> got = VisitsOfState<Tile, Res>(*strategy.State, src, p);
      ASSERT_EQ(got, want) << "origin (" << p.OriginX << ", " << p.OriginY << ")";
      std::uint8_t ours[Out::ColorSize], expected[Out::ColorSize];
      std::memset(ours, 0xEE, sizeof ours);
      strategy.Strategy->Sample(512, Weights(), p.X, p.OriginX, p.Y, p.OriginY, p.RxInv, p.RyInv, ours);
      if (wide)
        RefFinish<Out, std::uint16_t>(ref, want, alphaIndex, false, expected);
      else
        RefFinish<Out, std::uint8_t>(ref, want, alphaIndex, false, expected);
      ASSERT_EQ(COutputProbeT<Out>::Values(ours), COutputProbeT<Out>::Values(expected))
          << "origin (" << p.OriginX << ", " << p.OriginY << ")";
    }
  }
}

template <class Out, ETileMode Tile, int SourceIndex, ESampleMethod Res>
void CheckAgainstReference(std::uint32_t seed) {
  using Src = std::tuple_element_t<SourceIndex, typename Out::Sources>;
  static_assert(std::is_same_v<typename Src::Element, std::uint8_t> ||
                std::is_same_v<typename Src::Element, std::uint16_t>);
  CheckAgainstReferenceOf<Out, Tile, Res>(seed, SourceIndex, &FormatFor<Src>, &MakeAny<Out, Tile, Src, Res>,
                                          Src::kHasAlpha ? static_cast<int>(Src::kAlphaIndex) : -1,
                                          sizeof(typename Src::Element) == 2);
}

template <class Out, ETileMode Tile, ESampleMethod Res, std::size_t... I>
void CheckSources(std::index_sequence<I...>) {
  (CheckAgainstReference<Out, Tile, static_cast<int>(I), Res>(1000u * static_cast<unsigned>(Tile) + 100u * I +
                                                         (Res == ESampleMethod::Filter ? 7u : 0u)),
   ...);
}

template <class Out, ETileMode Tile>
void CheckTileMode() {
  constexpr auto kSources = std::make_index_sequence<std::tuple_size_v<typename Out::Sources>>();
  CheckSources<Out, Tile, ESampleMethod::Area>(kSources);
  CheckSources<Out, Tile, ESampleMethod::Filter>(kSources);
}

// A span of plain bilinear samples (1:1 steps in any direction) gives, sample
// for sample, what a lone Sample gives at the same positions, and leaves the
// state's run fields as the last lone sample does. The span keeps the tiles
// and the readable stretches it met from sample to sample; lone samples start
// afresh each time. Steps run from a sixteenth of a pixel to several tiles.
// A span leaves the state's run fields where the lone samples leave them.
template <class TState>
void ExpectSameRunFields(const TState& span, const TState& lone) {
  EXPECT_EQ(span.SpanX, lone.SpanX);
  EXPECT_EQ(span.SpanY, lone.SpanY);
  EXPECT_EQ(span.PixelStep, lone.PixelStep);
  EXPECT_EQ(span.StartColumn, lone.StartColumn);
  EXPECT_EQ(span.PixelPtr, lone.PixelPtr);
}

template <class Out, ETileMode Tile>
void CheckSpanAgainstSamplesOf(std::mt19937& rng, const std::string& format,
                               MakeAnyFn<Tile, ESampleMethod::Filter> make) {
  const std::uint32_t w = 1 + rng() % 16, h = 1 + rng() % 16;
  SSamplerSource src(format, w, h, rng() % 4, rng() % 3 == 0);
  FillSeeded(src, rng);
  const SSetup s = RandomSetup<Tile, ESampleMethod::Filter>(rng, src);
  const SAnyStrategy<Tile, ESampleMethod::Filter> span = make(src, s);
  const SAnyStrategy<Tile, ESampleMethod::Filter> lone = make(src, s);
  static const double kSteps[][2] = {{1, 0},     {0, 1},         {-1, 0},      {0, -1},         {0.8660254, 0.5},
                                     {-0.37, 0.93}, {0.0625, -0.046875}, {2.75, -1.25}, {-7.5, 11.125}, {0.5, 0}};
  const auto& step = kSteps[rng() % std::size(kSteps)];
  // The start's two draws in turn.
  const double startX = Grid8(rng, -40, 40) + (rng() % 64) / 512.0;
  const double startY = Grid8(rng, -40, 40) + (rng() % 64) / 512.0;
  Korv::CLinearSpanInterpolator it = SpanLine(startX, startY, step[0], step[1]);
  const double offsetX = Grid8(rng, 0, 1), offsetY = Grid8(rng, 0, 1);
  constexpr std::uint32_t kCount = 120;
  std::vector<std::uint8_t> spanOut(kCount * Out::ColorSize, 0xEE);
  double x = it.X, y = it.Y;
  span.Strategy->SampleSpan(512, Weights(), it, offsetX, offsetY, 256, 256, kCount, Out::ColorSize, spanOut.data());
  for (std::uint32_t i = 0; i < kCount; ++i, x += step[0], y += step[1]) {
    std::uint8_t one[Out::ColorSize];
    std::memset(one, 0xEE, sizeof one);
    lone.Strategy->Sample(512, Weights(), x, x - offsetX, y, y - offsetY, 256, 256, one);
    ASSERT_EQ(std::memcmp(one, &spanOut[i * Out::ColorSize], sizeof one), 0)
        << "sample " << i << " at (" << x << ", " << y << "), tile " << s.Tile.X << " " << s.Tile.Y << " "
        << s.Tile.Width << " " << s.Tile.Height;
  }
  EXPECT_EQ(it.X, x);
  EXPECT_EQ(it.Y, y);
  ExpectSameRunFields(*span.State, *lone.State);
}

template <class Out, ETileMode Tile, class Src>
void CheckSpanAgainstSamples(std::mt19937& rng, const std::string& format) {
  CheckSpanAgainstSamplesOf<Out, Tile>(rng, format, &MakeAny<Out, Tile, Src, ESampleMethod::Filter>);
}

// A span of reducing filter steps gives, sample for sample, what a lone
// Sample gives, and leaves the state's run fields as the last lone sample
// does: spans along a row (whose samples share their rows, taken once for
// the span), one whose y step is too small to move y, and slanted ones, with
// steps per axis from far reduced (more rows than a span takes at once) to
// nearly 1:1, one of them possibly 1:1.
template <class Out, ETileMode Tile>
void CheckReducingSpanAgainstSamplesOf(std::mt19937& rng, const std::string& format,
                                       MakeAnyFn<Tile, ESampleMethod::Filter> make) {
  const std::uint32_t w = 1 + rng() % 16, h = 1 + rng() % 16;
  SSamplerSource src(format, w, h, rng() % 4, rng() % 3 == 0);
  FillSeeded(src, rng);
  const SSetup s = RandomSetup<Tile, ESampleMethod::Filter>(rng, src);
  const SAnyStrategy<Tile, ESampleMethod::Filter> span = make(src, s);
  const SAnyStrategy<Tile, ESampleMethod::Filter> lone = make(src, s);
  static const double kSteps[][2] = {{1, 0},     {2, 0},        {-2, 0},   {0.5, 0},  {-3.25, 0},
                                     {7, 0},     {2, 1e-300},   {2, 0.25}, {-1.5, 2}, {0, 2}};
  static const std::int32_t kScales[] = {256, 255, 171, 128, 64, 13, 5};
  const auto& step = kSteps[rng() % std::size(kSteps)];
  std::int32_t rxInv = kScales[rng() % std::size(kScales)];
  const std::int32_t ryInv = kScales[rng() % std::size(kScales)];
  if (rxInv == 256 && ryInv == 256) rxInv = 128;
  const double startX = Grid8(rng, -40, 40) + (rng() % 64) / 512.0;
  const double startY = Grid8(rng, -40, 40) + (rng() % 64) / 512.0;
  Korv::CLinearSpanInterpolator it = SpanLine(startX, startY, step[0], step[1]);
  const double offsetX = Grid8(rng, 0, 3), offsetY = Grid8(rng, 0, 3);
  constexpr std::uint32_t kCount = 90;
  std::vector<std::uint8_t> spanOut(kCount * Out::ColorSize, 0xEE);
  double x = it.X, y = it.Y;
  span.Strategy->SampleSpan(512, Weights(), it, offsetX, offsetY, rxInv, ryInv, kCount, Out::ColorSize,
                            spanOut.data());
  for (std::uint32_t i = 0; i < kCount; ++i, x += step[0], y += step[1]) {
    std::uint8_t one[Out::ColorSize];
    std::memset(one, 0xEE, sizeof one);
    lone.Strategy->Sample(512, Weights(), x, x - offsetX, y, y - offsetY, rxInv, ryInv, one);
    ASSERT_EQ(std::memcmp(one, &spanOut[i * Out::ColorSize], sizeof one), 0)
        << "sample " << i << " at (" << x << ", " << y << "), steps " << rxInv << ", " << ryInv << ", tile "
        << s.Tile.X << " " << s.Tile.Y << " " << s.Tile.Width << " " << s.Tile.Height;
  }
  EXPECT_EQ(it.X, x);
  EXPECT_EQ(it.Y, y);
  ExpectSameRunFields(*span.State, *lone.State);
}

template <class Out, ETileMode Tile, class Src>
void CheckReducingSpanAgainstSamples(std::mt19937& rng, const std::string& format) {
  CheckReducingSpanAgainstSamplesOf<Out, Tile>(rng, format, &MakeAny<Out, Tile, Src, ESampleMethod::Filter>);
}

template <class Out>
class SamplerStrategies : public ::testing::Test {};
TYPED_TEST_SUITE_P(SamplerStrategies);

TYPED_TEST_P(SamplerStrategies, NoneMatchesReference) { CheckTileMode<TypeParam, ETileMode::None>(); }
TYPED_TEST_P(SamplerStrategies, TileMatchesReference) { CheckTileMode<TypeParam, ETileMode::Tile>(); }
TYPED_TEST_P(SamplerStrategies, FlipXMatchesReference) { CheckTileMode<TypeParam, ETileMode::FlipX>(); }
TYPED_TEST_P(SamplerStrategies, FlipYMatchesReference) { CheckTileMode<TypeParam, ETileMode::FlipY>(); }
TYPED_TEST_P(SamplerStrategies, FlipXYMatchesReference) { CheckTileMode<TypeParam, ETileMode::FlipXY>(); }

// ---- Worked numbers ----

TYPED_TEST_P(SamplerStrategies, AreaWorkedWalks) {
  using Out = TypeParam;
  SSamplerSource img20("gray8", 20, 20);
  SSamplerSource img40("gray8", 40, 40);
  SSamplerSource img200("gray8", 200, 200);
  const SRect far(-1000, -1000, 5000, 5000);
  // Centred on the corner four pixels share.
  ExpectCells(Walk<Out, ETileMode::None, ESampleMethod::Area>(img20, AreaSetup(img20, far, 1, 1), {10, 9.5, 5, 4.5}),
              {{9, 4, 0.25}, {10, 4, 0.25}, {9, 5, 0.25}, {10, 5, 0.25}});
  // Tile: the cell cut at the right edge 10.5, then the tile's left edge.
  ExpectCells(Walk<Out, ETileMode::Tile, ESampleMethod::Area>(img20, AreaSetup(img20, SRect(0, 0, 10.5, 10.5), 1, 1),
                                                        {0, 9.8, 0, 0}),
              {{9, 0, 0.2}, {10, 0, 0.5}, {0, 0, 0.3}});
  // Fast path reads past the tile's right edge; the 2 x 2 general path wraps.
  ExpectCells(Walk<Out, ETileMode::Tile, ESampleMethod::Area>(img40, AreaSetup(img40, SRect(0, 0, 10.5, 40), 3, 3),
                                                        {0, 9, 0, 5}),
              Grid({{5, 1}, {6, 1}, {7, 1}}, {{9, 1}, {10, 1}, {11, 1}}));
  ExpectCells(Walk<Out, ETileMode::Tile, ESampleMethod::Area>(img40, AreaSetup(img40, SRect(0, 0, 10.5, 40), 2, 2),
                                                        {0, 9, 0, 5}),
              Grid({{5, 1}, {6, 1}}, {{9, 1}, {10, 0.5}, {0, 0.5}}));
  // FlipX general path: 8.5 gives column 8 then 9 three times.
  const SSetup flip3x1 = AreaSetup(img20, SRect(0, 0, 10, 10), 3, 1);
  ExpectCells(Walk<Out, ETileMode::FlipX, ESampleMethod::Area>(img20, flip3x1, {0, 8.5, 0, 2}),
              {{8, 2, 0.5}, {9, 2, 1}, {9, 2, 1}, {9, 2, 0.5}});
  ExpectCells(Walk<Out, ETileMode::FlipX, ESampleMethod::Area>(img20, flip3x1, {0, 12.5, 0, 2}),
              {{6, 2, 0.5}, {7, 2, 1}, {8, 2, 1}, {9, 2, 0.5}});
  ExpectCells(Walk<Out, ETileMode::FlipXY, ESampleMethod::Area>(img20, flip3x1, {0, 8.5, 0, 2}),
              {{8, 2, 0.5}, {9, 2, 1}, {9, 2, 1}, {9, 2, 0.5}});
  // FlipX fast path in a mirrored tile: 23.5 maps to 5.5 and reads columns 2-5.
  ExpectCells(Walk<Out, ETileMode::FlipX, ESampleMethod::Area>(img20, AreaSetup(img20, SRect(5, 0, 10, 10), 3, 3),
                                                         {0, 23.5, 0, 2}),
              Grid({{2, 1}, {3, 1}, {4, 1}}, {{2, 0.5}, {3, 1}, {4, 1}, {5, 0.5}}));
  // FlipY fast path: 110.25 maps to 88.75 and reads rows 85-88.
  ExpectCells(Walk<Out, ETileMode::FlipY, ESampleMethod::Area>(img200, AreaSetup(img200, SRect(0, 0, 100, 100), 3, 3),
                                                         {0, 20, 0, 110.25}),
              Grid({{85, 0.25}, {86, 1}, {87, 1}, {88, 0.75}}, {{20, 1}, {21, 1}, {22, 1}}));
  // FlipY general path over the tile {0, 0.25, 10, 4}.
  ExpectCells(Walk<Out, ETileMode::FlipY, ESampleMethod::Area>(img20, AreaSetup(img20, SRect(0, 0.25, 10, 4), 1, 3),
                                                         {0, 2, 0, 3.75}),
              Grid({{3, 0.25}, {4, 0.25}, {3, 0.75}, {4, 0.25}, {3, 0.75}, {4, 0.25}, {3, 0.5}}, {{2, 1}}));
  // FlipY fast path whose first row straddles the bottom edge 10.5.
  ExpectCells(Walk<Out, ETileMode::FlipY, ESampleMethod::Area>(img20, AreaSetup(img20, SRect(0, 0, 10, 10.5), 3, 3),
                                                         {0, 2, 0, 10.25}),
              Grid({{10, 0.75}, {9, 1}, {10, 0.5}, {9, 0.5}, {10, 0.25}}, {{2, 1}, {3, 1}, {4, 1}}));
  // FlipXY fast path in the mirrored x tile 1.
  ExpectCells(Walk<Out, ETileMode::FlipXY, ESampleMethod::Area>(img200, AreaSetup(img200, SRect(0, 0, 100, 100), 3, 3),
                                                          {0, 110.25, 0, 20}),
              Grid({{20, 1}, {21, 1}, {22, 1}}, {{85, 0.25}, {86, 1}, {87, 1}, {88, 0.75}}));
  // A cell of width 0 on the tile's right edge ends its row, and the row of
  // height 0 the walk.
  ExpectCells(Walk<Out, ETileMode::None, ESampleMethod::Area>(img20, AreaSetup(img20, SRect(0, 0, 10, 10), 1, 1),
                                                        {10.5, 10, 10.5, 10}),
              {{10, 10, 0}});
}

// The fault of the first row left uncut: rows 100 and 200, the tile's bottom
// edge 10.3 and a 7 x 1 area at (5, 10.1) average to 100.
TYPED_TEST_P(SamplerStrategies, NoneCutsTheFirstRowOnBothPaths) {
  using Out = TypeParam;
  SSamplerSource src("gray8", 20, 20);
  for (std::uint32_t x = 0; x < 20; ++x) {
    src.Image.Set(x, 10, 0, 100);
    src.Image.Set(x, 11, 0, 200);
  }
  SSetup s = AreaSetup(src, SRect(0, 0, 19.5, 10.3), 7, 1);
  auto strategy = Make<Out, ETileMode::None, Korv::Opaque8, ESampleMethod::Area>(src, s);
  std::uint8_t out[Out::ColorSize];
  strategy.Sample(512, Weights(), 8.5, 5.0, 10.6, 10.1, 256, 256, out);
  EXPECT_EQ(COutputProbeT<Out>::Values(out), COutputProbeT<Out>::Sample8(100, 255));
}

TYPED_TEST_P(SamplerStrategies, FilterWorkedNeighbourhoods) {
  using Out = TypeParam;
  SSamplerSource src("gray8", 64, 64);
  SSetup s = WholeSetup(src, SRect(0, 0, 64, 64));
  const std::int16_t* w = Weights();
  const auto weight = [&](int ix, int iy) { return static_cast<double>((w[ix] * w[iy] + 8192) >> 14); };
  struct SCase {
    double origin;
    int foot, fraction;
  };
  // 10.999 carries into the next column; -0.25 lies in column -1.
  const SCase cases[] = {{10.999, 11, 0}, {10.5, 10, 128}, {20.25, 20, 64}, {2.999, 3, 0}};
  for (const SCase& c : cases) {
    const auto visits = Walk<Out, ETileMode::None, ESampleMethod::Filter>(src, s, {c.origin + 0.5, c.origin, 20.5, 20.0});
    const int i0 = 255 - c.fraction, i1 = 511 - c.fraction;
    ExpectCells(visits, {{c.foot, 20, weight(i0, 255)},
                         {c.foot + 1, 20, weight(i1, 255)},
                         {c.foot, 21, weight(i0, 511)},
                         {c.foot + 1, 21, weight(i1, 511)}});
  }
  // Tile: -0.25 is column -1 (fraction 192), which wraps to 3 in a 4-wide tile.
  SSetup t = s;
  t.Tile = SRect(0, 0, 4, 64);
  const auto wrapped = Walk<Out, ETileMode::Tile, ESampleMethod::Filter>(src, t, {0, -0.25, 0, 20});
  ASSERT_EQ(wrapped.size(), 4u);
  EXPECT_EQ(wrapped[0].Column, 3);
  EXPECT_EQ(wrapped[0].Weight, weight(63, 255));
  EXPECT_EQ(wrapped[1].Column, 4);  // read by stepping: past the tile
  // FlipX: columns 0-3 of a 10-wide source, FootX 5 mirrors to 2 and steps left.
  SSamplerSource ten("gray8", 10, 10);
  SSetup fx = WholeSetup(ten, SRect(0, 0, 4, 10));
  const auto mirrored = Walk<Out, ETileMode::FlipX, ESampleMethod::Filter>(ten, fx, {0, 5, 0, 3});
  ASSERT_EQ(mirrored.size(), 4u);
  EXPECT_EQ(mirrored[0].Column, 2);
  EXPECT_EQ(mirrored[1].Column, 1);
  // Tile equal to a 4-column source, FootX 3: read pixel by pixel, column 3 twice.
  SSamplerSource four("gray8", 4, 4);
  SSetup f4 = WholeSetup(four, SRect(0, 0, 4, 4));
  const auto edge = Walk<Out, ETileMode::FlipX, ESampleMethod::Filter>(four, f4, {0, 3, 0, 1});
  ASSERT_EQ(edge.size(), 4u);
  EXPECT_EQ(edge[0].Column, 3);
  EXPECT_EQ(edge[1].Column, 3);
  // Reduction by 19: 40 columns from MaxX - 38 with XHrStart 4 go past MaxX.
  SSetup r19 = s;
  r19.ExtentX = 38;
  r19.ExtentY = 2;
  const auto wide =
      Walk<Out, ETileMode::None, ESampleMethod::Filter>(src, r19, {63 - 38 + 0.5, 63 - 38 + 0.75, 30.5, 30, 13, 256});
  ASSERT_EQ(wide.size(), 80u);
  EXPECT_EQ(wide[39].Column, 63);
  EXPECT_FALSE(wide[39].Inside);  // column 64, clamped, adds nothing
  EXPECT_TRUE(wide[38].Inside);
}

// ---- Layouts and finishing ----

template <class Out, class Src, ESampleMethod Res = ESampleMethod::Filter>
std::vector<unsigned> SampleUniformCentre(const SSamplerSource& src, double origin = 1.0) {
  SSetup s = WholeSetup(src, SRect(0, 0, src.Rows.width(), src.Rows.height()));
  auto strategy = Make<Out, ETileMode::None, Src, Res>(src, s);
  std::uint8_t out[Out::ColorSize];
  std::memset(out, 0xEE, sizeof out);
  strategy.Sample(512, Weights(), origin + 0.5, origin, origin + 0.5, origin, 256, 256, out);
  return COutputProbeT<Out>::Values(out);
}

TYPED_TEST_P(SamplerStrategies, LayoutsAndFinish) {
  using Out = TypeParam;
  using Probe = COutputProbeT<Out>;
  SSamplerSource rgb("rgb8", 4, 4), bgr("bgr8", 4, 4), alpha("alpha8", 4, 4), g16("gray16", 4, 4), g16max("gray16", 4, 4);
  rgb.Image.Fill({200, 10, 10});
  bgr.Image.Fill({10, 10, 200});
  alpha.Image.Fill({77});
  g16.Image.Fill({0x01FF});
  g16max.Image.Fill({65535});
  EXPECT_EQ((SampleUniformCentre<Out, Korv::Opaque8>(rgb)), Probe::Sample8(200, 255));
  EXPECT_EQ((SampleUniformCentre<Out, Korv::Opaque8>(bgr)), Probe::Sample8(10, 255));
  EXPECT_EQ((SampleUniformCentre<Out, Korv::Opaque8>(alpha)), Probe::Sample8(77, 255));
  EXPECT_EQ((SampleUniformCentre<Out, Korv::Opaque16>(g16)), Probe::Sample(Probe::From16(0x01FF), Probe::From16(65535)));
  EXPECT_EQ((SampleUniformCentre<Out, Korv::Opaque16>(g16max)), Probe::Sample(Probe::From16(65535), Probe::From16(65535)));
  // Half opaque white, half transparent: gray 255, alpha 127.5 rounded up.
  SSamplerSource half("rgba8", 2, 1);
  half.Image.SetPixel(0, 0, {255, 255, 255, 255});
  half.Image.SetPixel(1, 0, {3, 3, 3, 0});
  SSetup s = WholeSetup(half, SRect(0, 0, 2.5, 1.5));
  s.ExtentX = 3;
  s.ExtentY = 2;
  auto strategy = Make<Out, ETileMode::None, Korv::ColorA8, ESampleMethod::Area>(half, s);
  std::uint8_t out[Out::ColorSize];
  strategy.Sample(512, Weights(), 1, 0, 0.5, 0, 256, 256, out);
  EXPECT_EQ(Probe::Values(out), Probe::Sample8(255, 128));
  // Every counted pixel transparent: gray 0, alpha 0.
  half.Image.SetPixel(0, 0, {255, 255, 255, 0});
  strategy.Sample(512, Weights(), 1, 0, 0.5, 0, 256, 256, out);
  EXPECT_EQ(Probe::Values(out), Probe::Sample(0, 0));
  // A footprint that misses the image in tile mode None: (0, 0).
  strategy.Sample(512, Weights(), 100, 99.5, 100, 99.5, 256, 256, out);
  EXPECT_EQ(Probe::Values(out), Probe::Sample(0, 0));
}

// A uniform source gives (v, 255) everywhere in every tile mode and method,
// and each mode repeats with its period exactly.
template <class Out, ETileMode Tile, ESampleMethod Res>
void CheckUniformAndPeriodic() {
  using Probe = COutputProbeT<Out>;
  SCOPED_TRACE(static_cast<int>(Tile));
  SSamplerSource uniform("gray8", 12, 9);
  uniform.Image.Fill({93});
  SSamplerSource noisy("graya16", 12, 9, 2, true);
  std::mt19937 rng(static_cast<unsigned>(Tile));
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 0; x < 12; ++x) noisy.Image.SetPixel(x, y, {double(rng() % 65536), double(rng() % 65536)});
  SSetup s;
  s.Bounds = Whole(uniform);
  s.Tile = Res == ESampleMethod::Filter ? SRect(1, 2, 7, 5) : SRect(1.5, 2.25, 7.5, 5.25);
  s.ExtentX = 3;
  s.ExtentY = 4;
  auto flat = Make<Out, Tile, Korv::Opaque8, Res>(uniform, s);
  auto strategy = Make<Out, Tile, Korv::GrayA16, Res>(noisy, s);
  const double px = (Tile == ETileMode::FlipX || Tile == ETileMode::FlipXY ? 2 : 1) * s.Tile.Width;
  const double py = (Tile == ETileMode::FlipY || Tile == ETileMode::FlipXY ? 2 : 1) * s.Tile.Height;
  for (int i = 0; i < 200; ++i) {
    const double ox = Grid8(rng, -30, 30), oy = Grid8(rng, -30, 30);
    std::uint8_t a[Out::ColorSize], b[Out::ColorSize];
    flat.Sample(512, Weights(), ox, ox, oy, oy, 171, 64, a);
    EXPECT_EQ(Probe::Values(a), Probe::Sample8(93, 255));
    const int kx = static_cast<int>(rng() % 5) - 2, ky = static_cast<int>(rng() % 5) - 2;
    strategy.Sample(512, Weights(), ox, ox, oy, oy, 256, 171, a);
    strategy.Sample(512, Weights(), ox, ox + kx * px, oy, oy + ky * py, 256, 171, b);
    EXPECT_EQ(Probe::Values(a), Probe::Values(b)) << ox << ", " << oy << " moved by " << kx << ", " << ky;
  }
}

TYPED_TEST_P(SamplerStrategies, UniformSourcesAndPeriods) {
  using Out = TypeParam;
  CheckUniformAndPeriodic<Out, ETileMode::Tile, ESampleMethod::Filter>();
  CheckUniformAndPeriodic<Out, ETileMode::FlipX, ESampleMethod::Filter>();
  CheckUniformAndPeriodic<Out, ETileMode::FlipY, ESampleMethod::Filter>();
  CheckUniformAndPeriodic<Out, ETileMode::FlipXY, ESampleMethod::Filter>();
  CheckUniformAndPeriodic<Out, ETileMode::Tile, ESampleMethod::Area>();
  CheckUniformAndPeriodic<Out, ETileMode::FlipX, ESampleMethod::Area>();
  CheckUniformAndPeriodic<Out, ETileMode::FlipY, ESampleMethod::Area>();
  CheckUniformAndPeriodic<Out, ETileMode::FlipXY, ESampleMethod::Area>();
}

// Which check a span of each source takes: its samples against lone samples
// (CheckSpanAgainstSamples), or a reducing span's against lone samples and
// the state's fields (CheckReducingSpanAgainstSamples).
enum class ESpanCheck { Samples, Reducing };

// The check for each source of Out; `format.operator()<I>(rng)` gives the
// format of source I.
template <ESpanCheck Check, class Out, ETileMode Tile, class TFormat, std::size_t... I>
void CheckSpansOfSources(std::mt19937& rng, const TFormat& format, std::index_sequence<I...>) {
  if constexpr (Check == ESpanCheck::Samples) {
    (CheckSpanAgainstSamples<Out, Tile, std::tuple_element_t<I, typename Out::Sources>>(
         rng, format.template operator()<I>(rng)),
     ...);
  } else {
    (CheckReducingSpanAgainstSamples<Out, Tile, std::tuple_element_t<I, typename Out::Sources>>(
         rng, format.template operator()<I>(rng)),
     ...);
  }
}

// Every source in every tile mode, `rounds` times over, from one seed.
template <ESpanCheck Check, class Out, class TFormat>
void CheckEveryTileMode(int rounds, unsigned seed, const TFormat& format) {
  constexpr auto kSources = std::make_index_sequence<std::tuple_size_v<typename Out::Sources>>();
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    CheckSpansOfSources<Check, Out, ETileMode::None>(rng, format, kSources);
    CheckSpansOfSources<Check, Out, ETileMode::Tile>(rng, format, kSources);
    CheckSpansOfSources<Check, Out, ETileMode::FlipX>(rng, format, kSources);
    CheckSpansOfSources<Check, Out, ETileMode::FlipY>(rng, format, kSources);
    CheckSpansOfSources<Check, Out, ETileMode::FlipXY>(rng, format, kSources);
  }
}

template <class Out, class TFormat>
void CheckSpansInEveryTileMode(int rounds, const TFormat& format) {
  CheckEveryTileMode<ESpanCheck::Samples, Out>(rounds, 1218, format);
}

template <class Out, class TFormat>
void CheckReducingSpansInEveryTileMode(int rounds, const TFormat& format) {
  CheckEveryTileMode<ESpanCheck::Reducing, Out>(rounds, 2519, format);
}

// Spans along a row of a tiled mode whose samples come round to the same
// columns and fractions after so many pixels (a tile, or two where the axis
// mirrors): each pixel is what a lone Sample gives at its position, the
// interpolator ends where the span's steps take it and the state's run
// fields end as the last lone sample leaves them. The cases cover plain and
// reducing steps, tiles of one pixel to a third of the span, a tile away from
// the image's origin, steps whose fractions drift so that the repeats break
// off mid-span, backward and zero steps, far and negative starts, and a y
// step too small to move y.
struct SRepeatCase {
  SRect Tile;
  double StartX, StartY, Dx, Dy, OffsetX, OffsetY;
  std::int32_t RxInv, RyInv;
  std::uint32_t Count;
};

template <class Out, ETileMode Tile>
void CheckRepeatingSpans(const SRepeatCase& c) {
  using Src = std::tuple_element_t<0, typename Out::Sources>;
  std::mt19937 rng(4021);
  SSamplerSource src(FormatFor<Src>(rng), 16, 12);
  FillSeeded(src, rng);
  SSetup s = WholeSetup(src, c.Tile);
  const SAnyStrategy<Tile, ESampleMethod::Filter> span = MakeAny<Out, Tile, Src, ESampleMethod::Filter>(src, s);
  const SAnyStrategy<Tile, ESampleMethod::Filter> lone = MakeAny<Out, Tile, Src, ESampleMethod::Filter>(src, s);
  const std::int32_t filterScale = 512;
  Korv::CLinearSpanInterpolator it = SpanLine(c.StartX, c.StartY, c.Dx, c.Dy);
  std::vector<std::uint8_t> spanOut(c.Count * Out::ColorSize, 0xEE);
  span.Strategy->SampleSpan(filterScale, Weights(), it, c.OffsetX, c.OffsetY, c.RxInv, c.RyInv, c.Count,
                            Out::ColorSize, spanOut.data());
  double x = c.StartX, y = c.StartY;
  for (std::uint32_t i = 0; i < c.Count; ++i, x += c.Dx, y += c.Dy) {
    std::uint8_t one[Out::ColorSize];
    std::memset(one, 0xEE, sizeof one);
    lone.Strategy->Sample(filterScale, Weights(), x, x - c.OffsetX, y, y - c.OffsetY, c.RxInv, c.RyInv, one);
    ASSERT_EQ(std::memcmp(one, &spanOut[i * Out::ColorSize], sizeof one), 0) << "sample " << i << " at " << x;
  }
  EXPECT_EQ(it.X, x);
  EXPECT_EQ(it.Y, y);
  ExpectSameRunFields(*span.State, *lone.State);
}

template <class Out>
void CheckRepeatingSpansInTiledModes() {
  static const SRepeatCase kCases[] = {
      {SRect(0, 0, 9, 9), 0.5, 3.5, 1, 0, 0.5, 0.5, 256, 256, 60},             // 1:1, a tile every 9 pixels
      {SRect(0, 0, 9, 9), 0.75, 3.25, 1, 0, 0.5, 0.5, 256, 256, 12},           // the shortest span that looks
      {SRect(2, 1, 8, 6), 1.0, 2.0, 2, 0, 0.5, 0.5, 128, 128, 70},             // 2:1, a tile off the origin
      {SRect(3, 2, 5, 4), 40.3, 7.6, -1, 0, 0.25, 0.75, 256, 256, 50},          // backward
      {SRect(0, 0, 3, 3), -37.25, -5.5, 0.5, 0, 0.5, 0.5, 256, 256, 40},        // magnified, negative start
      {SRect(1, 1, 6, 2), 0.5, 0.5, 3, 0, 0.5, 0.5, 86, 256, 45},               // steps of half a tile
      {SRect(0, 0, 7, 5), 2.5, 2.5, 0, 0, 0.5, 0.5, 256, 256, 20},              // every pixel at one place
      {SRect(0, 0, 4, 4), 0.5, 1.5, 1.0009765625, 0, 0.5, 0.5, 256, 256, 90},  // fractions drift, repeats end
      {SRect(0, 0, 4, 4), 0.5, 1.5, 1.0 + 1.0 / 300, 0, 0.5, 0.5, 171, 256, 90},
      {SRect(0, 0, 16, 12), 1e6 + 0.3, 4.5, 1, 0, 0.5, 0.5, 256, 256, 80},     // far start, a wide tile
      {SRect(0, 0, 1, 1), 0.5, 0.5, 1.25, 0, 0.5, 0.5, 256, 256, 30},           // a tile of one pixel
      {SRect(0, 0, 5, 3), 0.5, 1.5, 1, 1e-300, 0.5, 0.5, 256, 256, 40},         // y does not move
      {SRect(0, 0, 5, 3), 0.5, 1.5, 1, 0.25, 0.5, 0.5, 256, 256, 40},           // y moves: no repeats taken
      {SRect(0, 0, 6, 4), 0.5, 1.5, 2, 0, 0.5, 0.5, 128, 64, 26},               // the period just fits
      // Fractions that drift by less than a 256th a period: the repeats hold
      // for some periods, and a pixel whose fraction has moved on is sampled.
      {SRect(0, 0, 9, 9), 0.5, 3.5, 1.0 + 1.0 / 16384, 0, 0.5, 0.5, 256, 256, 400},
      {SRect(2, 1, 8, 6), 1.0, 2.0, 2.0 + 1.0 / 8192, 0, 0.5, 0.5, 128, 128, 400},
  };
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    SCOPED_TRACE(k);
    CheckRepeatingSpans<Out, ETileMode::Tile>(kCases[k]);
    CheckRepeatingSpans<Out, ETileMode::FlipX>(kCases[k]);
    CheckRepeatingSpans<Out, ETileMode::FlipY>(kCases[k]);
    CheckRepeatingSpans<Out, ETileMode::FlipXY>(kCases[k]);
  }
}

TYPED_TEST_P(SamplerStrategies, RepeatingFilterSpansGiveTheirSamples) { CheckRepeatingSpansInTiledModes<TypeParam>(); }

// Reducing spans along a row whose every row of taps is read by stepping take
// rows of 8 to 23 taps at once (eight at a time where the processor can):
// each pixel is the lone sample, in every tile mode, with the span starting
// at the left, running up to the right edge and along the bottom rows, and
// reductions whose rows leave 0 to 7 taps past the last eight.
TYPED_TEST_P(SamplerStrategies, ReducingRowSpansGiveTheirSamples) {
  using Out = TypeParam;
  static const SRepeatCase kCases[] = {
      {SRect(0, 0, 16, 12), 0.5, 5.5, 5, 0, 5.0, 5.0, 51, 51, 3},      // ten taps a row, from the left
      {SRect(0, 0, 16, 12), 6.0, 6.0, 5, 0, 5.0, 5.0, 51, 51, 2},      // up to the right edge
      {SRect(0, 0, 16, 12), 5.25, 7.0, 1, 0, 5.0, 5.0, 51, 51, 7},     // the last rows and columns
      {SRect(0, 0, 16, 12), 4.0, 4.0, 1.5, 0, 4.0, 4.0, 64, 64, 6},    // eight taps
      {SRect(0, 0, 16, 12), 4.5, 4.5, 0.75, 0, 4.5, 4.5, 57, 64, 9},   // nine
      {SRect(0, 0, 16, 12), 5.5, 5.5, 0.5, 0, 5.5, 5.5, 47, 47, 11},   // eleven
      {SRect(0, 0, 16, 12), 7.5, 5.75, 0.25, 0, 7.5, 5.5, 34, 47, 4},  // fifteen
      {SRect(0, 0, 16, 12), 8.0, 5.5, 0.125, 0, 8.0, 5.5, 23, 47, 4},  // twenty-three
      {SRect(0, 0, 16, 12), 5.5, 5.5, -1, 0, 5.5, 5.5, 47, 47, 6},     // backward
      {SRect(2, 1, 9, 7), 3.5, 4.5, 2, 0, 5.0, 5.0, 51, 51, 12},       // a tile off the origin
  };
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    SCOPED_TRACE(k);
    CheckRepeatingSpans<Out, ETileMode::None>(kCases[k]);
    CheckRepeatingSpans<Out, ETileMode::Tile>(kCases[k]);
    CheckRepeatingSpans<Out, ETileMode::FlipX>(kCases[k]);
    CheckRepeatingSpans<Out, ETileMode::FlipY>(kCases[k]);
    CheckRepeatingSpans<Out, ETileMode::FlipXY>(kCases[k]);
  }
}

// One strategy takes repeating spans one after the other, longer and shorter
// than any before it (the keys it keeps from span to span must serve each in
// full): every span gives the lone samples of a fresh strategy.
template <class Out, ETileMode Tile>
void CheckRepeatingSpansInTurn() {
  using Src = std::tuple_element_t<0, typename Out::Sources>;
  std::mt19937 rng(5113);
  SSamplerSource src(FormatFor<Src>(rng), 16, 12);
  FillSeeded(src, rng);
  const SSetup s = WholeSetup(src, SRect(1, 0, 7, 5));
  const SAnyStrategy<Tile, ESampleMethod::Filter> span = MakeAny<Out, Tile, Src, ESampleMethod::Filter>(src, s);
  struct STurn {
    double StartX, StartY, Dx;
    std::int32_t RxInv;
    std::uint32_t Count;
  };
  static const STurn kTurns[] = {
      {0.5, 1.5, 1, 256, 40},    {3.25, 2.5, 1, 256, 300},  {0.75, 0.5, 2, 128, 12}, {-9.5, 3.5, 1, 256, 64},
      {2.5, 4.5, -1, 256, 301},  {0.5, 1.25, 0.5, 256, 13}, {5.5, 0.5, 1, 256, 900}, {1.5, 2.5, 1, 256, 30},
  };
  for (std::size_t k = 0; k < std::size(kTurns); ++k) {
    SCOPED_TRACE(k);
    const STurn& t = kTurns[k];
    const SAnyStrategy<Tile, ESampleMethod::Filter> lone = MakeAny<Out, Tile, Src, ESampleMethod::Filter>(src, s);
    Korv::CLinearSpanInterpolator it = SpanLine(t.StartX, t.StartY, t.Dx, 0);
    std::vector<std::uint8_t> spanOut(t.Count * Out::ColorSize, 0xEE);
    span.Strategy->SampleSpan(512, Weights(), it, 0.5, 0.5, t.RxInv, 256, t.Count, Out::ColorSize, spanOut.data());
    double x = t.StartX;
    for (std::uint32_t i = 0; i < t.Count; ++i, x += t.Dx) {
      std::uint8_t one[Out::ColorSize];
      std::memset(one, 0xEE, sizeof one);
      lone.Strategy->Sample(512, Weights(), x, x - 0.5, t.StartY, t.StartY - 0.5, t.RxInv, 256, one);
      ASSERT_EQ(std::memcmp(one, &spanOut[i * Out::ColorSize], sizeof one), 0) << "sample " << i << " at " << x;
    }
    EXPECT_EQ(it.X, x);
  }
}

TYPED_TEST_P(SamplerStrategies, RepeatingFilterSpansInTurnGiveTheirSamples) {
  CheckRepeatingSpansInTurn<TypeParam, ETileMode::Tile>();
  CheckRepeatingSpansInTurn<TypeParam, ETileMode::FlipX>();
  CheckRepeatingSpansInTurn<TypeParam, ETileMode::FlipY>();
  CheckRepeatingSpansInTurn<TypeParam, ETileMode::FlipXY>();
}

TYPED_TEST_P(SamplerStrategies, ReducingFilterSpansGiveTheirSamples) {
  using Out = TypeParam;
  CheckReducingSpansInEveryTileMode<Out>(40, []<std::size_t I>(std::mt19937& rng) {
    return FormatFor<std::tuple_element_t<I, typename Out::Sources>>(rng);
  });
}

TYPED_TEST_P(SamplerStrategies, FilterSpansGiveTheirSamples) {
  using Out = TypeParam;
  CheckSpansInEveryTileMode<Out>(40, []<std::size_t I>(std::mt19937& rng) {
    return FormatFor<std::tuple_element_t<I, typename Out::Sources>>(rng);
  });
}

// An origin between -1 and 0 splits as a lone sample splits it, v - floor(v)
// rounded: at -(113 / 512 + 2^-55) that is 1 - 113 / 512, so column -1 with
// the fraction 200, where the floor of 256 v + 0.5 would give 199. A span
// down that column, in a tile whose column -1 (mapped to 7) is read with
// column 8 by stepping, gives the lone samples; columns 0-7 are black and
// 8-15 white, so each output tells the two fractions apart.
TYPED_TEST_P(SamplerStrategies, FilterSpansSplitOriginsJustBelowZero) {
  using Out = TypeParam;
  SSamplerSource src("rgb8", 16, 16);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c) src.Image.Set(x, y, c, x < 8 ? 0 : 255);
  const SSetup s = WholeSetup(src, SRect(0, 0, 8, 8));
  auto span = Make<Out, ETileMode::Tile, Korv::Opaque8, ESampleMethod::Filter>(src, s);
  auto lone = Make<Out, ETileMode::Tile, Korv::Opaque8, ESampleMethod::Filter>(src, s);
  const double x = -(113.0 / 512 + std::ldexp(1.0, -55));
  Korv::CLinearSpanInterpolator it = SpanLine(x, 2.25, 0, 1);
  constexpr std::uint32_t kCount = 6;
  std::vector<std::uint8_t> spanOut(kCount * Out::ColorSize, 0xEE);
  span.SampleSpan(512, Weights(), it, 0, 0, 256, 256, kCount, Out::ColorSize, spanOut.data());
  for (std::uint32_t i = 0; i < kCount; ++i) {
    std::uint8_t one[Out::ColorSize];
    const double y = 2.25 + i;
    lone.Sample(512, Weights(), x, x, y, y, 256, 256, one);
    EXPECT_EQ(std::memcmp(one, &spanOut[i * Out::ColorSize], sizeof one), 0) << "sample " << i;
  }
  EXPECT_EQ(span.State.StartColumn, 7);
  EXPECT_EQ(span.State.PixelPtr, lone.State.PixelPtr);
}

// Tile mode None tests the footprint of each centre. One of a width (height)
// below 0 lies right of (below) its centre, so along a span it meets the
// readable extent up to a point and then misses it from centres still inside
// the extent: a span must not take the centre's place in the extent for a
// meeting there. Each span gives the lone samples; the last case's footprint
// meets throughout.
TYPED_TEST_P(SamplerStrategies, FilterSpansTestOddFootprints) {
  using Out = TypeParam;
  SSamplerSource src("rgb8", 40, 40);
  std::mt19937 rng(4646);
  FillSeeded(src, rng);
  struct SCase {
    SPoint Scale;
    double X, Y, DX, DY;
  };
  const SCase cases[] = {{{-30, 1}, 20.5, 3.5, 1, 0}, {{1, -30}, 3.5, 20.5, 0, 1}, {{3, 1}, 20.5, 3.5, 1, 0.5}};
  for (const SCase& c : cases) {
    SSetup s = WholeSetup(src, SRect(0, 0, 40, 40));
    s.NoMinifyX = 1;
    s.NoMinifyY = 1;
    s.Scale = c.Scale;
    auto span = Make<Out, ETileMode::None, Korv::Opaque8, ESampleMethod::Filter>(src, s);
    auto lone = Make<Out, ETileMode::None, Korv::Opaque8, ESampleMethod::Filter>(src, s);
    Korv::CLinearSpanInterpolator it = SpanLine(c.X, c.Y, c.DX, c.DY);
    constexpr std::uint32_t kCount = 12;
    std::vector<std::uint8_t> spanOut(kCount * Out::ColorSize, 0xEE);
    span.SampleSpan(512, Weights(), it, 0.5, 0.5, 256, 256, kCount, Out::ColorSize, spanOut.data());
    for (std::uint32_t i = 0; i < kCount; ++i) {
      std::uint8_t one[Out::ColorSize];
      const double x = c.X + c.DX * i, y = c.Y + c.DY * i;
      lone.Sample(512, Weights(), x, x - 0.5, y, y - 0.5, 256, 256, one);
      EXPECT_EQ(std::memcmp(one, &spanOut[i * Out::ColorSize], sizeof one), 0)
          << "scale " << c.Scale.x << " " << c.Scale.y << ", sample " << i;
    }
    EXPECT_EQ(span.State.PixelPtr, lone.State.PixelPtr);
    EXPECT_EQ(span.State.StartColumn, lone.State.StartColumn);
  }
}

// A span of `count` filter samples from `it` with `span` gives, sample for
// sample, the lone samples of `lone` at the same stepped positions, and
// leaves the interpolator and the state's fields where the lone samples do.
template <class Out, class TStrategy>
void ExpectSpanOfLoneSamples(TStrategy& span, TStrategy& lone, const std::int16_t* weights,
                             Korv::CLinearSpanInterpolator it, std::uint32_t count) {
  double x = it.X, y = it.Y;
  const double dx = it.DX, dy = it.DY;
  std::vector<std::uint8_t> spanOut(count * Out::ColorSize, 0xEE);
  span.SampleSpan(512, weights, it, 0.5, 0.5, 256, 256, count, Out::ColorSize, spanOut.data());
  for (std::uint32_t i = 0; i < count; ++i, x += dx, y += dy) {
    std::uint8_t one[Out::ColorSize];
    std::memset(one, 0xEE, sizeof one);
    lone.Sample(512, weights, x, x - 0.5, y, y - 0.5, 256, 256, one);
    ASSERT_EQ(std::memcmp(one, &spanOut[i * Out::ColorSize], sizeof one), 0)
        << "sample " << i << " at (" << x << ", " << y << ")";
  }
  EXPECT_EQ(it.X, x);
  EXPECT_EQ(it.Y, y);
  EXPECT_EQ(span.State.PixelPtr, lone.State.PixelPtr);
  EXPECT_EQ(span.State.StartColumn, lone.State.StartColumn);
}

// Long spans whose stepped positions pass within rounding of the places where
// a run of samples must end: the first and last columns (rows) a
// neighbourhood may start at in the readable box or in a tile, column -1,
// and tile mode None's readable extent. The steps do not divide a pixel, so
// the positions drift from the line through the first. Each span gives, sample
// for sample, the lone samples at the same stepped positions.
template <class Out, ETileMode Tile>
void CheckRunsToTheirEdges(const SSamplerSource& src, const SRect& tile) {
  const SSetup s = WholeSetup(src, tile);
  constexpr std::uint32_t kCount = 640, kAt = 320;
  const double tiny = std::ldexp(1.0, -40);
  const double edges[] = {0, -1.0 / 512, -1.0 / 512 - tiny, -1.0 / 512 + tiny, -1, -1 - 1.0 / 512, 15 - 1.0 / 512,
                          15 - 1.0 / 512 + tiny, 16 - 1.0 / 512, 23 - 1.0 / 512 - tiny, 39 - 1.0 / 512,
                          39 - 1.0 / 512 + tiny, 40, 40 - tiny, -0.5, 40.5};
  const double steps[] = {0.1, 1.0 / 3, -0.1, -1.0 / 3, 0.7, -0.0009765625 * 3.3};
  for (const double edge : edges)
    for (const double step : steps)
      for (int axis = 0; axis < 2; ++axis) {
        auto span = Make<Out, Tile, Korv::Opaque8, ESampleMethod::Filter>(src, s);
        auto lone = Make<Out, Tile, Korv::Opaque8, ESampleMethod::Filter>(src, s);
        // The crossing axis reaches the edge (less the offset) about sample kAt;
        // the other drifts slowly through the middle.
        const double cross = edge + 0.5 - kAt * step, drift = 7.3 + step * 0.01;
        const Korv::CLinearSpanInterpolator it =
            axis == 0 ? SpanLine(cross, drift, step, step * 0.001) : SpanLine(drift, cross, step * 0.001, step);
        SCOPED_TRACE(testing::Message() << "edge " << edge << ", step " << step << ", axis " << axis);
        ExpectSpanOfLoneSamples<Out>(span, lone, Weights(), it, kCount);
        if (testing::Test::HasFatalFailure()) return;
      }
}

TYPED_TEST_P(SamplerStrategies, FilterSpansRunToTheirEdges) {
  using Out = TypeParam;
  std::mt19937 rng(5151);
  // Three elements a pixel, and one (which gray outputs take in lanes).
  for (const char* format : {"rgb8", "gray8"}) {
    SCOPED_TRACE(format);
    SSamplerSource src(format, 40, 40);
    FillSeeded(src, rng);
    CheckRunsToTheirEdges<Out, ETileMode::None>(src, SRect(0, 0, 40, 40));
    CheckRunsToTheirEdges<Out, ETileMode::Tile>(src, SRect(0, 0, 16, 16));
    CheckRunsToTheirEdges<Out, ETileMode::FlipXY>(src, SRect(0, 0, 24, 16));
  }
}

// Tile mode None fills runs of samples sure to miss the readable extent
// without testing each. Spans that start outside it cross into it, pass it by
// a corner (each axis meets at some sample, never both at one), meet it just
// at the footprint's reach (the near edge less half the footprint, the far
// edge plus half), within rounding, after drifting steps, or miss it
// throughout on one axis; footprints of the extents and of fractional scales.
// Each span gives, sample for sample, the lone samples at the same stepped
// positions.
TYPED_TEST_P(SamplerStrategies, FilterSpansSkipSureMisses) {
  using Out = TypeParam;
  std::mt19937 rng(7373);
  SSamplerSource src("rgb8", 24, 24);
  FillSeeded(src, rng);
  const double tiny = std::ldexp(1.0, -40);
  const double right = 23.99999999999999;  // the readable extent's far edge
  struct SCase {
    std::uint8_t NoMinify;
    double Scale;
    std::int32_t Extent;
    double X, Y, DX, DY;
  };
  std::vector<SCase> cases = {
      {0, 1, 2, -300.3, 7.25, 1.0 / 3, 0},             // across from far left, and out again
      {0, 1, 2, 340.7, 7.25, -0.37, 0.001},            // from far right
      {0, 1, 2, -40, 5, 1, -1},                        // by a corner: x meets from 39 on, y up to 6
      {0, 1, 2, 5.5, 60, 0.001, -1.0 / 7},             // down into the extent
      {0, 1, 2, -100, -3, 0.37, 0},                    // y misses throughout
      {0, 1, 2, 7, -100, 0, 0.37},                     // x misses throughout
      {0, 1, 40, -100, 12, 0.75, 0.002},               // a wide footprint reaches 20 beyond
      {1, 2.5, 2, -60, 12, 0.1, 0},                    // a fractional one 1.25
      {0, 1, 2, -3e9, 12, 1, 0},                       // far beyond modest positions
      {0, 1, 2, -1 - 1e-9, 12, 1e-12, 0},              // a crawl just outside
  };
  // Lines whose 300th sample (or a drifting step's) lies at the footprint's
  // reach, within rounding: the near edge, the corner, the far edge.
  for (const double d : {-tiny, 0.0, tiny})
    for (const double step : {0.1, 1.0 / 3}) {
      cases.push_back({0, 1, 2, -1 + d - 300 * step, 9.5, step, 0});
      cases.push_back({0, 1, 2, -1 + d - 300 * step, -1 + d - 150 * step, step, step / 2});
      cases.push_back({0, 1, 2, right + 1 + d + 300 * step, 9.5, -step, 0});
      cases.push_back({1, 2.5, 2, 9.5, -1.25 + d - 300 * step, 0, step});
    }
  for (const SCase& c : cases) {
    SSetup s = WholeSetup(src, SRect(0, 0, 24, 24));
    s.NoMinifyX = s.NoMinifyY = c.NoMinify;
    s.Scale = SPoint(c.Scale, c.Scale);
    s.ExtentX = s.ExtentY = c.Extent;
    auto span = Make<Out, ETileMode::None, Korv::Opaque8, ESampleMethod::Filter>(src, s);
    auto lone = Make<Out, ETileMode::None, Korv::Opaque8, ESampleMethod::Filter>(src, s);
    Korv::CLinearSpanInterpolator it = SpanLine(c.X, c.Y, c.DX, c.DY);
    constexpr std::uint32_t kCount = 1200;
    std::vector<std::uint8_t> spanOut(kCount * Out::ColorSize, 0xEE);
    span.SampleSpan(512, Weights(), it, 0.5, 0.5, 256, 256, kCount, Out::ColorSize, spanOut.data());
    double x = c.X, y = c.Y;
    for (std::uint32_t i = 0; i < kCount; ++i, x += c.DX, y += c.DY) {
      std::uint8_t one[Out::ColorSize];
      std::memset(one, 0xEE, sizeof one);
      lone.Sample(512, Weights(), x, x - 0.5, y, y - 0.5, 256, 256, one);
      ASSERT_EQ(std::memcmp(one, &spanOut[i * Out::ColorSize], sizeof one), 0)
          << "from (" << c.X << ", " << c.Y << ") by (" << c.DX << ", " << c.DY << "), sample " << i << " at (" << x
          << ", " << y << ")";
    }
    EXPECT_EQ(it.X, x);
    EXPECT_EQ(it.Y, y);
    EXPECT_EQ(span.State.PixelPtr, lone.State.PixelPtr);
    EXPECT_EQ(span.State.StartColumn, lone.State.StartColumn);
  }
}

// Long runs of samples in lanes whose finish falls back to the sums now and
// then, mid-run: a bilinear table whose two weights of every fifth fraction
// are 16384 leaves those columns' total weights outside the reciprocal
// table, so the lanes hand those samples on one by one. Each span gives,
// sample for sample, the lone samples at the same stepped positions, along
// rows read rightwards and leftwards, down columns and slanted.
template <class Out, ETileMode Tile, class Src>
void CheckLaneFallBacks(const SSamplerSource& src, const SRect& tile, const std::int16_t* weights) {
  const SSetup s = WholeSetup(src, tile);
  constexpr std::uint32_t kCount = 700;
  const double lines[][4] = {{0.3, 5.2, 1.0 / 19, 0.0001},     {39.4, 20.7, -1.0 / 23, 0.0003},
                             {12.6, 0.2, 0.0002, 1.0 / 17},    {2.2, 3.1, 0.047, 0.043},
                             {30.9, 36.3, -0.039, -0.041}};
  for (const auto& line : lines) {
    auto span = Make<Out, Tile, Src, ESampleMethod::Filter>(src, s);
    auto lone = Make<Out, Tile, Src, ESampleMethod::Filter>(src, s);
    SCOPED_TRACE(testing::Message() << "from (" << line[0] << ", " << line[1] << ") by (" << line[2] << ", "
                                    << line[3] << ")");
    ExpectSpanOfLoneSamples<Out>(span, lone, weights, SpanLine(line[0], line[1], line[2], line[3]), kCount);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TYPED_TEST_P(SamplerStrategies, FilterSpansInLanesFallBackMidRun) {
  using Out = TypeParam;
  std::int16_t weights[512];
  std::memcpy(weights, Weights(), sizeof weights);
  for (int d = 0; d < 256; d += 5) weights[d] = weights[d + 256] = 16384;
  std::mt19937 rng(6262);
  SSamplerSource narrow("gray8", 40, 40), wide("gray16", 40, 40);
  FillSeeded(narrow, rng);
  FillSeeded(wide, rng);
  CheckLaneFallBacks<Out, ETileMode::None, Korv::Opaque8>(narrow, SRect(0, 0, 40, 40), weights);
  CheckLaneFallBacks<Out, ETileMode::Tile, Korv::Opaque8>(narrow, SRect(0, 0, 16, 24), weights);
  CheckLaneFallBacks<Out, ETileMode::FlipXY, Korv::Opaque16>(wide, SRect(0, 0, 24, 16), weights);
  // The plain table's lanes take every sample of the same spans.
  CheckLaneFallBacks<Out, ETileMode::None, Korv::Opaque8>(narrow, SRect(0, 0, 40, 40), Weights());
}

REGISTER_TYPED_TEST_SUITE_P(SamplerStrategies, NoneMatchesReference, TileMatchesReference, FlipXMatchesReference,
                            FlipYMatchesReference, FlipXYMatchesReference, AreaWorkedWalks,
                            NoneCutsTheFirstRowOnBothPaths, FilterWorkedNeighbourhoods, LayoutsAndFinish,
                            UniformSourcesAndPeriods, FilterSpansGiveTheirSamples, FilterSpansSplitOriginsJustBelowZero,
                            FilterSpansTestOddFootprints, FilterSpansRunToTheirEdges,
                            FilterSpansSkipSureMisses, ReducingFilterSpansGiveTheirSamples,
                            FilterSpansInLanesFallBackMidRun, RepeatingFilterSpansGiveTheirSamples,
                            RepeatingFilterSpansInTurnGiveTheirSamples, ReducingRowSpansGiveTheirSamples);

}  // namespace
}  // namespace KorvTest
