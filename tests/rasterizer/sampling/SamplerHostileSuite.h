// Hostile inputs to the render loops and strategies of one output, typed over
// the output trait: the source lies inside a large reservation of inaccessible
// memory, so any read outside the raster faults. Every tile mode and both
// methods run over tiles outside, around and larger than the image, zero and
// negative tiles, source rectangles outside the raster, non-finite and huge
// transforms and positions very far away; nothing may fault, hang or trip a
// sanitizer. A test program includes this once and instantiates the suite
// `SamplerHostile` for its outputs (INSTANTIATE_TYPED_TEST_SUITE_P(Gray8Hostile,
// ...)); CGuardedImage and SHostileRigT serve its own hostile cases too.
#pragma once

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "LibrarySpanSteps.h"
#include "SamplerLoopRig.h"
#include "SamplerOutput.h"

namespace KorvTest {
namespace {

using Korv::ETileMode;
using Korv::SRasterRect;
using Korv::SRect;

// width x height pixels of `pixelSize` bytes inside a 64 MiB reservation whose
// only accessible pages are the image's; the image ends at the end of its last
// page (atEnd) or starts at the start of its first one.
class CGuardedImage {
 public:
  static constexpr std::size_t kReservation = std::size_t{64} << 20;

  CGuardedImage(std::uint32_t width, std::uint32_t height, std::uint32_t pixelSize, bool atEnd) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    m_bytes = static_cast<std::size_t>(width) * height * pixelSize;
    const std::size_t pages = (m_bytes + page - 1) / page * page;
    m_base = mmap(nullptr, kReservation, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    EXPECT_NE(m_base, MAP_FAILED);
    auto* middle = static_cast<std::uint8_t*>(m_base) + kReservation / 2;
    EXPECT_EQ(mprotect(middle, pages, PROT_READ | PROT_WRITE), 0);
    m_data = atEnd ? middle + pages - m_bytes : middle;
    std::mt19937 rng(width * 131 + height);
    for (std::size_t i = 0; i < m_bytes; ++i) m_data[i] = static_cast<std::uint8_t>(rng());
  }
  ~CGuardedImage() { munmap(m_base, kReservation); }
  CGuardedImage(const CGuardedImage&) = delete;
  CGuardedImage& operator=(const CGuardedImage&) = delete;
  std::uint8_t* Data() const { return m_data; }

 private:
  void* m_base = nullptr;
  std::uint8_t* m_data = nullptr;
  std::size_t m_bytes = 0;
};

template <class Out>
struct SHostileRigT {
  static constexpr unsigned kColorSize = Out::ColorSize;
  CGuardedImage Image;
  agg::rendering_buffer Rows;
  Korv::CTilePixelsT<kColorSize> Pixels;
  Korv::CTilePixelSamplerT<kColorSize> Sampler;
  agg::trans_affine Inverse;
  Korv::CLinearSpanInterpolator Interpolator;
  agg::image_filter_lut Table;
  Korv::CTileSpanGeneratorT<kColorSize> Generator;
  Korv::CSpanBufferT<typename Out::Color> Buffer;
  // Every colour rendered, in order.
  std::vector<std::uint8_t> Colors;

  SHostileRigT(const char* format, std::uint32_t width, std::uint32_t height, bool atEnd, bool bottomUp)
      : Image(width, height, PixelSize(format), atEnd), Sampler(Attach(format, width, height, bottomUp)),
        Interpolator(&Inverse) {
    Korv::BuildBilinearFilterTable(Table);
    Generator.Sampler = &Sampler;
    Generator.Interpolator = &Interpolator;
    Generator.FilterTable = &Table;
  }

  static std::uint32_t PixelSize(const char* format) {
    const SPixelFormat f = Format(format);
    return static_cast<std::uint32_t>(f.ChannelCount * f.BytesPerChannel);
  }
  Korv::CTilePixelsT<kColorSize>* Attach(const char* format, std::uint32_t width, std::uint32_t height, bool bottomUp) {
    const auto stride = static_cast<int>(width * PixelSize(format));
    Rows.attach(Image.Data(), width, height, bottomUp ? -stride : stride);
    Pixels.SourceFormat = Format(format);
    Pixels.SourceBuffer = &Rows;
    Pixels.SourcePixelSize = PixelSize(format);
    return &Pixels;
  }

