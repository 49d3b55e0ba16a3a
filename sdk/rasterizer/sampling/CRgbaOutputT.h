// The RGBA outputs of the image-brush sampler: a colour of four TOutElement
// (8 or 16 bits) in host order, red, green, blue and alpha, straight alpha.
// Samples gather the RGBA sums (CColorSumsT) in visit order over one of the
// twelve RGBA source layouts and finish each mean as (sum + weight / 2) /
// weight, limited above to the source maximum and truncated. Tile mode None
// divides its colour means; the tiled modes multiply by the reciprocal of the
// colour weight, formed once. Alpha always divides.
//
// The whole mean v then becomes the output element: with 8-bit output the low
// byte of v (8-bit sources) or the high byte of its low 16 bits (16-bit
// sources), not rounded; with 16-bit output the low byte repeated in both
// halves, (v & 0xFF) x 257 (8-bit sources), or the low 16 bits of v (16-bit
// sources). Tile mode None reads the source rectangle's columns X .. X + Width,
// one past its last (and rows likewise).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CColorSumsT.h"
#include "CTilePixelsT.h"
#include "ETileMode.h"
#include "RgbaSampleSources.h"
#include "SPixelFormat.h"
#include "WholeMean.h"

namespace Korv {

template <class TOutElement>
struct CRgbaOutputT {
  static_assert(std::is_same_v<TOutElement, std::uint8_t> || std::is_same_v<TOutElement, std::uint16_t>,
                "RGBA output elements are 8 or 16 bits");
  using OutElement = TOutElement;
  static constexpr unsigned ColorSize = 4 * sizeof(TOutElement);
  using Color = typename CTilePixelsT<ColorSize>::color_type;
  static constexpr std::int64_t kSourceRectEnd = 0;

  using Sources = SampleLayout::RgbaSources;

  static int SourceIndex(EColorModel model, EChannelType type, EAlphaMode alpha) {
    return SampleLayout::RgbaSourceIndex(model, type, alpha);
  }

  template <class Src, class TSum>
  using Sums = CColorSumsT<Src, TSum>;

  template <ETileMode Tile, class Src, class TSum>
  [[gnu::always_inline]] static void Finish(const Sums<Src, TSum>& sums, std::uint8_t* out) {
    constexpr bool kReciprocal = Tile != ETileMode::None;
    OutElement channels[4];
    std::uint32_t whole[4];
    if constexpr (std::is_integral_v<TSum>) {
      if (sums.template WholeMeans<kReciprocal>(whole)) {
        for (int i = 0; i < 4; ++i) channels[i] = NarrowWhole<Src>(whole[i]);
        std::memcpy(out, channels, sizeof channels);
        return;
      }
    }
    double means[4];
    sums.template Averages<kReciprocal>(means);
    for (int i = 0; i < 4; ++i) channels[i] = Narrow<Src>(means[i]);
    std::memcpy(out, channels, sizeof channels);
  }

#if defined(__SSE2__)
  // Stores the means in the 32-bit lanes of `means` (one lane per source
  // element, none negative) as one 8-bit colour: red, green, blue and alpha
  // taken from the source's elements, limited to 255 by the packing's
  // saturation; a layout without alpha takes the maximum.
  template <class Src>
  [[gnu::always_inline]] static void StoreMeans8(__m128i means, std::uint8_t* out) {
    constexpr int kAll = _MM_SHUFFLE(Src::kHasAlpha ? Src::kAlphaIndex : 3, Src::kColorIndex[2],
                                     Src::kColorIndex[1], Src::kColorIndex[0]);
    __m128i packed = _mm_shuffle_epi32(means, kAll);
    packed = _mm_packs_epi32(packed, packed);
    packed = _mm_packus_epi16(packed, packed);
    auto channels = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    if constexpr (!Src::kHasAlpha) channels = (channels & 0x00FFFFFFu) | static_cast<std::uint32_t>(Src::kMaximum) << 24;
    std::memcpy(out, &channels, sizeof channels);
  }

