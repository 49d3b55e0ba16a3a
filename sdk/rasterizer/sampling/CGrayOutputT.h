// The gray outputs of the image-brush sampler: a colour of a gray element then
// an alpha element, each a TOutElement (8 or 16 bits). Samples gather four sums
// in visit order (gray and its weight over the pixels whose alpha is not 0,
// alpha and the total weight over all counted pixels) and finish each average
// as (sum + weight / 2) / weight, clamped above at the source element maximum
// and truncated. The whole value v then becomes the output element: with
// 8-bit output the low byte of v (8-bit sources) or the high byte of its low
// 16 bits (16-bit sources); with 16-bit output the low byte repeated in both
// halves, v x 257 (8-bit sources), or the low 16 bits of v (16-bit sources).
//
// SourceRectEnd is the last readable column (row) of tile mode None relative
// to the source rectangle's x + width (y + height).
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "CBilinearLanes.h"
#include "CColorAccessorT.h"
#include "CSampleSourceT.h"
#include "CTilePixelsT.h"
#include "ETileMode.h"
#include "ImageFilterTaps.h"
#include "SPixelFormat.h"
#include "WholeMean.h"

namespace Korv {

template <class TOutElement, std::int64_t SourceRectEnd>
struct CGrayOutputT {
  static_assert(std::is_same_v<TOutElement, std::uint8_t> || std::is_same_v<TOutElement, std::uint16_t>,
                "gray output elements are 8 or 16 bits");
  using OutElement = TOutElement;
  static constexpr unsigned ColorSize = 2 * sizeof(TOutElement);
  using Color = typename CTilePixelsT<ColorSize>::color_type;
  static constexpr std::int64_t kSourceRectEnd = SourceRectEnd;

  using Sources = std::tuple<ColorA8, ColorA16, Opaque8, Opaque16, GrayA8, GrayA16>;

  // The layout (index into Sources) of a source whose model is RGB, BGR, Gray
  // or AlphaOnly and whose type is UInt8 or UInt16.
  static int SourceIndex(EColorModel model, EChannelType type, EAlphaMode alpha) {
    const int wide = type == EChannelType::UInt16 ? 1 : 0;
    if (model == EColorModel::AlphaOnly || alpha == EAlphaMode::None) return 2 + wide;
    if (model == EColorModel::Gray) return 4 + wide;
    return wide;
  }

  // TSum: double for area sums (visit order matters), std::int64_t for filter
  // sums (exact, so equal to the double sums in any order).
  template <class Src, class TSum>
  struct Sums {
    using Element = typename Src::Element;
    TSum Gray = 0;
    TSum GrayWeight = 0;
    TSum Alpha = 0;
    TSum Total = 0;
    bool EdgeExtend = false;
    // Cells of weight 0 change no sum but for the sign of a zero one, which no
    // finish tells apart: the walks may leave them out.
    static constexpr bool kIgnoresZeroWeights = true;

    // Without alpha (and with edges not extended) the gray mean is the gray
    // sum over the total weight and the alpha the maximum: the sums the
    // means come from (for the span memo's MeansClear).
    static constexpr int kPlainSums = Src::kHasAlpha ? 0 : 1;
    void PlainSums(double out[1]) const { out[0] = static_cast<double>(Gray); }

    static TSum AlphaOf(const std::uint8_t* pixel) {
      if constexpr (Src::kHasAlpha) {
        return static_cast<TSum>(CColorAccessorT<Element>::Load(pixel, Src::kAlphaIndex));
      } else {
        return static_cast<TSum>(Src::kMaximum);
      }
    }

    void Inside(const std::uint8_t* pixel, TSum w) {
      if constexpr (Src::kHasAlpha) {
        const TSum a = AlphaOf(pixel);
        if (a != 0) {
          Gray += static_cast<TSum>(CColorAccessorT<Element>::Load(pixel, Src::kColorIndex[0])) * w;
          GrayWeight += w;
        }
        Alpha += a * w;
      } else {
        // Every pixel is opaque: the gray weight is the total (see Finish),
        // and the alpha sum is never read.
        Gray += static_cast<TSum>(CColorAccessorT<Element>::Load(pixel, Src::kColorIndex[0])) * w;
      }
      Total += w;
    }

