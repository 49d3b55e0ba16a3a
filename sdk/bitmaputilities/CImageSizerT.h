// One resampling job: a source raster mapped through an affine matrix into a
// target raster, with a bilinear or bicubic weight table or a box average, in
// integer fixed point (positions in 1/256 pixel, weights in 1/16384). Only
// 8-bit and 16-bit channels are resampled. Matrix inversion, the span
// interpolator, the weight tables and the row accessors are Anti-Grain
// Geometry's.
#pragma once

#include <agg_image_filters.h>
#include <agg_rendering_buffer.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CException.h"
#include "CTransformT.h"
#include "IBitmapConverter.h"
#include "ImageFilterTaps.h"
#include "SPixelFormat.h"

namespace Korv {

template <class TTransform = CTransformT<double>>
class CImageSizerT {
 public:
  using Interpolator = agg::span_interpolator_linear<agg::trans_affine, 8>;

  // The forward map from source pixel coordinates to target pixel coordinates.
  TTransform Matrix;
  // The format of both rasters.
  SPixelFormat PixelFormat;
  // Bytes per pixel.
  std::int32_t PixelSize = 0;
  const agg::rendering_buffer* SourceRows = nullptr;
  // When set, SourceRows holds one 8-bit index per pixel, and the pixel is
  // the 4 bytes of Palette[index] (its 256 entries): box passes of 8-bit
  // four-channel pixels only.
  const std::uint32_t* Palette = nullptr;
  // The source pixels that may be read: ClipLeft <= x < ClipRight, ClipTop <= y < ClipBottom.
  std::int32_t ClipLeft = 0;
  std::int32_t ClipRight = 0;
  std::int32_t ClipTop = 0;
  std::int32_t ClipBottom = 0;
  // The box size in source pixels, set by the box loop.
  std::int32_t FootprintWidth = 0;
  std::int32_t FootprintHeight = 0;
  agg::rendering_buffer* TargetRows = nullptr;

  // The smallest tap step of a filtered pass (a reduction of at most 16 per
  // axis) and the largest box side; beyond them the sums could overflow.
  static constexpr int kMinimumTapStep = 16;
  static constexpr int kMaximumBoxSide = 256;

  // Fills every target pixel. Throws E_PENDING without rows, E_INVALIDARG for an
  // unknown filter, a singular or non-finite matrix, a pass beyond the limits
  // above or an element size other than the type's, E_FAIL for a channel count
  // outside 1..9, E_NOTIMPL for channel types other than UInt8 and UInt16.
  void Resample(EResampleFilter filter) {
    KORV_CHECK(SourceRows != nullptr, E_PENDING);
    KORV_CHECK(TargetRows != nullptr, E_PENDING);
    KORV_CHECK(PixelFormat.ChannelCount >= 1 && PixelFormat.ChannelCount <= 9, E_FAIL);

    agg::trans_affine inverse(Matrix.m11, Matrix.m12, Matrix.m21, Matrix.m22, Matrix.dx, Matrix.dy);
    const double determinant = inverse.determinant();
    KORV_CHECK(std::isfinite(determinant) && determinant != 0.0, E_INVALIDARG);
    inverse.invert();
    KORV_CHECK(std::isfinite(inverse.sx) && std::isfinite(inverse.shy) && std::isfinite(inverse.shx) &&
                   std::isfinite(inverse.sy) && std::isfinite(inverse.tx) && std::isfinite(inverse.ty),
               E_INVALIDARG);
    Interpolator interpolator(inverse);

    // Scale of the inverse per axis; enlargements sample with the filter's own width.
    double sx = std::sqrt(inverse.sx * inverse.sx + inverse.shx * inverse.shx);
    double sy = std::sqrt(inverse.shy * inverse.shy + inverse.sy * inverse.sy);
    if (sx < 1.0) sx = 1.0;
    if (sy < 1.0) sy = 1.0;
    KORV_CHECK(sx <= 65536.0 && sy <= 65536.0, E_INVALIDARG);

    const auto filterValue = static_cast<std::uint32_t>(filter);
    KORV_CHECK(filterValue <= 2, E_INVALIDARG);
    agg::image_filter_lut weights;
    if (filter == EResampleFilter::Bilinear) BuildBilinearFilterTable(weights);
    if (filter == EResampleFilter::Bicubic) weights.calculate(agg::image_filter_bicubic(), true);

    const EChannelType type = PixelFormat.DataType;
    KORV_CHECK(type == EChannelType::UInt8 || type == EChannelType::UInt16, E_NOTIMPL);
    const std::uint64_t width = type == EChannelType::UInt8 ? 1 : 2;
    KORV_CHECK(PixelFormat.BytesPerChannel == width, E_INVALIDARG);
    KORV_CHECK(static_cast<std::uint64_t>(PixelSize) == PixelFormat.ChannelCount * width, E_INVALIDARG);

    const bool box = filter == EResampleFilter::Box;
    KORV_CHECK(Palette == nullptr || (box && type == EChannelType::UInt8 && PixelFormat.ChannelCount == 4),
               E_INVALIDARG);
    if (type == EChannelType::UInt8) {
      if (box)
        DispatchChannels<SBoxLoop<std::uint8_t>>(interpolator, weights, sx, sy);
      else
        DispatchChannels<SFilterLoop<std::uint8_t, std::int32_t>>(interpolator, weights, sx, sy);
    } else {
      if (box)
        DispatchChannels<SBoxLoop<std::uint16_t>>(interpolator, weights, sx, sy);
      else
        DispatchChannels<SFilterLoop<std::uint16_t, std::int64_t>>(interpolator, weights, sx, sy);
    }
  }