  // The whole sample of a plain bilinear neighbourhood (the walk's taps) at
  // once (FinishFour); false (nothing written) where it must take the sums.
  template <ETileMode Tile, class Src, class TTaps>
  [[gnu::always_inline]] static bool FinishTaps(const TTaps& taps, std::uint8_t* out) {
    const std::uint8_t* const p0 = taps.Top;
    const std::uint8_t* const p1 = taps.Bottom;
    return FinishFour<Tile, Src>(p0, p0 + taps.Step, p1, p1 + taps.Step, taps.WeightLanes(), out);
  }

  // Whether FinishLanes serves the source: one of four elements with alpha,
  // read as whole pixels of kLanePixelSize bytes.
  template <class Src>
  static constexpr bool kFinishesLanes = Src::kHasAlpha && Sums<Src, std::int64_t>::kElements == 4;
  template <class Src>
  static constexpr std::uint32_t kLanePixelSize = 4 * sizeof(typename Src::Element);

  // FinishTaps for a neighbourhood whose first pixel in memory is `left`,
  // the next pixel kLanePixelSize bytes on and the row below `below` bytes
  // on, its tap weights formed in lanes from a row and a column of
  // CBilinearLanes (the columns of the row's direction, so that they come in
  // memory order): the same weights, sums and means, so the same answer and
  // output.
  template <ETileMode Tile, class Src>
  [[gnu::always_inline]] static bool FinishLanes(const std::uint8_t* left, std::ptrdiff_t below,
                                                 const std::int16_t* rowLanes, const std::int16_t* columnLanes,
                                                 std::uint8_t* out) {
    const __m128i rows = _mm_load_si128(reinterpret_cast<const __m128i*>(rowLanes));
    const __m128i columns = _mm_load_si128(reinterpret_cast<const __m128i*>(columnLanes));
    // Each lane's products: row weight x column weight + 1 x 8192.
    const __m128i weights = _mm_srai_epi32(_mm_madd_epi16(rows, columns), 14);
    constexpr std::ptrdiff_t kPixel = kLanePixelSize<Src>;
    const std::uint8_t* const lower = left + below;
    return FinishFour<Tile, Src>(left, left + kPixel, lower, lower + kPixel, weights, out);
  }