    // The nearest readable pixel of a cell outside the box: counted only when
    // edges extend, and then for the colour alone.
    bool SkipsOutside() const { return !EdgeExtend; }
    void Outside(const std::uint8_t* pixel, TSum w) {
      if (!EdgeExtend) return;
      const TSum a = AlphaOf(pixel);
      if (a > 0) {
        Gray += static_cast<TSum>(CColorAccessorT<Element>::Load(pixel, Src::kColorIndex[0])) * w;
        if constexpr (Src::kHasAlpha) GrayWeight += w;
      }
      Total += w;
    }
  };

  template <class Src, class TSum>
  [[gnu::always_inline]] static void Finish(const Sums<Src, TSum>& sums, std::uint8_t* out) {
    const TOutElement gray = NarrowAverage<Src>(sums.Gray, Src::kHasAlpha ? sums.GrayWeight : sums.Total);
    TOutElement alpha = 0;
    if constexpr (Src::kHasAlpha) {
      alpha = NarrowAverage<Src>(sums.Alpha, sums.Total);
    } else {
      // (max x total + total / 2) / total is the maximum plus a half, clamped
      // to the maximum, whatever the sign of the total.
      if (sums.Total != 0) alpha = Narrow<Src>(static_cast<double>(Src::kMaximum));
    }
    CColorAccessorT<TOutElement>::Store(out, 0, gray);
    CColorAccessorT<TOutElement>::Store(out, 1, alpha);
  }

  // The whole sample of a plain bilinear neighbourhood (the walk's taps) at
  // once: the same sums as the visits make, and the same means as Finish
  // gives, without a branch on the weight. Taken where every pixel counts for
  // the gray (no alpha of 0, so the gray weight is the total), the total
  // weight lies in the reciprocal table and every sum in 0 .. 2^32 - 1;
  // elsewhere false, nothing written.
  template <ETileMode Tile, class Src, class TTaps>
  [[gnu::always_inline]] static bool FinishTaps(const TTaps& taps, std::uint8_t* out) {
    using Element = typename Src::Element;
    using Access = CColorAccessorT<Element>;
    const std::uint8_t* const p0 = taps.Top;
    const std::uint8_t* const p1 = taps.Bottom;
    const std::ptrdiff_t step = taps.Step;
    const std::int64_t w00 = FilterTapWeight(taps.Row0, taps.Column0);
    const std::int64_t w01 = FilterTapWeight(taps.Row0, taps.Column1);
    const std::int64_t w10 = FilterTapWeight(taps.Row1, taps.Column0);
    const std::int64_t w11 = FilterTapWeight(taps.Row1, taps.Column1);
    const std::int64_t total = w00 + w01 + w10 + w11;
    const auto slot = static_cast<std::uint64_t>(total - WholeMeans::kTableFirst);
    constexpr std::uint32_t kGray = Src::kColorIndex[0];
    const auto element = [](const std::uint8_t* pixel, std::uint32_t i) {
      return static_cast<std::int64_t>(Access::Load(pixel, i));
    };
    const std::int64_t gray = element(p0, kGray) * w00 + element(p0 + step, kGray) * w01 +
                              element(p1, kGray) * w10 + element(p1 + step, kGray) * w11;
    constexpr std::int64_t kLimit = std::int64_t{1} << 32;
    if (slot >= static_cast<std::uint64_t>(WholeMeans::kTableSize) || static_cast<std::uint64_t>(gray) >= kLimit)
      return false;
    TOutElement alpha = NarrowWhole<Src>(Src::kMaximum);
    if constexpr (Src::kHasAlpha) {
      constexpr std::uint32_t kAlpha = Src::kAlphaIndex;
      const std::int64_t a00 = element(p0, kAlpha), a01 = element(p0 + step, kAlpha);
      const std::int64_t a10 = element(p1, kAlpha), a11 = element(p1 + step, kAlpha);
      if (a00 == 0 || a01 == 0 || a10 == 0 || a11 == 0) return false;
      const std::int64_t alphaSum = a00 * w00 + a01 * w01 + a10 * w10 + a11 * w11;
      if (static_cast<std::uint64_t>(alphaSum) >= kLimit) return false;
      alpha = NarrowWhole<Src>(TableMean(alphaSum, slot, total, Src::kMaximum));
    }
    CColorAccessorT<TOutElement>::Store(out, 0, NarrowWhole<Src>(TableMean(gray, slot, total, Src::kMaximum)));
    CColorAccessorT<TOutElement>::Store(out, 1, alpha);
    return true;
  }

#if defined(__SSE2__) && defined(__x86_64__)
  // Whether FinishLanes serves the source: one without alpha.
  template <class Src>
  static constexpr bool kFinishesLanes = !Src::kHasAlpha;
  template <class Src>
  static constexpr std::uint32_t kLanePixelSize = sizeof(typename Src::Element);

