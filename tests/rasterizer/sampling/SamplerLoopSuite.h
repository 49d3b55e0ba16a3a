// The render loops of one output, typed over the output trait: spans, the
// span buffer, the span set-up, the strategy choice, its failures, the tile
// rectangle's snap, degenerate tiles and the four renderer kinds. A test
// program includes this once and instantiates the suite `SamplerLoop` for its
// outputs, the output's name in the instantiation's
// (INSTANTIATE_TYPED_TEST_SUITE_P(Gray8Loop, ...)).
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "CLinearSpanInterpolator.h"
#include "LibrarySpanSteps.h"
#include "SamplerLoopRig.h"
#include "SamplerOutput.h"

namespace KorvTest {
namespace {

using Korv::CSamplerStrategyT;
using Korv::ESampleMethod;
using Korv::ETileMode;
using Korv::ETileRendererKind;
using Korv::SRasterRect;
using Korv::SRect;

template <ETileRendererKind Kind = ETileRendererKind::Plain, class Out>
CRecordingRenderer<Out::ColorSize> Render(SLoopRigT<Out>& rig, const CTestScanline& sl) {
  CRecordingRenderer<Out::ColorSize> ren;
  ren.Sampler = &rig.Sampler;
  Korv::RenderTileScanline<Out, Kind>(sl, ren, rig.Buffer, rig.Generator);
  return ren;
}

// The values of colour k of a recorded span.
template <class Out, class TBlend>
std::vector<unsigned> ColourAt(const TBlend& b, int k) {
  return COutputProbeT<Out>::Values(b.Colors.data() + static_cast<std::size_t>(k) * Out::ColorSize);
}

const std::uint8_t kCovers[1024] = {200, 17, 99};

CTestScanline Line(int y, std::initializer_list<std::pair<int, int>> spans) {
  CTestScanline sl;
  sl.Y = y;
  for (auto [x, len] : spans) sl.Spans.push_back({x, len, kCovers});
  return sl;
}

// Every pixel of the recorded spans of one scanline against single samples of
// a fresh strategy at the positions the interpolator steps to.
template <class Out>
void ExpectSpansMatchSingleSamples(SLoopRigT<Out>& rig, const CRecordingRenderer<Out::ColorSize>& ren,
                                   const std::string& what) {
  const Korv::STileSpanSetup setup = Korv::PrepareSpan<Out>(rig.Generator);
  Korv::CreateStrategy<Out>(rig.Sampler, rig.Generator, setup);
  ASSERT_NE(rig.Sampler.Strategy, nullptr) << what;
  for (const auto& b : ren.Blends) {
    Korv::CLinearSpanInterpolator it(&rig.Inverse);
    it.Begin(b.X + 0.5, b.Y + 0.5, static_cast<std::uint32_t>(b.Len));
    double x = it.X, y = it.Y;
    for (int k = 0; k < b.Len; ++k) {
      std::uint8_t out[Out::ColorSize];
      rig.Sampler.Strategy->Sample(setup.FilterScale, setup.Weights, x, x - setup.OffsetX, y, y - setup.OffsetY,
                                   rig.Generator.RxInv, rig.Generator.RyInv, out);
      ASSERT_EQ(ColourAt<Out>(b, k), COutputProbeT<Out>::Values(out))
          << what << ": row " << b.Y << ", span from " << b.X << ", pixel " << k;
      x += it.DX;
      y += it.DY;
    }
  }
}

// Area spans of one y keep their columns from row to row of a render (and
// from render to render of one sampler record). Over many rows whose spans
// start at moving x and change length, every pixel is still the single sample
// at its position: a 1-row strip stretched down (whose rows' weights differ
// in their last bits where the scale is tiny, and are the same where the
// tile's edge cuts them), a 1-column strip stretched across (whose pixels
// often equal the one before), a rotated paint and the tiled modes. Partway,
// between two spans of the same start, length and rows (whose colours the
// second would take from the first), the source's pixels change; then the
// paint's x scale changes in its last bit for a second render through the
// same record.
template <class Out>
void CheckAreaSpansAcrossRows() {
  struct SCase {
    const char* Name;
    std::uint32_t Width, Height;
    int Mode;
    SRect Tile;
    agg::trans_affine Inverse;
  };
  const SCase cases[] = {
      {"wide strip", 40, 1, 0, SRect(0, 0, 39.75, 0.75), agg::trans_affine_scaling(39.75 / 12, 0.75 / 30)},
      {"wide strip, tiny y scale", 40, 1, 0, SRect(0, 0, 39.75, 0.75),
       agg::trans_affine_scaling(39.75 / 12, 0x1p-50) * agg::trans_affine_translation(0.125, 0)},
      {"tall strip", 1, 40, 0, SRect(0, 0, 0.75, 39.75), agg::trans_affine_scaling(0.75 / 30, 39.75 / 12)},
      {"rotated", 16, 16, 3, SRect(0.5, 0.25, 11.5, 9.75),
       agg::trans_affine_rotation(0.3) * agg::trans_affine_scaling(2.5, 1.5)},
      {"tile", 16, 16, 1, SRect(0, 0, 15.5, 15.25),
       agg::trans_affine_scaling(2.25, 1.75) * agg::trans_affine_translation(-7, 3)},
      {"flip x", 16, 16, 2, SRect(0.25, 0, 9.5, 15.25),
       agg::trans_affine_scaling(2.25, 1.75) * agg::trans_affine_translation(-7, 3)},
      {"flip y", 16, 16, 3, SRect(0, 0.5, 15.5, 7.25),
       agg::trans_affine_scaling(2.25, 1.75) * agg::trans_affine_translation(-7, 3)},
      {"flip xy", 16, 16, 4, SRect(0.5, 0.5, 6.75, 7.25),
       agg::trans_affine_scaling(1.5, 2.5) * agg::trans_affine_translation(-3, -9)},
  };
  for (const SCase& c : cases) {
    SLoopRigT<Out> rig("rgb8", c.Width, c.Height, c.Mode, c.Tile, SRasterRect{0, 0, static_cast<int>(c.Width),
                                                                             static_cast<int>(c.Height)},
                       c.Inverse);
    const auto paint = [&](double shift) {
      for (std::uint32_t y = 0; y < c.Height; ++y)
        for (std::uint32_t x = 0; x < c.Width; ++x)
          rig.Source.Image.SetPixel(x, y, {std::fmod(37.0 * x + 11.0 * y + shift, 256.0), 3.0 * y + x,
                                           std::fmod(250.0 - 5.0 * x + shift, 256.0)});
    };
    paint(0);
    for (int render = 0; render < 2; ++render) {
      for (int r = 0; r < 24; ++r) {
        if (render == 0 && r == 14) paint(101);
        // Four rows start at one x, then the start moves; every eighth row
        // changes the length; every fifth row has two spans.
        const int x0 = (r / 4) % 2 - 1;
        const int len = 14 + ((r / 8) % 2) * 5;
        const CTestScanline sl = r % 5 == 0 ? Line(r, {{x0, 5}, {x0 + 8, len}}) : Line(r, {{x0, len}});
        const auto ren = Render(rig, sl);
        ExpectSpansMatchSingleSamples(rig, ren, std::string(c.Name) + (render == 0 ? "" : ", second render"));
        if (::testing::Test::HasFatalFailure()) return;
      }
      rig.Inverse.sx = std::nextafter(rig.Inverse.sx, 1e9);
      rig.Generator.Prepare();
    }
  }
}


// A span 300 long grows the buffer to 512 colours; a later span `reuseLen`
// long on the next row reuses it. A growth that fails (asked directly, or by a
// span of INT_MAX) leaves an empty buffer of capacity 0, and the next span
// grows it afresh.
template <class Out>
void CheckSpanBufferGrowth(SLoopRigT<Out>& rig, int reuseLen) {
  Render(rig, Line(0, {{0, 300}}));
  EXPECT_EQ(rig.Buffer.max_span_len(), 512u);
  const auto* kept = rig.Buffer.span();
  Render(rig, Line(1, {{0, reuseLen}}));
  EXPECT_EQ(rig.Buffer.max_span_len(), 512u);
  EXPECT_EQ(rig.Buffer.span(), kept);
  EXPECT_THROW(rig.Buffer.allocate(static_cast<std::uint32_t>(Korv::CSpanBufferT<typename Out::Color>::kMaxColors + 1)),
               std::bad_alloc);
  EXPECT_EQ(rig.Buffer.max_span_len(), 0u);
  EXPECT_EQ(rig.Buffer.span(), nullptr);
  EXPECT_THROW(Render(rig, Line(0, {{0, INT_MAX}})), std::bad_alloc);
  EXPECT_EQ(rig.Buffer.max_span_len(), 0u);
  Render(rig, Line(0, {{0, 10}}));
  EXPECT_EQ(rig.Buffer.max_span_len(), 256u);
}

// A recorded span of a negative length `len` (as -len colours): no covers,
// and the first cover of the line as its one cover value.
template <class TBlend>
void ExpectNoCovers(const TBlend& b, int len) {
  EXPECT_EQ(b.Len, len);
  EXPECT_EQ(b.Covers, nullptr);
  EXPECT_EQ(b.Cover, kCovers[0]);
}

// The raster columns and rows the sampler reads.
template <class TSampler>
void ExpectReadRange(const TSampler& s, std::int32_t minX, std::int32_t maxX, std::int32_t minY, std::int32_t maxY) {
  EXPECT_EQ(s.XMin, minX);
  EXPECT_EQ(s.XMax, maxX);
  EXPECT_EQ(s.YMin, minY);
  EXPECT_EQ(s.YMax, maxY);
}

// Every tile mode over each degenerate tile gives one span, fully transparent,
// from a 4 x 4 source of `format` filled with `fill`.
template <class Out, std::size_t N>
void CheckDegenerateTiles(const char* format, std::initializer_list<double> fill, const SRect (&tiles)[N]) {
  for (int mode = 0; mode <= 4; ++mode)
    for (const SRect& t : tiles) {
      SLoopRigT<Out> rig(format, 4, 4, mode, t, SRasterRect{0, 0, 0, 0});
      rig.Source.Image.Fill(fill);
      const auto ren = Render(rig, Line(1, {{0, 5}}));
      ASSERT_EQ(ren.Blends.size(), 1u);
      for (std::uint8_t b : ren.Blends[0].Colors) EXPECT_EQ(b, 0) << mode << ", " << t.Width;
    }
}

// The plain, mask, plug-in and mask-and-plug-in loops give the same span over
// a ramp rig TRamp<Out> in tile mode 2, and end holding the same strategy.
template <class Out, template <class> class TRamp>
void CheckFourKindsAgree() {
  const SRect tile(1, 1, 5.5, 6);
  TRamp<Out> plain(2, tile), mask(2, tile), plugin(2, tile), both(2, tile);
  const CTestScanline sl = Line(7, {{-3, 40}});
  const auto a = Render<ETileRendererKind::Plain>(plain, sl);
  const auto b = Render<ETileRendererKind::Mask>(mask, sl);
  const auto c = Render<ETileRendererKind::Plugin>(plugin, sl);
  const auto d = Render<ETileRendererKind::MaskPlugin>(both, sl);
  EXPECT_EQ(a.Blends[0].Colors, b.Blends[0].Colors);
  EXPECT_EQ(a.Blends[0].Colors, c.Blends[0].Colors);
  EXPECT_EQ(a.Blends[0].Colors, d.Blends[0].Colors);
  EXPECT_EQ(typeid(*plain.Sampler.Strategy), typeid(*both.Sampler.Strategy));
}

// A strategy choice that fails: the tile mode and the source format's model
// and type it meets, and the error with the line that raises it.
struct SChoiceFailure {
  int mode;
  Korv::EColorModel model;
  Korv::EChannelType type;
  HRESULT hr;
  int line;
};

// Runs `render`, which must fail in the sampler's strategy choice with `hr`
// raised at `line`.
template <class F>
void ExpectChoiceFailure(F&& render, HRESULT hr, int line) {
  try {
    render();
    ADD_FAILURE() << "no exception";
  } catch (const Korv::CException& e) {
    EXPECT_EQ(e.hr, hr);
    EXPECT_EQ(e.line, line);
    EXPECT_EQ(std::u16string(e.file), u"CTilePixelSamplerT");
  }
}

// A 16 x 16 gray source whose pixel (x, y) is 10 x + y.
template <class Out>
struct SRamp : SLoopRigT<Out> {
  explicit SRamp(int mode = 0, SRect tile = SRect(0, 0, 16, 16))
      : SLoopRigT<Out>("gray8", 16, 16, mode, tile, SRasterRect{0, 0, 16, 16}) {
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 16; ++x) this->Source.Image.Set(x, y, 0, 10.0 * x + y);
  }
};

template <class Out>
class SamplerLoop : public ::testing::Test {};
TYPED_TEST_SUITE_P(SamplerLoop);

TYPED_TEST_P(SamplerLoop, ThreeSpansSampleAtTheirPixelCentres) {
  using Out = TypeParam;
  SRamp<Out> rig;
  const auto ren = Render(rig, Line(3, {{1, 4}, {7, 2}, {12, 3}}));
  ASSERT_EQ(ren.Blends.size(), 3u);
  const int xs[] = {1, 7, 12}, lens[] = {4, 2, 3};
  for (int i = 0; i < 3; ++i) {
    const auto& b = ren.Blends[i];
    EXPECT_EQ(b.X, xs[i]);
    EXPECT_EQ(b.Y, 3);
    EXPECT_EQ(b.Len, lens[i]);
    EXPECT_EQ(b.Covers, kCovers);
    EXPECT_EQ(b.Cover, 200);
    EXPECT_NE(b.Strategy, nullptr);
    // Identity transform, whole tile: every centre samples its own pixel.
    for (int k = 0; k < lens[i]; ++k)
      EXPECT_EQ(ColourAt<Out>(b, k), COutputProbeT<Out>::Sample8(10 * (xs[i] + k) + 3, 255)) << i << ", " << k;
  }
  // The last span's strategy stays with the sampler.
  EXPECT_EQ(rig.Sampler.Strategy, ren.Blends[2].Strategy);
  EXPECT_NE(rig.Sampler.Strategy, nullptr);
}

TYPED_TEST_P(SamplerLoop, SpanBufferGrowsBy256AndIsReused) {
  using Out = TypeParam;
  SRamp<Out> rig(1);
  CheckSpanBufferGrowth(rig, 200);
}

TYPED_TEST_P(SamplerLoop, NegativeLengthPassesNoCovers) {
  using Out = TypeParam;
  SRamp<Out> rig;
  const auto ren = Render(rig, Line(2, {{4, -3}}));
  ASSERT_EQ(ren.Blends.size(), 1u);
  ExpectNoCovers(ren.Blends[0], 3);
  EXPECT_EQ(ColourAt<Out>(ren.Blends[0], 0), COutputProbeT<Out>::Sample8(42, 255));
}

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
bool Holds(const SLoopRigT<Out>& rig) {
  return rig.Sampler.Strategy != nullptr && typeid(*rig.Sampler.Strategy) == typeid(CSamplerStrategyT<Out, Tile, Src, Res>);
}

TYPED_TEST_P(SamplerLoop, ChoiceTable) {
  using Out = TypeParam;
  const SRect whole(0, 0, 4, 4), fractional(0, 0, 3.5, 4);
  struct SCase {
    const char* format;
    int mode;
    SRect tile;
    bool (*holds)(const SLoopRigT<Out>&);
  };
  const SCase cases[] = {
      {"rgba8", 0, whole, Holds<Out, ETileMode::None, Korv::ColorA8, ESampleMethod::Filter>},
      {"bgra8 premul", 1, fractional, Holds<Out, ETileMode::Tile, Korv::ColorA8, ESampleMethod::Area>},
      {"bgra16", 2, fractional, Holds<Out, ETileMode::FlipX, Korv::ColorA16, ESampleMethod::Area>},
      {"bgr16", 2, fractional, Holds<Out, ETileMode::FlipX, Korv::Opaque16, ESampleMethod::Area>},
      {"rgb8", 3, whole, Holds<Out, ETileMode::FlipY, Korv::Opaque8, ESampleMethod::Filter>},
      {"gray8", 4, whole, Holds<Out, ETileMode::FlipXY, Korv::Opaque8, ESampleMethod::Filter>},
      {"gray16", 4, fractional, Holds<Out, ETileMode::FlipXY, Korv::Opaque16, ESampleMethod::Area>},
      {"alpha8", 1, whole, Holds<Out, ETileMode::Tile, Korv::Opaque8, ESampleMethod::Filter>},
      {"alpha16 premul", 0, fractional, Holds<Out, ETileMode::None, Korv::Opaque16, ESampleMethod::Area>},
      {"graya8", 3, fractional, Holds<Out, ETileMode::FlipY, Korv::GrayA8, ESampleMethod::Area>},
      {"graya16 premul", 1, whole, Holds<Out, ETileMode::Tile, Korv::GrayA16, ESampleMethod::Filter>},
  };
  for (const SCase& c : cases) {
    SLoopRigT<Out> rig(c.format, 4, 4, c.mode, c.tile, SRasterRect{0, 0, 4, 4});
    Render(rig, Line(0, {{0, 2}}));
    EXPECT_TRUE(c.holds(rig)) << c.format << ", mode " << c.mode;
  }
}

TYPED_TEST_P(SamplerLoop, ChoiceFailuresInPrecedence) {
  using Out = TypeParam;
  using SCase = SChoiceFailure;
  using M = Korv::EColorModel;
  using T = Korv::EChannelType;
  const SCase cases[] = {
      {5, M::CMYK, T::Float, E_INVALIDARG, 1417},
      {-1, M::Gray, T::UInt8, E_INVALIDARG, 1417},
      {0, M::CMYK, T::Float, E_NOTIMPL, 1470},
      {1, M::NChannel, T::UInt8, E_NOTIMPL, 1470},
      {1, static_cast<M>(6), T::UInt8, E_INVALIDARG, 1473},
      {1, static_cast<M>(-1), T::UInt8, E_INVALIDARG, 1473},
      {0, M::RGB, T::Float, E_NOTIMPL, 1559},
      {0, M::RGB, T::Unset, E_INVALIDARG, 1562},
      {2, M::BGR, T::Half, E_NOTIMPL, 1649},
      {2, M::BGR, T::Unset, E_INVALIDARG, 1652},
      {3, M::AlphaOnly, T::Fixed7_24, E_NOTIMPL, 1705},
      {3, M::AlphaOnly, static_cast<T>(-3), E_INVALIDARG, 1708},
      {4, M::Gray, T::Float, E_NOTIMPL, 1799},
      {4, M::Gray, T::Unset, E_INVALIDARG, 1802},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    SLoopRigT<Out> rig("gray8", 4, 4, 1, SRect(0, 0, 4, 4), SRasterRect{0, 0, 4, 4});
    Render(rig, Line(0, {{0, 2}}));
    ASSERT_NE(rig.Sampler.Strategy, nullptr);
    rig.Generator.TileMode = c.mode;
    rig.Sampler.SourceFormat.ColorModel = c.model;
    rig.Sampler.SourceFormat.DataType = c.type;
    ExpectChoiceFailure([&] { Render(rig, Line(0, {{0, 2}})); }, c.hr, c.line);
    EXPECT_EQ(rig.Sampler.Strategy, nullptr);
  }
}

TYPED_TEST_P(SamplerLoop, TileRectangleSnap) {
  using Out = TypeParam;
  const double tiny = std::ldexp(1.0, -30);
  struct SCase {
    double width;
    bool area;
    double keptWidth;
  };
  // Whole rectangles become the source rectangle (here 16 wide).
  const SCase cases[] = {{64, false, 16}, {64 + tiny, false, 16}, {64 - tiny, true, 64 - std::ldexp(1.0, -24)},
                         {64.5, true, 64.5}};
  for (const SCase& c : cases) {
    SLoopRigT<Out> rig("gray8", 64, 32, 1, SRect(0, 0, c.width, 32), SRasterRect{0, 0, 16, 16});
    Render(rig, Line(0, {{0, 2}}));
    const bool holds = c.area ? Holds<Out, ETileMode::Tile, Korv::Opaque8, ESampleMethod::Area>(rig)
                              : Holds<Out, ETileMode::Tile, Korv::Opaque8, ESampleMethod::Filter>(rig);
    EXPECT_TRUE(holds) << c.width;
    EXPECT_EQ(rig.Sampler.TileRect.Width, c.keptWidth) << c.width;
  }
}

TYPED_TEST_P(SamplerLoop, SpanSetUpValues) {
  using Out = TypeParam;
  // Identity: offsets 0.5, extents 2, small scale.
  SRamp<Out> rig;
  const Korv::STileSpanSetup identity = Korv::PrepareSpan<Out>(rig.Generator);
  EXPECT_EQ(identity.FilterScale, 512);
  EXPECT_EQ(identity.OffsetX, 0.5);
  EXPECT_EQ(rig.Sampler.FootprintX, 2);
  EXPECT_EQ(rig.Sampler.SmallScaleX, 1);
  // Reduction by 4: radius 1024, offset 4, extent 8, not small.
  SLoopRigT<Out> reduced("gray8", 16, 16, 0, SRect(0, 0, 16, 16), SRasterRect{0, 0, 16, 16},
                         agg::trans_affine_scaling(4.0));
  const Korv::STileSpanSetup r = Korv::PrepareSpan<Out>(reduced.Generator);
  EXPECT_EQ(r.OffsetX, 4.0);
  EXPECT_EQ(reduced.Sampler.FootprintX, 8);
  EXPECT_EQ(reduced.Sampler.SmallScaleX, 0);
  // 10^6 x 10^-4: the extents stop at 400.
  SLoopRigT<Out> huge("gray8", 16, 16, 0, SRect(0, 0, 16, 16), SRasterRect{0, 0, 16, 16},
                      agg::trans_affine_scaling(1e6, 1e-4));
  Korv::PrepareSpan<Out>(huge.Generator);
  EXPECT_EQ(huge.Sampler.FootprintX, 400);
  EXPECT_EQ(huge.Sampler.FootprintY, 2);
}

TYPED_TEST_P(SamplerLoop, DegenerateTilesGiveTransparentSpans) {
  using Out = TypeParam;
  const SRect tiles[] = {SRect(0, 0, 0, 4), SRect(0, 0, 4, -1), SRect(0, 0, -0.5, 4), SRect(0, 0, std::nan(""), 4),
                         SRect(3e9, 0, 4, 4)};
  CheckDegenerateTiles<Out>("gray8", {50}, tiles);
}

TYPED_TEST_P(SamplerLoop, FourKindsGiveEqualSpans) {
  using Out = TypeParam;
  CheckFourKindsAgree<Out, SRamp>();
}

// Area spans across rows and renders of one record (CheckAreaSpansAcrossRows).
TYPED_TEST_P(SamplerLoop, AreaSpansKeepNothingStaleFromRowToRow) { CheckAreaSpansAcrossRows<TypeParam>(); }

REGISTER_TYPED_TEST_SUITE_P(SamplerLoop, ThreeSpansSampleAtTheirPixelCentres, SpanBufferGrowsBy256AndIsReused,
                            NegativeLengthPassesNoCovers, ChoiceTable, ChoiceFailuresInPrecedence, TileRectangleSnap,
                            SpanSetUpValues, DegenerateTilesGiveTransparentSpans, FourKindsGiveEqualSpans,
                            AreaSpansKeepNothingStaleFromRowToRow);

}  // namespace
}  // namespace KorvTest
