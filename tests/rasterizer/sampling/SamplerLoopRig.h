// A render-loop rig for the sampler tests and benchmarks: a source, the
// sampler over it, an inverse paint transform with its interpolator, the
// bilinear filter table, a prepared span generator and a span buffer; plus a
// scanline stand-in and a renderer stand-in that records every span.
#pragma once

#include <agg_image_filters.h>
#include <agg_trans_affine.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CSpanBufferT.h"
#include "CTileSpanGeneratorT.h"
#include "Gray8.h"
#include "ImageFilterTaps.h"
#include "SamplerFixture.h"

namespace KorvTest {

// Out is the output trait (Gray8, Gray16, ...).
template <class Out>
struct SLoopRigT {
  SSamplerSource Source;
  Korv::CTilePixelSamplerT<Out::ColorSize> Sampler;
  agg::trans_affine Inverse;
  Korv::CLinearSpanInterpolator Interpolator;
  agg::image_filter_lut Table;
  Korv::CTileSpanGeneratorT<Out::ColorSize> Generator;
  Korv::CSpanBufferT<typename Out::Color> Buffer;

  SLoopRigT(const std::string& format, std::uint32_t width, std::uint32_t height, int tileMode, Korv::SRect tile,
            Korv::SRasterRect sourceRect, const agg::trans_affine& inverse = agg::trans_affine())
      : Source(format, width, height),
        Sampler(Source.PixelsFor<Out::ColorSize>()),
        Inverse(inverse),
        Interpolator(&Inverse) {
    Korv::BuildBilinearFilterTable(Table);
    Generator.Sampler = &Sampler;
    Generator.Interpolator = &Interpolator;
    Generator.FilterTable = &Table;
    Generator.TileMode = tileMode;
    Generator.TileRect = tile;
    Generator.SourceRect = sourceRect;
    Generator.Prepare();
  }
};

using SLoopRig = SLoopRigT<Korv::Gray8>;

// A scanline of spans given as they are (a negative length included).
struct CTestScanline {
  struct SSpan {
    std::int32_t x;
    std::int32_t len;
    const std::uint8_t* covers;
  };
  int Y = 0;
  std::vector<SSpan> Spans;
  int y() const { return Y; }
  unsigned num_spans() const { return static_cast<unsigned>(Spans.size()); }
  const SSpan* begin() const { return Spans.data(); }
};

// Keeps every span handed to it, and the sampler's strategy at that moment.
template <unsigned ColorSize>
struct CRecordingRenderer {
  struct SBlend {
    int X, Y, Len;
    std::vector<std::uint8_t> Colors;
    const std::uint8_t* Covers;
    std::uint8_t Cover;
    const Korv::CSamplerStrategy* Strategy;
  };
  const Korv::CTilePixelSamplerT<ColorSize>* Sampler = nullptr;
  std::vector<SBlend> Blends;
  template <class TColor>
  void blend_color_hspan(int x, int y, int len, const TColor* colors, const std::uint8_t* covers, std::uint8_t cover) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(colors);
    Blends.push_back({x, y, len, std::vector<std::uint8_t>(bytes, bytes + static_cast<std::size_t>(len) * ColorSize),
                      covers, cover, Sampler != nullptr ? Sampler->Strategy : nullptr});
  }
};

}  // namespace KorvTest
