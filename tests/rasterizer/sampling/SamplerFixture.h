// A source image for the sampler tests: a test image, its rows as AGG sees
// them (optionally bottom-up through a negative stride) and tile pixels over
// them for each colour size the outputs use (PixelsFor<ColorSize>).
#pragma once

#include <agg_rendering_buffer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "CPixelAccessorT.h"
#include "CTilePixelsT.h"
#include "SamplerReference.h"
#include "TestImage.h"

namespace KorvTest {

struct SSamplerSource {
  CTestImage Image;
  agg::rendering_buffer Rows;
  Korv::CTilePixelsT<2> Pixels;
  Korv::CTilePixelsT<4> Pixels4;
  Korv::CTilePixelsT<8> Pixels8;

  // Rows `padding` bytes longer than the pixels, starting one byte into the
  // allocation (unaligned elements); bottom-up rows have a negative stride.
  SSamplerSource(const std::string& format, std::uint32_t width, std::uint32_t height, std::uint64_t padding = 0,
                 bool bottomUp = false)
      : Image(Format(format), width, height, StrideOf(Format(format), width, padding), 1) {
    const auto stride = static_cast<int>(Image.Stride());
    Rows.attach(Image.Bytes(), width, height, bottomUp ? -stride : stride);
    Pixels.SourceFormat = Image.PixelFormat();
    Pixels.SourceBuffer = &Rows;
    Pixels.SourcePixelSize = static_cast<std::uint32_t>(Image.PixelFormat().ChannelCount * Image.PixelFormat().BytesPerChannel);
    Describe(Pixels4);
    Describe(Pixels8);
  }
  SSamplerSource(const SSamplerSource&) = delete;
  SSamplerSource& operator=(const SSamplerSource&) = delete;

  // The tile pixels of an output whose colours are ColorSize bytes.
  template <unsigned ColorSize>
  Korv::CTilePixelsT<ColorSize>* PixelsFor() {
    if constexpr (ColorSize == 2) {
      return &Pixels;
    } else if constexpr (ColorSize == 4) {
      return &Pixels4;
    } else {
      return &Pixels8;
    }
  }
  template <unsigned ColorSize>
  const Korv::CTilePixelsT<ColorSize>* PixelsFor() const {
    return const_cast<SSamplerSource*>(this)->PixelsFor<ColorSize>();
  }

  template <unsigned ColorSize>
  void Describe(Korv::CTilePixelsT<ColorSize>& pixels) {
    pixels.SourceFormat = Pixels.SourceFormat;
    pixels.SourceBuffer = &Rows;
    pixels.SourcePixelSize = Pixels.SourcePixelSize;
  }

  static std::uint64_t StrideOf(const SPixelFormat& f, std::uint32_t width, std::uint64_t padding) {
    return f.ChannelCount * f.BytesPerChannel * std::max<std::uint32_t>(width, 1) + padding;
  }

  // The set-up the reference needs, with the raster filled in.
  SRefSetup Reference() const { return RasterSetup(Rows, Pixels.SourcePixelSize); }

  // Column and row of a pixel address in the raster; false when it is not one.
  bool Locate(const std::uint8_t* p, std::int64_t& c, std::int64_t& r) const {
    const std::ptrdiff_t off = p - Rows.row_ptr(0);
    const std::ptrdiff_t stride = Rows.stride();
    const std::ptrdiff_t ps = Pixels.SourcePixelSize;
    const std::ptrdiff_t rowBytes = ps * Rows.width();
    if (stride == 0) return false;
    const auto guess = static_cast<std::int64_t>(std::floor(static_cast<double>(off) / static_cast<double>(stride)));
    for (std::int64_t k = guess - 1; k <= guess + 1; ++k) {
      const std::ptrdiff_t rest = off - k * stride;
      if (rest >= 0 && rest < rowBytes && rest % ps == 0 && k >= 0 && k < static_cast<std::int64_t>(Rows.height())) {
        c = rest / ps;
        r = k;
        return true;
      }
    }
    return false;
  }
};

}  // namespace KorvTest