 private:
  // The integer part of v + 0.5 for a finite, non-negative v of modest size.
  static int Round(double v) { return static_cast<int>(v + 0.5); }

  template <class T>
  static T Load(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
  }

  template <class T>
  static void Store(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
  }

  template <class TLoop>
  void DispatchChannels(Interpolator& interpolator, const agg::image_filter_lut& weights, double sx, double sy) {
    switch (PixelFormat.ChannelCount) {
      case 1: TLoop::template Run<1>(*this, interpolator, weights, sx, sy); break;
      case 2: TLoop::template Run<2>(*this, interpolator, weights, sx, sy); break;
      case 3: TLoop::template Run<3>(*this, interpolator, weights, sx, sy); break;
      case 4: TLoop::template Run<4>(*this, interpolator, weights, sx, sy); break;
      default: TLoop::template Run<0>(*this, interpolator, weights, sx, sy); break;
    }
  }

  // Channels of a pixel: the constant, or the descriptor's count for 0.
  template <int kChannels>
  int Channels() const {
    return kChannels != 0 ? kChannels : static_cast<int>(PixelFormat.ChannelCount);
  }

  template <class TElement>
  void ZeroPixel(std::uint8_t* pixel) const {
    std::memset(pixel, 0, static_cast<std::size_t>(PixelSize));
  }

  // Weighted filter loop: ResampleFiltered with FilterPixel.
  template <class TElement, class TSum>
  struct SFilterLoop {
    template <int kChannels>
    static void Run(CImageSizerT& job, Interpolator& interpolator, const agg::image_filter_lut& weights, double sx,
                    double sy) {
      job.template ResampleFiltered<TElement, TSum, kChannels>(interpolator, weights, sx, sy);
    }
  };

  template <class TElement>
  struct SBoxLoop {
    template <int kChannels>
    static void Run(CImageSizerT& job, Interpolator& interpolator, const agg::image_filter_lut&, double sx,
                    double sy) {
      job.template ResampleBox<TElement, kChannels>(interpolator, sx, sy);
    }
  };

