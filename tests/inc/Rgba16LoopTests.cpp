// The RGBA 16-bit render loops: 8-byte colours per span, the snap of the tile
// rectangle, the choice of the 120 classes, tile mode None's narrowing one
// past the source rectangle, the per-span values, covers, the failure table
// and the span buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "RenderTileScanline.h"
#include "Rgba16SamplerStrategies.h"
#include "SamplerLoopRig.h"

namespace KorvTest {
namespace {

using Korv::CSamplerStrategyT;
using Korv::ESampleMethod;
using Korv::ETileMode;
using Korv::ETileRendererKind;
using Korv::Rgba16;
using Korv::SRasterRect;
using Korv::SRect;
namespace Layout = Korv::SampleLayout;

using SRig = SLoopRigT<Rgba16>;

// Puts all spans on one scanline, runs the render loop over it and returns the recorder by value.
// The rig comes in by reference, so its sampler, strategy and span buffer outlive the call; tests
// that render twice with one rig rely on that. The spans share one covers pointer, which starts at
// covers[0] for each span whatever its x.
template <ETileRendererKind Kind = ETileRendererKind::Plain>
CRecordingRenderer<8> RenderLine(SRig& rig, int y, std::initializer_list<std::pair<int, int>> spans,
                                 const std::uint8_t* covers) {
  CTestScanline sl;
  sl.Y = y;
  for (auto [x, len] : spans) sl.Spans.push_back({x, len, covers});
  CRecordingRenderer<8> ren;
  ren.Sampler = &rig.Sampler;
  Korv::RenderTileScanline<Rgba16, Kind>(sl, ren, rig.Buffer, rig.Generator);
  return ren;
}

// Seven values are set and the other 1017 are zero. The first, 200, differs from its neighbours,
// so a test can tell that covers[0] was the one picked.
const std::uint8_t kCovers[1024] = {200, 17, 99, 4, 5, 6, 7};

// The fourth argument selects the template above with its default Kind, Plain, so this does not
// call itself.
CRecordingRenderer<8> RenderLine(SRig& rig, int y, std::initializer_list<std::pair<int, int>> spans) {
  return RenderLine(rig, y, spans, kCovers);
}

// Colour k of a recorded span: red, green, blue, alpha.
template <class TBlend>
std::vector<unsigned> ColourAt(const TBlend& b, int k) {
  // The recorded colours are bytes, 8 per pixel, so they are copied out rather than read through a
  // cast pointer. There is no bounds check: k must be below the span's Len.
  std::uint16_t v[4];
  std::memcpy(v, b.Colors.data() + static_cast<std::size_t>(k) * 8, sizeof v);
  return {v[0], v[1], v[2], v[3]};
}

// A 16 x 16 Bgr8 source whose pixel (x, y) has red 10 x + y, green y, blue 7.
struct SRamp : SRig {
  // With another format the values keep their memory order, so "bgra8" also gets blue, green, red
  // and then the 255 as an opaque alpha. For "bgr8" SetPixel drops that fourth value. The largest
  // red is 10 x 15 + 15 = 165, so no value wraps in 8 bits.
  explicit SRamp(int mode = 0, SRect tile = SRect(0, 0, 16, 16), const char* format = "bgr8")
      : SRig(format, 16, 16, mode, tile, SRasterRect{0, 0, 16, 16}) {
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 16; ++x) Source.Image.SetPixel(x, y, {7, double(y), 10.0 * x + y, 255});
  }
};

TEST(Rgba16Loop, SpansSampleTheirPixelCentres) {
  SRamp rig;
  const auto ren = RenderLine(rig, 3, {{1, 4}, {7, 2}, {12, 3}});
  ASSERT_EQ(ren.Blends.size(), 3u);
  const int xs[] = {1, 7, 12}, lens[] = {4, 2, 3};
  for (int i = 0; i < 3; ++i) {
    const auto& b = ren.Blends[i];
    EXPECT_EQ(b.X, xs[i]);
    EXPECT_EQ(b.Y, 3);
    EXPECT_EQ(b.Len, lens[i]);
    ASSERT_EQ(b.Colors.size(), 8u * lens[i]);
    for (int k = 0; k < lens[i]; ++k) {
      // An 8-bit value v widens to v x 257, which maps 255 to exactly 65535. Second span, k = 1:
      // pixel 8 of row 3 has red 10 x 8 + 3 = 83, so 83 x 257 = 21331 is expected. The source has
      // no alpha channel, hence the full 65535.
      const unsigned red = 10 * (xs[i] + k) + 3;
      EXPECT_EQ(ColourAt(b, k), (std::vector<unsigned>{red * 257, 3 * 257, 7 * 257, 65535})) << i << ", " << k;
    }
  }
  // Every span built a strategy of its own; the last one stays held.
  EXPECT_NE(ren.Blends[0].Strategy, nullptr);
  EXPECT_EQ(rig.Sampler.Strategy, ren.Blends[2].Strategy);
}

// The sign of a span's length says how covers are meant. With -7 the single value covers[0] holds
// for all seven pixels, and the renderer gets a null array; with 7 it gets the array itself. The
// colours do not depend on the sign: pixel 4 of row 2 has red 42 in the first call, as a positive
// span would.
TEST(Rgba16Loop, CoversOfPositiveAndNegativeLengths) {
  SRamp rig;
  const auto negative = RenderLine(rig, 2, {{4, -7}});
  ASSERT_EQ(negative.Blends.size(), 1u);
  EXPECT_EQ(negative.Blends[0].Len, 7);
  EXPECT_EQ(negative.Blends[0].Covers, nullptr);
  EXPECT_EQ(negative.Blends[0].Cover, 200);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(ColourAt(negative.Blends[0], k)[0], (10u * (4 + k) + 2) * 257) << k;
  const auto positive = RenderLine(rig, 2, {{4, 7}});
  EXPECT_EQ(positive.Blends[0].Covers, kCovers);
  EXPECT_EQ(positive.Blends[0].Cover, 200);
  EXPECT_EQ(positive.Blends[0].Len, 7);
}

// 10 + 2^-25 snaps to 10 and is whole; 0.1 snaps to 1677721 / 2^24 and is
// fractional; -0.5 is fractional; -1 is whole. A whole rectangle becomes the
// source rectangle and takes the filter table.
TEST(Rgba16Loop, TileRectangleSnap) {
  // Only x varies; y, width and height are whole, so x alone decides between the two methods.
  // keptX is the tile's X after the render: 2 where the source rectangle {2, 3, 32, 30} has
  // replaced the tile, otherwise the snapped x.
  struct SCase {
    double x;
    bool area;
    double keptX;
  };
  // The grid step is 2^-24 and the rest is cut off, not rounded: 0.1 x 16777216 = 1677721.6 keeps
  // 1677721. In the same way 2^-25 is half a step and vanishes, which leaves 10.
  const SCase cases[] = {{10 + std::ldexp(1.0, -25), false, 2},
                         {0.1, true, 1677721.0 / 16777216.0},
                         {-0.5, true, -0.5},
                         {-1, false, 2}};
  for (const SCase& c : cases) {
    SRig rig("rgb16", 64, 64, 1, SRect(c.x, 0, 64, 64), SRasterRect{2, 3, 32, 30});
    RenderLine(rig, 0, {{0, 2}});
    ASSERT_NE(rig.Sampler.Strategy, nullptr);
    const auto& held = typeid(*rig.Sampler.Strategy);
    if (c.area)
      EXPECT_EQ(held, typeid(CSamplerStrategyT<Rgba16, ETileMode::Tile, Layout::Rgb16, ESampleMethod::Area>)) << c.x;
    else
      EXPECT_EQ(held, typeid(CSamplerStrategyT<Rgba16, ETileMode::Tile, Layout::Rgb16, ESampleMethod::Filter>)) << c.x;
    EXPECT_EQ(rig.Sampler.TileRect.X, c.keptX) << c.x;
  }
  // (0, 0, 64, 64) is whole: the source rectangle (0, 0, 32, 32) with the
  // filter table; (0.5, 0, 64, 64) stays as it is and takes the area average.
  SRig whole("bgra8", 64, 64, 1, SRect(0, 0, 64, 64), SRasterRect{0, 0, 32, 32});
  RenderLine(whole, 0, {{0, 2}});
  EXPECT_EQ(typeid(*whole.Sampler.Strategy),
            typeid(CSamplerStrategyT<Rgba16, ETileMode::Tile, Layout::Bgra8, ESampleMethod::Filter>));
  EXPECT_EQ(whole.Sampler.TileRect.Width, 32);
  EXPECT_EQ(whole.Sampler.TileRect.Height, 32);
  SRig half("bgra8", 64, 64, 1, SRect(0.5, 0, 64, 64), SRasterRect{0, 0, 32, 32});
  RenderLine(half, 0, {{0, 2}});
  EXPECT_EQ(typeid(*half.Sampler.Strategy),
            typeid(CSamplerStrategyT<Rgba16, ETileMode::Tile, Layout::Bgra8, ESampleMethod::Area>));
  EXPECT_EQ(half.Sampler.TileRect.X, 0.5);
  EXPECT_EQ(half.Sampler.TileRect.Width, 64);
}

template <ETileMode Tile, class Src, ESampleMethod Res>
bool Holds(const SRig& rig) {
  // The null test must come first, because typeid of a dereferenced null pointer to a polymorphic
  // class throws std::bad_typeid. The comparison is for the exact dynamic class. Each
  // instantiation has the signature of the table's holds field, so a row can name its expected
  // class as a function.
  return rig.Sampler.Strategy != nullptr &&
         typeid(*rig.Sampler.Strategy) == typeid(CSamplerStrategyT<Rgba16, Tile, Src, Res>);
}

TEST(Rgba16Loop, ChoiceTable) {
  // The width of 3.5 is what makes the second tile fractional. In the table whole tiles go with
  // Filter and fractional ones with Area, and modes 0 to 4 stand for None, Tile, FlipX, FlipY and
  // FlipXY. Straight and premultiplied sources share a class, and alpha-only sources use the gray
  // layout of the same depth.
  const SRect whole(0, 0, 4, 4), fractional(0, 0, 3.5, 4);
  struct SCase {
    const char* format;
    int mode;
    SRect tile;
    bool (*holds)(const SRig&);
  };
  const SCase cases[] = {
      {"rgb8", 0, whole, Holds<ETileMode::None, Layout::Rgb8, ESampleMethod::Filter>},
      {"rgba8", 1, fractional, Holds<ETileMode::Tile, Layout::Rgba8, ESampleMethod::Area>},
      {"rgba8 premul", 1, fractional, Holds<ETileMode::Tile, Layout::Rgba8, ESampleMethod::Area>},
      {"rgb16", 2, whole, Holds<ETileMode::FlipX, Layout::Rgb16, ESampleMethod::Filter>},
      {"rgba16", 3, fractional, Holds<ETileMode::FlipY, Layout::Rgba16, ESampleMethod::Area>},
      {"bgr8", 4, whole, Holds<ETileMode::FlipXY, Layout::Bgr8, ESampleMethod::Filter>},
      {"bgra8 premul", 0, fractional, Holds<ETileMode::None, Layout::Bgra8, ESampleMethod::Area>},
      {"bgr16", 1, whole, Holds<ETileMode::Tile, Layout::Bgr16, ESampleMethod::Filter>},
      {"bgra16", 2, fractional, Holds<ETileMode::FlipX, Layout::Bgra16, ESampleMethod::Area>},
      {"gray8", 3, whole, Holds<ETileMode::FlipY, Layout::Gray8, ESampleMethod::Filter>},
      {"graya8", 4, fractional, Holds<ETileMode::FlipXY, Layout::GrayA8, ESampleMethod::Area>},
      {"gray16", 0, whole, Holds<ETileMode::None, Layout::Gray16, ESampleMethod::Filter>},
      {"graya16 premul", 1, fractional, Holds<ETileMode::Tile, Layout::GrayA16, ESampleMethod::Area>},
      {"alpha8", 2, whole, Holds<ETileMode::FlipX, Layout::Gray8, ESampleMethod::Filter>},
      {"alpha8 premul", 3, fractional, Holds<ETileMode::FlipY, Layout::Gray8, ESampleMethod::Area>},
      {"alpha16", 4, whole, Holds<ETileMode::FlipXY, Layout::Gray16, ESampleMethod::Filter>},
  };
  for (const SCase& c : cases) {
    // A fresh rig per row, so the strategy found afterwards cannot be left over from the row
    // before.
    SRig rig(c.format, 4, 4, c.mode, c.tile, SRasterRect{0, 0, 4, 4});
    RenderLine(rig, 0, {{0, 2}});
    EXPECT_TRUE(c.holds(rig)) << c.format << ", mode " << c.mode;
  }
  // An alpha mode of Unset takes the class with alpha.
  SRig unset("bgra16", 4, 4, 1, whole, SRasterRect{0, 0, 4, 4});
  // Format() yields None, Straight or Premultiplied but not Unset, so the value is written into
  // the sampler's format after construction.
  unset.Sampler.SourceFormat.AlphaMode = Korv::EAlphaMode::Unset;
  RenderLine(unset, 0, {{0, 2}});
  EXPECT_TRUE((Holds<ETileMode::Tile, Layout::Bgra16, ESampleMethod::Filter>(unset)));
}

// Half, type 6, CMYK, model 6 and mode 5: the previous strategy is gone each
// time and nothing is blended.
TEST(Rgba16Loop, FailuresLeaveNoStrategy) {
  using M = Korv::EColorModel;
  using T = Korv::EChannelType;
  struct SCase {
    int mode;
    M model;
    T type;
    HRESULT hr;
    int line;
  };
  // The last row is wrong in mode, model and type at once, yet expects the same result as the row
  // where only mode 5 is wrong: the tile mode is judged before the source format.
  const SCase cases[] = {
      {1, M::RGB, T::Half, E_NOTIMPL, 1559},          {1, M::BGR, static_cast<T>(6), E_INVALIDARG, 1652},
      {1, M::CMYK, T::UInt8, E_NOTIMPL, 1470},        {1, static_cast<M>(6), T::UInt8, E_INVALIDARG, 1473},
      {5, M::RGB, T::UInt8, E_INVALIDARG, 1417},      {0, M::Gray, T::Float, E_NOTIMPL, 1799},
      {2, M::AlphaOnly, T::Fixed2_13, E_NOTIMPL, 1705}, {5, M::NChannel, T::Half, E_INVALIDARG, 1417},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    // A valid render comes first, so that there is a strategy to lose; the rig is then changed in
    // place to the failing combination.
    SRamp rig(1, SRect(0, 0, 4, 4));
    RenderLine(rig, 0, {{0, 2}});
    ASSERT_NE(rig.Sampler.Strategy, nullptr);
    rig.Generator.TileMode = c.mode;
    rig.Sampler.SourceFormat.ColorModel = c.model;
    rig.Sampler.SourceFormat.DataType = c.type;
    // The recorder is built here instead of through RenderLine, which would lose it when the
    // exception passes. It has to survive so that its empty Blends can be checked.
    CRecordingRenderer<8> ren;
    CTestScanline sl;
    sl.Spans.push_back({0, 2, kCovers});
    try {
      Korv::RenderTileScanline<Rgba16, ETileRendererKind::Plain>(sl, ren, rig.Buffer, rig.Generator);
      ADD_FAILURE() << "no exception";
    } catch (const Korv::CException& e) {
      EXPECT_EQ(e.hr, c.hr);
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(std::u16string(e.file), u"CTilePixelSamplerT");
    }
    EXPECT_EQ(rig.Sampler.Strategy, nullptr);
    EXPECT_TRUE(ren.Blends.empty());
  }
}

// Tile mode None reads the source rectangle up to X + Width and Y + Height,
// one past its last column and row, and never past the image.
TEST(Rgba16Loop, NoneNarrowsOnePastTheSourceRectangle) {
  // The bounds are inclusive. In the first row 10 + 30 gives maxX 40, although the rectangle's
  // last column is 39. With INT_MAX as width, x + width does not fit in 32 bits and the limit must
  // still come out as 99. In the last row minX 200 lies above maxX 99, so the range is empty and
  // no pixel can be read. Modes 1 and 4 keep the whole image, 0 to 99.
  struct SCase {
    int mode;
    SRasterRect source;
    std::int32_t minX, maxX, minY, maxY;
  };
  const SCase cases[] = {
      {0, {10, 20, 30, 40}, 10, 40, 20, 60},   {1, {10, 20, 30, 40}, 0, 99, 0, 99},
      {4, {10, 20, 30, 40}, 0, 99, 0, 99},     {0, {-5, -5, 200, 200}, 0, 99, 0, 99},
      {0, {90, 80, 20, 20}, 90, 99, 80, 99},   {0, {5, 6, INT_MAX, INT_MAX}, 5, 99, 6, 99},
      {0, {200, 0, 50, 50}, 200, 99, 0, 50},
  };
  for (const SCase& c : cases) {
    // The fractional size keeps this tile from being replaced by the source rectangle, and 50.5 x
    // 70.5 is large enough for pixel (40, 40) to fall inside it.
    SRig rig("rgb8", 100, 100, c.mode, SRect(0, 0, 50.5, 70.5), c.source);
    rig.Source.Image.Fill({60, 70, 80});
    const auto ren = RenderLine(rig, 40, {{39, 2}});
    EXPECT_EQ(rig.Sampler.XMin, c.minX);
    EXPECT_EQ(rig.Sampler.XMax, c.maxX);
    EXPECT_EQ(rig.Sampler.YMin, c.minY);
    EXPECT_EQ(rig.Sampler.YMax, c.maxY);
    // Pixel 40 of row 40 samples the area from (40, 40) over 1 x 1.
    const bool readable = 40 >= c.minX && 40 <= c.maxX && 40 >= c.minY && 40 <= c.maxY;
    // In the first row pixel 40 is readable just because the range goes one past column 39.
    // Outside the range the colour is fully transparent, with all four channels zero.
    const std::vector<unsigned> want =
        readable ? std::vector<unsigned>{60 * 257, 70 * 257, 80 * 257, 65535} : std::vector<unsigned>{0, 0, 0, 0};
    EXPECT_EQ(ColourAt(ren.Blends[0], 1), want) << c.mode << ", " << c.source.x;
  }
}

// The offsets and extents of a span from the generator's scales, with the
// bilinear table (diameter 2).
TEST(Rgba16Loop, SpanValuesFromTheScales) {
  SRamp rig;
  struct SCase {
    std::int32_t limited, scale256;
    double offset;
    std::int32_t extent;
    std::uint8_t small;
  };
  // Offsets follow the limited scale: 0.5 at 256, but limited / 256 above it, so 257 gives
  // 1.00390625 and 1024 gives 4. Extents follow scale256: up to and including 256 the extent is
  // the filter's diameter of 2 and the small flag is set; at 1000, 2 x 1000 / 256 = 7.8125 becomes
  // 8 and the flag is clear.
  const SCase cases[] = {{256, 100, 0.5, 2, 1}, {257, 256, 1.00390625, 2, 1}, {1024, 1000, 4.0, 8, 0}};
  for (const SCase& c : cases) {
    rig.Generator.Rx = c.limited;
    rig.Generator.Ry = c.limited;
    rig.Generator.ScaleX256 = c.scale256;
    rig.Generator.ScaleY256 = c.scale256;
    const Korv::STileSpanSetup setup = Korv::PrepareSpan<Rgba16>(rig.Generator);
    EXPECT_EQ(setup.FilterScale, 512);
    EXPECT_EQ(setup.OffsetX, c.offset) << c.limited;
    EXPECT_EQ(setup.OffsetY, c.offset) << c.limited;
    EXPECT_EQ(rig.Sampler.FootprintX, c.extent) << c.scale256;
    EXPECT_EQ(rig.Sampler.FootprintY, c.extent) << c.scale256;
    EXPECT_EQ(rig.Sampler.SmallScaleX, c.small) << c.scale256;
    EXPECT_EQ(rig.Sampler.SmallScaleY, c.small) << c.scale256;
  }
}

// A growth that fails leaves the buffer empty with capacity 0, and the next
// span grows it again; nothing is freed twice (the sanitizer would say so).
TEST(Rgba16Loop, SpanBufferGrowth) {
  // Capacity grows in steps of 256 colours: 1 needs 256 and 300 needs 512. A later span of 100
  // leaves it at 512, since a shorter span does not shrink the buffer.
  SRamp rig(1);
  RenderLine(rig, 0, {{0, 1}});
  EXPECT_EQ(rig.Buffer.max_span_len(), 256u);
  RenderLine(rig, 0, {{0, 300}});
  EXPECT_EQ(rig.Buffer.max_span_len(), 512u);
  RenderLine(rig, 1, {{0, 100}});
  EXPECT_EQ(rig.Buffer.max_span_len(), 512u);
  EXPECT_THROW(rig.Buffer.allocate(static_cast<std::uint32_t>(Korv::CSpanBufferT<Rgba16::Color>::kMaxColors + 1)),
               std::bad_alloc);
  EXPECT_EQ(rig.Buffer.max_span_len(), 0u);
  EXPECT_EQ(rig.Buffer.span(), nullptr);
  // The same failure, this time reached through the render loop. It starts from the emptied
  // buffer, and the span of 10 after it shows that the rig still works.
  EXPECT_THROW(RenderLine(rig, 0, {{0, INT_MAX}}), std::bad_alloc);
  EXPECT_EQ(rig.Buffer.max_span_len(), 0u);
  const auto ren = RenderLine(rig, 0, {{0, 10}});
  EXPECT_EQ(rig.Buffer.max_span_len(), 256u);
  EXPECT_EQ(ColourAt(ren.Blends[0], 2)[0], 20u * 257);
}

TEST(Rgba16Loop, FourKindsGiveEqualSpans) {
  // The tile is fractional and narrower than the span, which runs from -3 to 36, so the comparison
  // crosses several mirrored repeats and starts left of the tile. Each kind has its own rig, so no
  // strategy or buffer is shared between them.
  const SRect tile(1, 1, 5.5, 6);
  SRamp plain(2, tile, "bgra8"), mask(2, tile, "bgra8"), plugin(2, tile, "bgra8"), both(2, tile, "bgra8");
  const auto a = RenderLine<ETileRendererKind::Plain>(plain, 7, {{-3, 40}}, kCovers);
  const auto b = RenderLine<ETileRendererKind::Mask>(mask, 7, {{-3, 40}}, kCovers);
  const auto c = RenderLine<ETileRendererKind::Plugin>(plugin, 7, {{-3, 40}}, kCovers);
  const auto d = RenderLine<ETileRendererKind::MaskPlugin>(both, 7, {{-3, 40}}, kCovers);
  EXPECT_EQ(a.Blends[0].Colors, b.Blends[0].Colors);
  EXPECT_EQ(a.Blends[0].Colors, c.Blends[0].Colors);
  EXPECT_EQ(a.Blends[0].Colors, d.Blends[0].Colors);
}

}  // namespace
}  // namespace KorvTest