  // Renders `rows` scanlines of one span each; keeps the colours in Colors and
  // answers a sum of their bytes.
  std::uint64_t Render(int mode, const SRect& tile, const SRasterRect& source, const agg::trans_affine& inverse,
                       int x, int y, int len, int rows) {
    Inverse = inverse;
    Generator.TileMode = mode;
    Generator.TileRect = tile;
    Generator.SourceRect = source;
    Generator.Prepare();
    static const std::uint8_t covers[256] = {255};
    CRecordingRenderer<kColorSize> ren;
    for (int r = 0; r < rows; ++r) {
      CTestScanline sl;
      sl.Y = y + r;
      sl.Spans.push_back({x, len, covers});
      Korv::RenderTileScanline<Out, Korv::ETileRendererKind::Plain>(sl, ren, Buffer, Generator);
    }
    Colors.clear();
    std::uint64_t sum = 0;
    for (const auto& b : ren.Blends)
      for (std::uint8_t v : b.Colors) {
        sum += v;
        Colors.push_back(v);
      }
    return sum;
  }
};

template <class Out>
class SamplerHostile : public ::testing::Test {};
TYPED_TEST_SUITE_P(SamplerHostile);

TYPED_TEST_P(SamplerHostile, RenderLoopsStayInsideTheRaster) {
  using Out = TypeParam;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double far = std::ldexp(1.0, 40);
  agg::trans_affine singular(1, 2, 2, 4, 0, 0);
  singular.invert();
  const agg::trans_affine transforms[] = {
      agg::trans_affine(),
      agg::trans_affine_scaling(0.3),
      agg::trans_affine_scaling(19.0, 1.0),  // RxInv 13
      agg::trans_affine_scaling(3.7, 0.6) * agg::trans_affine_rotation(0.7),
      agg::trans_affine_scaling(1e6, 1e-4),
      agg::trans_affine_scaling(150.0),
      agg::trans_affine_translation(far * 7, -far * 5),
      agg::trans_affine_translation(-1e300, 1e300),
      agg::trans_affine(nan, 0, 0, 1, 0, 0),
      agg::trans_affine(inf, 0, 0, inf, 0, 0),
      agg::trans_affine(1e300, 1e300, 1e300, 1e300, 0, 0),
      singular,
  };
  const SRect tiles[] = {
      SRect(0, 0, 13, 11),         SRect(0.5, 0.25, 12.5, 10.75), SRect(-5, -7, 6, 5),
      SRect(-20.5, -3, 8.25, 40),  SRect(4, 3, 30, 25),          SRect(3.25, 2.5, 40.75, 1.5),
      SRect(0, 0, 0, 11),          SRect(0, 0, -4.5, 11),        SRect(0, 0, 0.25, 0.125),
      SRect(10, 9, 1, 1),          SRect(nan, 0, 4, 4),          SRect(1e300, 0, 4, 4),
  };
  const SRasterRect sources[] = {{0, 0, 13, 11}, {2, 3, 5, 4}, {20, 20, 5, 5}, {-5, -5, INT_MAX, INT_MAX},
                                 {INT_MAX, INT_MAX, INT_MAX, INT_MAX}};
  const char* formats[] = {"graya16", "rgb8"};
  int run = 0;
  for (const char* format : formats)
    for (bool atEnd : {false, true}) {
      SHostileRigT<Out> rig(format, 13, 11, atEnd, !atEnd);
      for (int mode = 0; mode <= 4; ++mode)
        for (const SRect& tile : tiles)
          for (const agg::trans_affine& m : transforms) {
            const SRasterRect& source = sources[run++ % 5];
            SCOPED_TRACE(::testing::Message() << format << " mode " << mode << " tile " << tile.X << ", " << tile.Y
                                              << ", " << tile.Width << ", " << tile.Height);
            rig.Render(mode, tile, source, m, -9, -6, 34, 3);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
          }
    }
}

// A reduction by 19 from MaxX - 38 reads 40 columns when the run is not
// checked for its true length; a mirrored run at column 0 reads leftwards.
TYPED_TEST_P(SamplerHostile, RunsEndingAtTheRasterEdge) {
  using Out = TypeParam;
  // Three channels: the direct calls read Opaque8, which an RGBA output reads
  // as red, green and blue.
  SHostileRigT<Out> rig("rgb8", 64, 8, true, false);
  rig.Render(0, SRect(0, 0, 64, 8), SRasterRect{0, 0, 64, 8}, agg::trans_affine_scaling(19.0, 1.0), 0, 0, 4, 8);
  for (int mode = 1; mode <= 4; ++mode) {
    rig.Render(mode, SRect(0, 0, 64, 8), SRasterRect{0, 0, 64, 8},
               agg::trans_affine_scaling(19.0, 1.0) * agg::trans_affine_translation(-0.25, 0), -8, -8, 24, 24);
    rig.Render(mode, SRect(0, 0, 64, 8), SRasterRect{0, 0, 64, 8}, agg::trans_affine_translation(-64.3, 0), 0, 0, 8,
               8);
  }
  // Direct calls: FootX = MaxX - 38 with XHrStart 3.
  Korv::CSamplerStrategyT<Out, ETileMode::None, Korv::Opaque8, Korv::ESampleMethod::Filter> none(
      0, Korv::SPixelBounds{0, 63, 0, 7}, SRect(0, 0, 64, 8), 0, 0, Korv::SPoint(19, 1), 38, 2, &rig.Pixels);
  std::uint8_t out[Out::ColorSize];
  for (int i = 0; i < 64; ++i) none.Sample(512, rig.Table.weight_array(), 40, 25 + i / 64.0, 3, 3, 13, 13, out);
}

// Far, non-finite and enormous positions straight into every strategy kind.
template <class Out, ETileMode Tile, Korv::ESampleMethod Res>
void SampleHostilePositions(SHostileRigT<Out>& rig) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double positions[] = {nan, inf, -inf, 1e300, -1e300, std::ldexp(1.0, 40), -std::ldexp(1.0, 40) - 0.5,
                              2147483647.5, -2147483648.75, 4.5e15, 12.625, -0.5};
  const SRect tile = Res == Korv::ESampleMethod::Area ? SRect(-2.5, -1.25, 7.75, 5.5) : SRect(-2, -1, 7, 5);
  Korv::CSamplerStrategyT<Out, Tile, Korv::GrayA16, Res> s(0, Korv::SPixelBounds{0, 12, 0, 10}, tile, 0, 0,
                                                             Korv::SPoint(2, 2), 5, 4, &rig.Pixels);
  std::uint8_t out[Out::ColorSize];
  for (double x : positions)
    for (double y : positions) {
      s.Sample(512, rig.Table.weight_array(), x, x, y, y, 13, 171, out);
      s.Sample(512, rig.Table.weight_array(), x, x, y, y, 256, 256, out);
    }
}

TYPED_TEST_P(SamplerHostile, FarAndNonFinitePositions) {
  using Out = TypeParam;
  SHostileRigT<Out> rig("graya16", 13, 11, true, true);
  SampleHostilePositions<Out, ETileMode::None, Korv::ESampleMethod::Area>(rig);
  SampleHostilePositions<Out, ETileMode::None, Korv::ESampleMethod::Filter>(rig);
  SampleHostilePositions<Out, ETileMode::Tile, Korv::ESampleMethod::Area>(rig);
  SampleHostilePositions<Out, ETileMode::Tile, Korv::ESampleMethod::Filter>(rig);
  SampleHostilePositions<Out, ETileMode::FlipX, Korv::ESampleMethod::Area>(rig);
  SampleHostilePositions<Out, ETileMode::FlipX, Korv::ESampleMethod::Filter>(rig);
  SampleHostilePositions<Out, ETileMode::FlipY, Korv::ESampleMethod::Area>(rig);
  SampleHostilePositions<Out, ETileMode::FlipY, Korv::ESampleMethod::Filter>(rig);
  SampleHostilePositions<Out, ETileMode::FlipXY, Korv::ESampleMethod::Area>(rig);
  SampleHostilePositions<Out, ETileMode::FlipXY, Korv::ESampleMethod::Filter>(rig);
}

// A walk that can only crawl stops at its cell cap.
TYPED_TEST_P(SamplerHostile, CrawlingWalksEnd) {
  using Out = TypeParam;
  SHostileRigT<Out> rig("rgb8", 13, 11, true, false);
  // A tile of 2^-24 with an area of 399 x 399 pixels (the extents' limit).
  const double step = std::ldexp(1.0, -24);
  Korv::CSamplerStrategyT<Out, ETileMode::FlipXY, Korv::Opaque8, Korv::ESampleMethod::Area> s(
      0, Korv::SPixelBounds{0, 12, 0, 10}, SRect(1, 1, 0.3125 + step, 0.3125 + step), 0, 0, Korv::SPoint(200, 200),
      400, 400, &rig.Pixels);
  std::uint8_t out[Out::ColorSize];
  s.Sample(512, rig.Table.weight_array(), 3.3, 3.3, 4.1, 4.1, 1, 1, out);
  EXPECT_EQ(COutputProbeT<Out>::Values(out).back(), COutputProbeT<Out>::From8(255));
}

REGISTER_TYPED_TEST_SUITE_P(SamplerHostile, RenderLoopsStayInsideTheRaster, RunsEndingAtTheRasterEdge,
                            FarAndNonFinitePositions, CrawlingWalksEnd);

}  // namespace
}  // namespace KorvTest