  template <class TElement, class TSum, int kChannels>
  void ResampleFiltered(Interpolator& interpolator, const agg::image_filter_lut& table, double sx, double sy) {
    const int rx = Round(sx * 256.0);
    const int ry = Round(sy * 256.0);
    const int xInv = Round(256.0 / sx);
    const int yInv = Round(256.0 / sy);
    KORV_CHECK(xInv >= kMinimumTapStep && yInv >= kMinimumTapStep, E_INVALIDARG);
    const int diameter = static_cast<int>(table.diameter());
    const int span = diameter * 256;
    const int radiusX = (diameter * rx) >> 1;
    const int radiusY = (diameter * ry) >> 1;
    const std::int16_t* weights = table.weight_array();
    // Taps per axis for each start phase (below 256): the k >= 0 with
    // phase + k x step < span, counted once per pass instead of per pixel.
    std::int32_t tapsX[256], tapsY[256];
    for (int phase = 0; phase < 256; ++phase) {
      tapsX[phase] = FilterTapCount(span, phase, xInv);
      tapsY[phase] = FilterTapCount(span, phase, yInv);
    }
    const unsigned width = TargetRows->width();
    const unsigned height = TargetRows->height();
    for (unsigned row = 0; row < height; ++row) {
      interpolator.begin(0.5, static_cast<double>(row) + 0.5, width);
      std::uint8_t* pixel = TargetRows->row_ptr(static_cast<int>(row));
      for (unsigned i = 0; i < width; ++i, pixel += PixelSize) {
        int x = 0, y = 0;
        interpolator.coordinates(&x, &y);
        FilterPixel<TElement, TSum, kChannels>(tapsX, tapsY, weights, x - radiusX + 128, y - radiusY + 128, xInv,
                                               yInv, pixel);
        ++interpolator;
      }
    }
  }

  // One target pixel: the weighted sum of the source taps inside the clip
  // divided by the total of their weights (which starts at 1).
  template <class TElement, class TSum, int kChannels>
  void FilterPixel(const std::int32_t* tapsX, const std::int32_t* tapsY, const std::int16_t* weights, int x, int y,
                   int xInv, int yInv, std::uint8_t* pixel) const {
    constexpr TSum kMax = static_cast<TSum>(sizeof(TElement) == 1 ? 255 : 65535);
    const int channels = Channels<kChannels>();
    int xHr = ((255 - (x & 255)) * xInv) >> 8;
    int yHr = ((255 - (y & 255)) * yInv) >> 8;
    // The phases lie below 256, since the steps are at most 256.
    int nx = tapsX[xHr];
    int ny = tapsY[yHr];
    int xl = x >> 8;
    int yl = y >> 8;
    if (xl < ClipLeft) {
      const std::int64_t skip = static_cast<std::int64_t>(ClipLeft) - xl;
      if (skip >= nx) return ZeroPixel<TElement>(pixel);
      nx -= static_cast<int>(skip);
      xHr += static_cast<int>(skip) * xInv;
      xl = ClipLeft;
    }
    if (static_cast<std::int64_t>(xl) + nx >= ClipRight) nx = ClipRight - xl;
    if (yl < ClipTop) {
      const std::int64_t skip = static_cast<std::int64_t>(ClipTop) - yl;
      if (skip >= ny) return ZeroPixel<TElement>(pixel);
      ny -= static_cast<int>(skip);
      yHr += static_cast<int>(skip) * yInv;
      yl = ClipTop;
    }
    if (static_cast<std::int64_t>(yl) + ny >= ClipBottom) ny = ClipBottom - yl;
    if (nx <= 0 || ny <= 0) return ZeroPixel<TElement>(pixel);

    // The column weights of this pixel, shared by all its tap rows.
    constexpr int kMaximumTaps = 4 * 256 / kMinimumTapStep + 1;
    std::int32_t columnWeights[kMaximumTaps];
    for (int i = 0; i < nx; ++i) columnWeights[i] = weights[xHr + i * xInv];

    const int step = kChannels != 0 ? kChannels * static_cast<int>(sizeof(TElement)) : PixelSize;
    const std::int64_t stride = SourceRows->stride();
    const std::uint8_t* rowStart = SourceRows->row_ptr(yl) + static_cast<std::int64_t>(xl) * step;
    TSum sums[kChannels != 0 ? kChannels : 9] = {};
    TSum total = 1;
    for (int j = 0; j < ny; ++j, rowStart += stride) {
      const int wy = weights[yHr + j * yInv];
      const std::uint8_t* source = rowStart;
      for (int i = 0; i < nx; ++i, source += step) {
        const int w = FilterTapWeight(wy, columnWeights[i]);
        for (int c = 0; c < channels; ++c)
          sums[c] += static_cast<TSum>(w) * Load<TElement>(source + c * static_cast<int>(sizeof(TElement)));
        total += w;
      }
    }
    for (int c = 0; c < channels; ++c) {
      TSum value = sums[c] / total;
      if (value < 0) value = 0;
      if (value > kMax) value = kMax;
      Store(pixel + c * static_cast<int>(sizeof(TElement)), static_cast<TElement>(value));
    }
  }