  // FinishTaps for a source without alpha whose pixels are one element each
  // (kLanePixelSize bytes; the same for every tile mode):
  // `left` is the neighbourhood's first pixel in memory and `below` the step
  // to the row below; the tap weights are formed in lanes from a row and a
  // column of CBilinearLanes (the columns of the row's direction), the sums
  // in lanes. The same tests, sums and means, so the same answer and output.
  template <ETileMode Tile, class Src>
  [[gnu::always_inline]] static bool FinishLanes(const std::uint8_t* left, std::ptrdiff_t below,
                                                 const std::int16_t* rowLanes, const std::int16_t* columnLanes,
                                                 std::uint8_t* out) {
    using Element = typename Src::Element;
    static_assert(!Src::kHasAlpha);
    const __m128i rows = _mm_load_si128(reinterpret_cast<const __m128i*>(rowLanes));
    const __m128i columns = _mm_load_si128(reinterpret_cast<const __m128i*>(columnLanes));
    // The four tap weights in memory order (top pair, bottom pair), each in
    // 0..16384, then as 16-bit lanes: the top pair twice, the bottom pair twice.
    const __m128i w = _mm_srai_epi32(_mm_madd_epi16(rows, columns), 14);
    const __m128i weights = _mm_shuffle_epi32(_mm_packs_epi32(w, w), _MM_SHUFFLE(1, 1, 0, 0));
    // The pixels as 16-bit lanes (top pair, 1, 1, bottom pair, 1, 1); 16-bit
    // elements less 32768, to fit signed lanes.
    __m128i pixels;
    if constexpr (sizeof(Element) == 1) {
      const auto pair = [](const std::uint8_t* p) {
        std::uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<int>(v);
      };
      __m128i pairs = _mm_insert_epi16(_mm_setzero_si128(), pair(left), 0);
      pairs = _mm_insert_epi16(pairs, pair(left + below), 2);
      pixels = _mm_or_si128(_mm_unpacklo_epi8(pairs, _mm_setzero_si128()), _mm_set_epi16(1, 1, 0, 0, 1, 1, 0, 0));
    } else {
      const auto pair = [](const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        return _mm_cvtsi32_si128(v);
      };
      pixels = _mm_xor_si128(_mm_unpacklo_epi64(pair(left), pair(left + below)),
                             _mm_set_epi16(1, 1, -32768, -32768, 1, 1, -32768, -32768));
    }
    // (gray, total) of the top row and of the bottom row, then both rows'.
    const __m128i sums = _mm_madd_epi16(pixels, weights);
    const __m128i both = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 2, 3, 2)));
    const auto lanes01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(both));
    const std::int64_t total = static_cast<std::int32_t>(lanes01 >> 32);
    // Every tap weight lies in 0 .. 16384 (the lanes' table holds no other),
    // so with a total of the table the gray sum lies in 0 .. the maximum times
    // the total, below 2^32, and no mean exceeds the maximum: the total alone
    // is tested.
    const auto slot = static_cast<std::uint64_t>(total - WholeMeans::kTableFirst);
    if (slot >= static_cast<std::uint64_t>(WholeMeans::kTableSize)) return false;
    std::uint64_t mean = 0;
    if constexpr (sizeof(Element) == 1) {
      // 2 gray + total lies below 2^28: the lane multipliers serve.
      const std::int64_t gray = static_cast<std::int32_t>(lanes01);
      const auto n = static_cast<std::uint64_t>(2 * gray + total);
      mean = (n * WholeMeans::kLaneMultipliers[slot]) >> WholeMeans::kLaneShift;
    } else {
      // The gray sum is the lane's plus 32768 x total, so n = 2 gray + total
      // is twice the lane's plus 65537 x total, formed modulo 2^32: it lies in
      // 0 .. kWideLaneLimit x total (every element at most 65535), below
      // 2^32. The wide lane multipliers give the quotient in 64 bits, and it
      // is at most 65535, the maximum.
      const std::uint32_t n =
          2u * static_cast<std::uint32_t>(lanes01) + 65537u * static_cast<std::uint32_t>(total);
      mean = (std::uint64_t{n} * WholeMeans::kWideLaneMultipliers[slot]) >> WholeMeans::kWideLaneShift;
    }
    // Gray then alpha, in one store of a word formed whole (x86-64 is
    // little-endian: the gray in its low half).
    using Word = std::conditional_t<sizeof(TOutElement) == 1, std::uint16_t, std::uint32_t>;
    constexpr int kHalf = 8 * sizeof(TOutElement);
    const auto alpha = static_cast<Word>(static_cast<Word>(NarrowWhole<Src>(Src::kMaximum)) << kHalf);
    const auto colour = static_cast<Word>(static_cast<Word>(NarrowWhole<Src>(mean)) | alpha);
    std::memcpy(out, &colour, sizeof colour);
    return true;
  }