  // The whole sample of four pixels (top left, top right, bottom left,
  // bottom right as the taps run) and their tap weights in four 32-bit lanes
  // in the same order, from 8-bit elements to 8-bit output, formed in vector
  // lanes: the same sums, and the same means as WholeMeans gives, each lane
  // taking the steps its branch takes. False (nothing written) where
  // Finish's whole path would not take it: a weight wider than 16 bits, an
  // alpha of 0, a negative sum or a weight not above 0.
  // Other element sizes take FinishWideFour.
  template <ETileMode Tile, class Src>
  [[gnu::always_inline]] static bool FinishFour(const std::uint8_t* p00, const std::uint8_t* p01,
                                                const std::uint8_t* p10, const std::uint8_t* p11, __m128i lanes,
                                                std::uint8_t* out) {
    if constexpr (sizeof(typename Src::Element) != 1 || sizeof(OutElement) != 1) {
      return FinishWideFour<Tile, Src>(p00, p01, p10, p11, lanes, out);
    } else {
      using TSums = Sums<Src, std::int64_t>;
      __m128i top, bottom, e;
      std::int32_t weight = 0;
      if (!TSums::PairWeights(lanes, top, bottom, weight)) return false;
      if (!TSums::ElementSums(p00, p01, p10, p11, top, bottom, e)) return false;
      // The lanes read: the colour elements', and the alpha element's.
      constexpr int kRead = (1 << (4 * Src::kColorIndex[0])) | (1 << (4 * Src::kColorIndex[1])) |
                            (1 << (4 * Src::kColorIndex[2])) | (Src::kHasAlpha ? 1 << (4 * Src::kAlphaIndex) : 0);
      if ((_mm_movemask_epi8(e) & (kRead << 3)) != 0 || weight <= 0) return false;
      const auto slot = static_cast<std::uint64_t>(weight - WholeMeans::kTableFirst);
      const bool tabled = slot < static_cast<std::uint64_t>(WholeMeans::kTableSize);
      if (tabled && Tile == ETileMode::None) {
        // Tile mode None divides: a weight of the table (most neighbourhoods
        // weigh about 1 << 14) takes every exact mean, the alpha's included,
        // by the table's multiplier, with no branch on the weight. The limit
        // to 255 is the packing's saturation. (The tiled modes' reciprocal
        // means keep the branch below: there it costs less than the lanes.)
        const __m128i means = TableLanes(e, weight, WholeMeans::kLaneMultipliers[slot]);
        StoreMeans8<Src>(means, out);
        return true;
      }
      if ((weight & (weight - 1)) == 0) {
        // A weight that is a power of two: every mean, the alpha's included,
        // is (sum + weight / 2) shifted down, which both finishes give
        // exactly; no sum of 8-bit elements makes one above 255, so none is
        // limited.
        const __m128i means = _mm_sra_epi32(_mm_add_epi32(e, _mm_set1_epi32(weight >> 1)),
                                            _mm_cvtsi32_si128(__builtin_ctz(static_cast<unsigned>(weight))));
        StoreMeans8<Src>(means, out);
        return true;
      }
      const double q = WeightReciprocal(weight);
      const __m128d max = _mm_set1_pd(static_cast<double>(Src::kMaximum));
      const __m128d low = _mm_cvtepi32_pd(e);
      const __m128d high = _mm_cvtepi32_pd(_mm_srli_si128(e, 8));
      __m128i means;
      if constexpr (Tile == ETileMode::None) {
        means = _mm_unpacklo_epi64(WholeLanes(low, weight, q, max), WholeLanes(high, weight, q, max));
      } else {
        means = _mm_unpacklo_epi64(ReciprocalLanes(low, weight, q, max), ReciprocalLanes(high, weight, q, max));
      }
      // The colour means (0 to 255, so NarrowWhole keeps them as they are) in
      // output order, packed to bytes; then the alpha byte.
      constexpr int kOrder = _MM_SHUFFLE(3, Src::kColorIndex[2], Src::kColorIndex[1], Src::kColorIndex[0]);
      __m128i bytes = _mm_shuffle_epi32(means, kOrder);
      bytes = _mm_packs_epi32(bytes, bytes);
      bytes = _mm_packus_epi16(bytes, bytes);
      std::uint32_t alpha8 = Src::kMaximum;
      if constexpr (Src::kHasAlpha) {
        const std::int64_t alpha = _mm_cvtsi128_si32(_mm_shuffle_epi32(e, 0x55 * Src::kAlphaIndex));
        if (alpha != static_cast<std::int64_t>(Src::kMaximum) * weight)
          alpha8 = NarrowWhole<Src>(WholeMean(alpha, weight, q * 0.5, Src::kMaximum));
      }
      const std::uint32_t channels =
          (static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes)) & 0x00FFFFFFu) | alpha8 << 24;
      std::memcpy(out, &channels, sizeof channels);
      return true;
    }
  }
#endif