  template <class TElement, int kChannels>
  void ResampleBox(Interpolator& interpolator, double sx, double sy) {
    FootprintWidth = Round(sx);
    FootprintHeight = Round(sy);
    if (FootprintWidth < 1) FootprintWidth = 1;
    if (FootprintHeight < 1) FootprintHeight = 1;
    KORV_CHECK(FootprintWidth <= kMaximumBoxSide && FootprintHeight <= kMaximumBoxSide, E_INVALIDARG);
    if constexpr (std::is_same_v<TElement, std::uint8_t> && kChannels == 4) {
      if (Palette != nullptr) SpreadPalette();
    }
    const unsigned width = TargetRows->width();
    const unsigned height = TargetRows->height();
    for (unsigned row = 0; row < height; ++row) {
      interpolator.begin(0.0, static_cast<double>(row), width);
      std::uint8_t* pixel = TargetRows->row_ptr(static_cast<int>(row));
      for (unsigned i = 0; i < width; ++i, pixel += PixelSize) {
        int x = 0, y = 0;
        interpolator.coordinates(&x, &y);
        BoxPixel<TElement, kChannels>(x, y, pixel);
        ++interpolator;
      }
    }
  }

#if defined(__SSE2__)
  // The channel sums of a clipped box of 8-bit four-channel pixels (whole
  // sums, so the same in any order): two pixels at a time in 16-bit lanes
  // along a row (a row of at most kMaximumBoxSide pixels adds at most
  // 128 x 255 to a lane), widened into 32-bit lanes after each row.
  void BoxSumsBytes4(int x0, int y0, std::int64_t bw, std::int64_t bh, std::uint32_t sums[4]) const {
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    for (std::int64_t j = 0; j < bh; ++j) {
      const std::uint8_t* source = SourceRows->row_ptr(static_cast<int>(y0 + j)) + static_cast<std::int64_t>(x0) * 4;
      __m128i row = zero;
      std::int64_t i = 0;
      for (; i + 2 <= bw; i += 2, source += 8) {
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source));
        row = _mm_add_epi16(row, _mm_unpacklo_epi8(two, zero));
      }
      if (i < bw) {
        std::uint32_t one = 0;
        std::memcpy(&one, source, sizeof one);
        row = _mm_add_epi16(row, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(one)), zero));
      }
      total = _mm_add_epi32(total, _mm_add_epi32(_mm_unpacklo_epi16(row, zero), _mm_unpackhi_epi16(row, zero)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), total);
  }