#endif

 private:
  template <class Src, class TSum>
  static TOutElement NarrowAverage(TSum sum, TSum weight) {
    if constexpr (std::is_integral_v<TSum>) {
      // Whole sums of modest size take the same result without doubles. With
      // n = 2 sum + weight and d = 2 weight the double average is n / d
      // correctly rounded: below 2^32 every operand is an exact double, and a
      // quotient below the maximum plus one lies at least 1 / d under the next
      // whole number, further than its rounding can carry it. So the clamped,
      // truncated average is min(floor(n / d), maximum) (WholeMean).
      constexpr TSum kLimit = TSum{1} << 32;
      if (weight > 0 && sum >= 0 && sum < kLimit && weight < kLimit) {
        return NarrowWhole<Src>(WholeMean(sum, weight, Src::kMaximum));
      }
    }
    return Narrow<Src>(Average(sum, weight));
  }

  template <class TSum>
  static double Average(TSum sum, TSum weight) {
    if (weight == 0) return 0.0;
    const double w = static_cast<double>(weight);
    return (static_cast<double>(sum) + w / 2) / w;
  }

  template <class Src>
  static TOutElement Narrow(double v) {
    constexpr double kMax = static_cast<double>(Src::kMaximum);
    if (v > kMax) v = kMax;
    // No lower clamp; only values no 64-bit integer holds give 0.
    if (!(v > -9223372036854775808.0)) return 0;
    return NarrowWhole<Src>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
  }

  // The output element of a whole value (see the top of the file).
  template <class Src>
  static TOutElement NarrowWhole(std::uint64_t whole) {
    constexpr bool kWideSource = sizeof(typename Src::Element) == 2;
    if constexpr (sizeof(TOutElement) == 1) {
      return kWideSource ? static_cast<TOutElement>(static_cast<std::uint16_t>(whole) >> 8) : static_cast<TOutElement>(whole);
    } else {
      return kWideSource ? static_cast<TOutElement>(whole) : static_cast<TOutElement>(static_cast<std::uint8_t>(whole) * 257u);
    }
  }
};

}  // namespace Korv