#if defined(__SSE2__)
  // FinishFour for 16-bit elements or 16-bit output: each element's sum over
  // the four pixels in 32-bit lanes, from 16-bit products (weights and
  // elements below 2^16, so every sum lies below 2^32 and is exact), then the
  // means WholeMeans gives. A weight that is a power of two makes every mean,
  // the alpha's included, (sum + weight / 2) shifted down, which both finishes
  // give exactly (the reciprocal is exact, and no mean exceeds the maximum).
  // False (nothing written) where Finish's whole path would not take it: an
  // alpha of 0, or a weight outside 1 .. 65535 or with a tap below 0 (which
  // keeps every sum in 0 .. 2^32 - 1 and every estimate in 32 bits).
  template <ETileMode Tile, class Src>
  [[gnu::always_inline]] static bool FinishWideFour(const std::uint8_t* p00, const std::uint8_t* p01,
                                                    const std::uint8_t* p10, const std::uint8_t* p11, __m128i lanes,
                                                    std::uint8_t* out) {
    using Element = typename Src::Element;
    const std::uint8_t* const pixels[4] = {p00, p01, p10, p11};
    if constexpr (Src::kHasAlpha) {
      const auto alphaOf = [](const std::uint8_t* pixel) {
        Element a;
        std::memcpy(&a, pixel + sizeof(Element) * Src::kAlphaIndex, sizeof a);
        return a;
      };
      if (alphaOf(pixels[0]) == 0 || alphaOf(pixels[1]) == 0 || alphaOf(pixels[2]) == 0 || alphaOf(pixels[3]) == 0)
        return false;
    }
    // No weight below 0, so that no mean exceeds the maximum by more than a
    // half and every estimate fits 32 bits.
    if (_mm_movemask_ps(_mm_castsi128_ps(lanes)) != 0) return false;
    __m128i total = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x4E));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
    const std::int32_t weight = _mm_cvtsi128_si32(total);
    // Weights of 0 .. 65535 keep every sum of elements below 65536 under 2^32.
    if (weight <= 0 || weight > 65535) return false;
    // Each tap's weight (0 .. 65535) in the four 16-bit lanes of its pixel:
    // (w00 x 4, w01 x 4) for the top pair, (w10 x 4, w11 x 4) for the bottom.
    // A pair's weights go to 32-bit lanes 0 and 2, whose low halves (16-bit
    // lanes 0 and 4) are then spread over their halves of the register.
    const auto spread = [](__m128i pair) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, 0), 0); };
    const __m128i topWeights = spread(_mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 1, 1, 0)));
    const __m128i bottomWeights = spread(_mm_shuffle_epi32(lanes, _MM_SHUFFLE(3, 3, 3, 2)));
    const auto products = [](__m128i elements, __m128i weights) {
      const __m128i low = _mm_mullo_epi16(elements, weights);
      const __m128i high = _mm_mulhi_epu16(elements, weights);
      return _mm_add_epi32(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high));
    };
    const __m128i top = _mm_unpacklo_epi64(WideElements<Src>(pixels[0]), WideElements<Src>(pixels[1]));
    const __m128i bottom = _mm_unpacklo_epi64(WideElements<Src>(pixels[2]), WideElements<Src>(pixels[3]));
    // Element i's sum in lane i.
    const __m128i sums = _mm_add_epi32(products(top, topWeights), products(bottom, bottomWeights));
    // Element i's mean in lane i, stored in the output's order; a source
    // without alpha gives the maximum for it.
    const auto store = [&](__m128i means) {
      constexpr int kAll = _MM_SHUFFLE(Src::kHasAlpha ? Src::kAlphaIndex : 3, Src::kColorIndex[2],
                                       Src::kColorIndex[1], Src::kColorIndex[0]);
      __m128i ordered = _mm_shuffle_epi32(means, kAll);
      if constexpr (!Src::kHasAlpha) {
        const __m128i colour = _mm_set_epi32(0, -1, -1, -1);
        ordered = _mm_or_si128(_mm_and_si128(ordered, colour),
                               _mm_andnot_si128(colour, _mm_set1_epi32(static_cast<int>(Src::kMaximum))));
      }
      StoreWholeLanes<Src>(ordered, out);
    };
    if ((weight & (weight - 1)) == 0) {
      store(_mm_srl_epi32(_mm_add_epi32(sums, _mm_set1_epi32(weight >> 1)),
                          _mm_cvtsi32_si128(__builtin_ctz(static_cast<unsigned>(weight)))));
      return true;
    }
    if constexpr (Tile == ETileMode::None) {
      // Tile mode None divides: a weight of the table takes every exact mean,
      // the alpha's included, by the wide lane multiplier (each sum is at
      // most the maximum times the weight, so n = 2 sum + weight lies within
      // the multipliers' reach, and no mean exceeds the maximum).
      const auto slot = static_cast<std::uint64_t>(weight - WholeMeans::kTableFirst);
      if (slot < static_cast<std::uint64_t>(WholeMeans::kTableSize)) {
        store(WideTableLanes(sums, weight, WholeMeans::kWideLaneMultipliers[slot]));
        return true;
      }
    }
    // The sums (below 2^32) as doubles, elements 0 and 1, and 2 and 3.
    const __m128i biased = _mm_xor_si128(sums, _mm_set1_epi32(INT32_MIN));
    const __m128d bias = _mm_set1_pd(2147483648.0);
    const __m128d low = _mm_add_pd(_mm_cvtepi32_pd(biased), bias);
    const __m128d high = _mm_add_pd(_mm_cvtepi32_pd(_mm_srli_si128(biased, 8)), bias);
    // Element i's sum in the low lane.
    const auto sumOf = [&](std::uint32_t i) {
      const __m128d pair = i < 2 ? low : high;
      return (i & 1) == 0 ? pair : _mm_unpackhi_pd(pair, pair);
    };
    const double q = WeightReciprocal(weight);
    const __m128d max = _mm_set1_pd(static_cast<double>(Src::kMaximum));
    const __m128d rg = _mm_unpacklo_pd(sumOf(Src::kColorIndex[0]), sumOf(Src::kColorIndex[1]));
    const __m128d b = sumOf(Src::kColorIndex[2]);
    __m128i means;
    if constexpr (Tile == ETileMode::None) {
      means = _mm_unpacklo_epi64(WholeLanes(rg, weight, q, max), WholeLanes(b, weight, q, max));
    } else {
      means = _mm_unpacklo_epi64(ReciprocalLanes(rg, weight, q, max), ReciprocalLanes(b, weight, q, max));
    }
    std::uint32_t alpha = Src::kMaximum;
    if constexpr (Src::kHasAlpha) {
      const auto a = static_cast<std::int64_t>(_mm_cvtsd_f64(sumOf(Src::kAlphaIndex)));
      if (a != static_cast<std::int64_t>(Src::kMaximum) * weight)
        alpha = static_cast<std::uint32_t>(WholeMean(a, weight, q * 0.5, Src::kMaximum));
    }
    // The colour means in lanes 0 .. 2, the alpha in lane 3.
    means = _mm_or_si128(_mm_and_si128(means, _mm_set_epi32(0, -1, -1, -1)),
                         _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(alpha)), 12));
    StoreWholeLanes<Src>(means, out);
    return true;
  }

  // A pixel's elements, up to the last one read, in four 16-bit lanes, the
  // rest 0.
  template <class Src>
  [[gnu::always_inline]] static __m128i WideElements(const std::uint8_t* pixel) {
    using Element = typename Src::Element;
    constexpr std::uint32_t kElements = CColorSumsT<Src, std::int64_t>::kElements;
    static_assert(kElements <= 4);
    std::uint64_t v = 0;
    std::memcpy(&v, pixel, kElements * sizeof(Element));
    const __m128i packed = _mm_cvtsi64_si128(static_cast<long long>(v));
    if constexpr (sizeof(Element) == 1) {
      return _mm_unpacklo_epi8(packed, _mm_setzero_si128());
    } else {
      return packed;
    }
  }

  // Four whole means (red, green, blue, alpha, each at most the source
  // maximum) as NarrowWhole makes them, stored as the output colour.
  template <class Src>
  [[gnu::always_inline]] static void StoreWholeLanes(__m128i whole, std::uint8_t* out) {
    constexpr bool kWideSource = sizeof(typename Src::Element) == 2;
    if constexpr (sizeof(OutElement) == 1) {
      if constexpr (kWideSource) whole = _mm_srli_epi32(whole, 8);
      __m128i packed = _mm_packs_epi32(whole, whole);
      packed = _mm_packus_epi16(packed, packed);
      const auto channels = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
      std::memcpy(out, &channels, sizeof channels);
    } else {
      // (v & 0xFF) x 257 of a mean below 256 repeats it in both bytes.
      if constexpr (!kWideSource) whole = _mm_or_si128(whole, _mm_slli_epi32(whole, 8));
      // Values up to 65535 to 16 bits: shifted into the signed range, packed,
      // shifted back.
      const __m128i shift = _mm_set1_epi32(32768);
      __m128i packed = _mm_packs_epi32(_mm_sub_epi32(whole, shift), _mm_sub_epi32(whole, shift));
      packed = _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
      const auto channels = static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed));
      std::memcpy(out, &channels, sizeof channels);
    }
  }

  // WholeMean of four sums (0 .. 2^26) over a weight of the table, each
  // floor((2 sum + weight) / (2 weight)) as the high bits of its product with
  // the weight's lane multiplier; not limited.
  [[gnu::always_inline]] static __m128i TableLanes(__m128i sums, std::int32_t weight, std::uint32_t multiplier) {
    const __m128i m = _mm_set1_epi32(static_cast<int>(multiplier));
    const __m128i n = _mm_add_epi32(_mm_add_epi32(sums, sums), _mm_set1_epi32(weight));
    constexpr int kShift = WholeMeans::kLaneShift;
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, m), kShift);
    const __m128i odd = _mm_slli_epi64(_mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), m), kShift), 32);
    return _mm_or_si128(even, odd);
  }

  // WholeMean of four sums (each at most 65535 times the weight) over a
  // weight of the table, as the high bits of n = 2 sum + weight (below 2^32)
  // times the weight's wide lane multiplier; not limited.
  [[gnu::always_inline]] static __m128i WideTableLanes(__m128i sums, std::int32_t weight, std::uint32_t multiplier) {
    const __m128i m = _mm_set1_epi32(static_cast<int>(multiplier));
    const __m128i n = _mm_add_epi32(_mm_add_epi32(sums, sums), _mm_set1_epi32(weight));
    constexpr int kShift = WholeMeans::kWideLaneShift;
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, m), kShift);
    const __m128i odd = _mm_slli_epi64(_mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), m), kShift), 32);
    return _mm_or_si128(even, odd);
  }

  // WholeMeans' reciprocal means of two sums (below 2^31): the limited,
  // truncated (sum + weight / 2) x q, q the reciprocal of the weight.
  [[gnu::always_inline]] static __m128i ReciprocalLanes(__m128d sums, std::int32_t weight, double q, __m128d max) {
    const __m128d half = _mm_set1_pd(static_cast<double>(weight) * 0.5);
    // min(max, v) is v > max ? max : v.
    return _mm_cvttpd_epi32(_mm_min_pd(max, _mm_mul_pd(_mm_add_pd(sums, half), _mm_set1_pd(q))));
  }

  // WholeMean of two sums (below 2^31) in doubles, every value of which is a
  // whole number below 2^34 and so exact: the estimate of n / d, n = 2 sum +
  // weight and d = 2 weight, from n x q / 2, set exactly by its products
  // with d, then limited. The estimate never falls below 0 (n > 0).
  [[gnu::always_inline]] static __m128i WholeLanes(__m128d sums, std::int32_t weight, double q, __m128d max) {
    const __m128d w = _mm_set1_pd(static_cast<double>(weight));
    const __m128d n = _mm_add_pd(_mm_add_pd(sums, sums), w);
    const __m128d d = _mm_add_pd(w, w);
    __m128d k = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(n, _mm_set1_pd(q * 0.5))));
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d over = _mm_cmpgt_pd(_mm_mul_pd(k, d), n);
    const __m128d under = _mm_cmple_pd(_mm_mul_pd(_mm_add_pd(k, one), d), n);
    k = _mm_add_pd(_mm_sub_pd(k, _mm_and_pd(over, one)), _mm_and_pd(under, one));
    return _mm_cvttpd_epi32(_mm_min_pd(max, k));
  }
#endif

  // A mean truncated to a whole number, then the output element of it. Means
  // are never negative from the walks; only values no 64-bit integer holds
  // give 0.
  template <class Src>
  static OutElement Narrow(double v) {
    if (!(v > -9223372036854775808.0)) return 0;
    return NarrowWhole<Src>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
  }

  // The output element of a whole mean (see the top of the file).
  template <class Src>
  static OutElement NarrowWhole(std::uint64_t whole) {
    const auto low8 = static_cast<std::uint8_t>(whole);
    const auto low16 = static_cast<std::uint16_t>(whole);
    constexpr bool kWideSource = sizeof(typename Src::Element) == 2;
    if constexpr (sizeof(OutElement) == 1) {
      return kWideSource ? static_cast<OutElement>(low16 >> 8) : low8;
    } else {
      return kWideSource ? low16 : static_cast<OutElement>(low8 * 257);
    }
  }
};

}  // namespace Korv