#endif

  // The channel sums of a clipped box of indexed pixels (Palette), the same
  // whole sums BoxSumsBytes4 takes of the pixels the indexes stand for. Each
  // index adds its entry spread over the four 16-bit lanes of a word
  // (WidePalette): a row of at most kMaximumBoxSide pixels adds at most
  // 256 x 255 to a lane, so no lane carries into the next. After each row the
  // even and the odd lanes go into the 32-bit halves of two words, which a
  // box of at most 256 x 256 pixels cannot carry out of either (256 x 256 x
  // 255 < 2^32).
  void BoxSumsIndexed(int x0, int y0, std::int64_t bw, std::int64_t bh, std::uint32_t sums[4]) const {
    constexpr std::uint64_t kEvenLanes = 0x0000FFFF0000FFFFu;
    const std::uint64_t* const wide = m_widePalette;
    std::uint64_t lanes02 = 0, lanes13 = 0;
    for (std::int64_t j = 0; j < bh; ++j) {
      const std::uint8_t* source = SourceRows->row_ptr(static_cast<int>(y0 + j)) + x0;
      std::uint64_t even = 0, odd = 0;
      std::int64_t i = 0;
      for (; i + 2 <= bw; i += 2) {
        even += wide[source[i]];
        odd += wide[source[i + 1]];
      }
      if (i < bw) even += wide[source[i]];
      const std::uint64_t row = even + odd;
      lanes02 += row & kEvenLanes;
      lanes13 += (row >> 16) & kEvenLanes;
    }
    sums[0] += static_cast<std::uint32_t>(lanes02);
    sums[1] += static_cast<std::uint32_t>(lanes13);
    sums[2] += static_cast<std::uint32_t>(lanes02 >> 32);
    sums[3] += static_cast<std::uint32_t>(lanes13 >> 32);
  }

  // WidePalette: each Palette entry's four bytes (in memory order) in the
  // 16-bit lanes of a word, lowest lane first.
  void SpreadPalette() {
    for (int k = 0; k < 256; ++k) {
      std::uint8_t bytes[4];
      std::memcpy(bytes, Palette + k, sizeof bytes);
      std::uint64_t word = 0;
      for (int c = 0; c < 4; ++c) word |= static_cast<std::uint64_t>(bytes[c]) << (16 * c);
      m_widePalette[k] = word;
    }
  }

  // One target pixel: the truncated mean of the footprint's source pixels inside the clip.
  template <class TElement, int kChannels>
  void BoxPixel(int x, int y, std::uint8_t* pixel) const {
    const int channels = Channels<kChannels>();
    int x0 = x >> 8;
    int y0 = y >> 8;
    std::int64_t bw = FootprintWidth;
    std::int64_t bh = FootprintHeight;
    if (x0 < ClipLeft) {
      bw -= static_cast<std::int64_t>(ClipLeft) - x0;
      x0 = ClipLeft;
    }
    if (x0 + bw >= ClipRight) bw = static_cast<std::int64_t>(ClipRight) - x0;
    if (y0 < ClipTop) {
      bh -= static_cast<std::int64_t>(ClipTop) - y0;
      y0 = ClipTop;
    }
    if (y0 + bh >= ClipBottom) bh = static_cast<std::int64_t>(ClipBottom) - y0;
    if (bw <= 0 || bh <= 0) return ZeroPixel<TElement>(pixel);

    std::uint32_t sums[kChannels != 0 ? kChannels : 9] = {};
    if constexpr (std::is_same_v<TElement, std::uint8_t> && kChannels == 4) {
      if (Palette != nullptr) {
        BoxSumsIndexed(x0, y0, bw, bh, sums);
        const auto count = static_cast<std::uint32_t>(bw * bh);
        for (int c = 0; c < 4; ++c) Store(pixel + c, static_cast<std::uint8_t>(sums[c] / count));
        return;
      }
    }
#if defined(__SSE2__)
    if constexpr (std::is_same_v<TElement, std::uint8_t> && kChannels == 4) {
      BoxSumsBytes4(x0, y0, bw, bh, sums);
    } else
#endif
    for (std::int64_t j = 0; j < bh; ++j) {
      const std::uint8_t* source = SourceRows->row_ptr(static_cast<int>(y0 + j)) + static_cast<std::int64_t>(x0) * PixelSize;
      for (std::int64_t i = 0; i < bw; ++i, source += PixelSize)
        for (int c = 0; c < channels; ++c)
          sums[c] += Load<TElement>(source + c * static_cast<int>(sizeof(TElement)));
    }
    const auto count = static_cast<std::uint32_t>(bw * bh);
    for (int c = 0; c < channels; ++c) Store(pixel + c * static_cast<int>(sizeof(TElement)), static_cast<TElement>(sums[c] / count));
  }

  // Palette spread for BoxSumsIndexed, made by the box pass that uses it.
  std::uint64_t m_widePalette[256] = {};
};

}  // namespace Korv
