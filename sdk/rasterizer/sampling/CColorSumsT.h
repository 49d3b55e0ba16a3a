// The colour accumulator of the RGBA outputs of the image-brush sampler: red,
// green and blue sums with their weight over the pixels whose alpha is not 0,
// the alpha sum over all counted pixels and the total weight. TSum is double
// for area sums (visit order matters) and std::int64_t for filter sums (exact,
// so equal to the double sums in any order).
//
// Averages turns the sums into the four means, each (sum + weight / 2) /
// weight, limited above to the source maximum and 0 where the weight is 0;
// the colour means either divide or multiply by the reciprocal of their
// weight, formed once (the two can differ in the last bit). The alpha always
// divides. WholeMeans gives the same means already truncated, without
// doubles where it can, for whole sums of modest size.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ByteDoubles.h"
#include "SampleAvx2.h"
#include "CColorAccessorT.h"
#include "CTapWeightTable.h"
#include "WholeMean.h"

namespace Korv {

template <class Src, class TSum>
struct CColorSumsT {
  using Element = typename Src::Element;
  TSum Color[3] = {0, 0, 0};
  // Kept for sources with alpha only: without alpha it equals Total.
  TSum ColorWeight = 0;
  // Kept for sources with alpha only: without alpha every counted pixel has
  // the maximum.
  TSum Alpha = 0;
  TSum Total = 0;
  bool EdgeExtend = false;
  // Cells of weight 0 change no sum but for the sign of a zero one, which no
  // finish tells apart: the walks may leave them out.
  static constexpr bool kIgnoresZeroWeights = true;

  // Without alpha (and with edges not extended) every colour mean is a
  // colour sum over the total weight and the alpha the maximum: the sums
  // the outputs' means come from (for the span memo's MeansClear).
  static constexpr int kPlainSums = Src::kHasAlpha ? 0 : 3;
  void PlainSums(double out[3]) const {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<double>(Color[i]);
  }

  // The elements a pixel of the layout holds up to the last one read.
  static constexpr std::uint32_t kElements = [] {
    std::uint32_t last = Src::kHasAlpha ? Src::kAlphaIndex : 0;
    for (const std::uint32_t i : Src::kColorIndex) last = i > last ? i : last;
    return last + 1;
  }();

  [[gnu::always_inline]] void Inside(const std::uint8_t* pixel, TSum w) {
    if constexpr (Src::kHasAlpha) {
      const TSum a = Load(pixel, Src::kAlphaIndex);
      TSum wc;
      if constexpr (std::is_same_v<TSum, double> && sizeof(Element) == 1) {
        wc = WeightUnlessZero(w, pixel[Src::kAlphaIndex]);  // a is 0 just where its byte is
      } else {
        wc = a != 0 ? w : TSum{0};
      }
      AddColor(pixel, wc);
      ColorWeight += wc;
      Alpha += a * w;
    } else {
      AddColor(pixel, w);
    }
    Total += w;
  }

  // Four inside pixels at once (a bilinear neighbourhood), with the same sums
  // as four Inside calls: whole sums are exact in any order. 8-bit elements
  // whose alphas are all above 0 and weights that fit 16 bits go through one
  // multiply-add per pixel pair; anything else takes Inside four times.
  [[gnu::always_inline]] void InsideFour(const std::uint8_t* p00, const std::uint8_t* p01, const std::uint8_t* p10,
                                         const std::uint8_t* p11, TSum w00, TSum w01, TSum w10, TSum w11) {
#if defined(__SSE2__)
    if constexpr (std::is_integral_v<TSum> && sizeof(Element) == 1) {
      const auto fits32 = [](TSum w) { return w >= INT32_MIN && w <= INT32_MAX; };
      if (fits32(w00) && fits32(w01) && fits32(w10) && fits32(w11)) {
        InsideFourLanes(p00, p01, p10, p11,
                        _mm_setr_epi32(static_cast<int>(w00), static_cast<int>(w01), static_cast<int>(w10),
                                       static_cast<int>(w11)));
        return;
      }
    }
#endif
    Inside(p00, w00);
    Inside(p01, w01);
    Inside(p10, w10);
    Inside(p11, w11);
  }

#if defined(__SSE2__)
  // InsideFour with the weights as four 32-bit lanes: w00, w01, w10, w11.
  [[gnu::always_inline]] void InsideFourLanes(const std::uint8_t* p00, const std::uint8_t* p01,
                                              const std::uint8_t* p10, const std::uint8_t* p11, __m128i weights) {
    if constexpr (std::is_integral_v<TSum> && sizeof(Element) == 1) {
      __m128i top, bottom, sums;
      std::int32_t weight = 0;
      if (PairWeights(weights, top, bottom, weight) && ElementSums(p00, p01, p10, p11, top, bottom, sums)) {
        AddElementSums(sums, weight);
        return;
      }
    }
    Inside(p00, static_cast<TSum>(_mm_cvtsi128_si32(weights)));
    Inside(p01, static_cast<TSum>(_mm_cvtsi128_si32(_mm_shuffle_epi32(weights, 0x55))));
    Inside(p10, static_cast<TSum>(_mm_cvtsi128_si32(_mm_shuffle_epi32(weights, 0xAA))));
    Inside(p11, static_cast<TSum>(_mm_cvtsi128_si32(_mm_shuffle_epi32(weights, 0xFF))));
  }

  // Four 32-bit weights (w00, w01, w10, w11) as the pairs ElementSums takes,
  // (w00, w01) in every lane of `top` and (w10, w11) of `bottom`, and their
  // sum; false when one does not fit 16 bits.
  [[gnu::always_inline]] static bool PairWeights(__m128i weights, __m128i& top, __m128i& bottom,
                                                 std::int32_t& weight) {
    const __m128i narrow = _mm_packs_epi32(weights, weights);
    const __m128i widened = _mm_srai_epi32(_mm_unpacklo_epi16(narrow, narrow), 16);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(widened, weights)) != 0xFFFF) return false;
    top = _mm_shuffle_epi32(narrow, 0x00);
    bottom = _mm_shuffle_epi32(narrow, 0x55);
    __m128i sum = _mm_add_epi32(weights, _mm_shuffle_epi32(weights, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    weight = _mm_cvtsi128_si32(sum);
    return true;
  }

  // Each element's sum over four 8-bit pixels, in element order, from weights
  // paired in every 32-bit lane (low half the left pixel's, high half the
  // right's): one multiply-add on interleaved 16-bit lanes per pair (8-bit
  // values times 16-bit weights: four of them stay far inside 32 bits).
  // False when a pixel's alpha is 0, which lends no colour.
  [[gnu::always_inline]] static bool ElementSums(const std::uint8_t* p00, const std::uint8_t* p01,
                                                 const std::uint8_t* p10, const std::uint8_t* p11, __m128i topWeights,
                                                 __m128i bottomWeights, __m128i& sums) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(LoadElements(p00), LoadElements(p01)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(LoadElements(p10), LoadElements(p11)), zero);
    if constexpr (Src::kHasAlpha) {
      constexpr int kAlphaBytes = 0xF << (4 * Src::kAlphaIndex);
      const int zeros =
          _mm_movemask_epi8(_mm_cmpeq_epi16(top, zero)) | _mm_movemask_epi8(_mm_cmpeq_epi16(bottom, zero));
      if ((zeros & kAlphaBytes) != 0) return false;
    }
    sums = _mm_add_epi32(_mm_madd_epi16(top, topWeights), _mm_madd_epi16(bottom, bottomWeights));
    return true;
  }

  // Whole sums of 8-bit elements take rows of filter taps at once.
  static constexpr bool kTapRows = std::is_integral_v<TSum> && sizeof(Element) == 1;

  // The sums of the rows InsideTapRow took, in 32-bit lanes: each element's
  // sum, the weights' and (in every lane alike) the weights of the taps whose
  // pixels hold an alpha of 0, which lend no colour.
  struct STapLanes {
    __m128i Elements = _mm_setzero_si128();
    __m128i Weights = _mm_setzero_si128();
    __m128i Cleared = _mm_setzero_si128();
  };

  // The taps of a row read by stepping, into `lanes`, which AddTapLanes then
  // adds to the sums: the sums n Inside calls would give (whole sums are
  // exact in any order). n pixels (1 .. 64) from `pixel`, `step` bytes
  // apart, tap i weighing FilterTapWeight(rowWeight, column weight i);
  // `columns` holds the column weights as 32-bit lanes (the weight in the
  // low 16 bits, 1 in the high), four to a register, padded with weights of
  // 0. Every column weight and rowWeight lies in -16384 .. 16384, so each tap
  // weight fits 16 bits, and lanes that take at most 512 taps in all keep
  // their sums inside 32 bits (512 x 255 x 16384 < 2^31). Four taps go
  // through ElementSums at a time, the last two or one as a pair; where a
  // pixel among them holds an alpha of 0, its weight is cleared for its
  // elements (ClearedSums) and kept apart for the colour weight.
  [[gnu::always_inline]] void InsideTapRow(STapLanes& lanes, const std::uint8_t* pixel, std::ptrdiff_t step,
                                           const __m128i* columns, std::int32_t rowWeight, int n)
    requires(kTapRows)
  {
    // Each lane's madd is column weight x rowWeight + 1 x 8192.
    const __m128i row = _mm_set1_epi32(
        static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(rowWeight)) | (8192u << 16)));
    const auto weightsOf = [&](int q) __attribute__((always_inline)) {
      const __m128i w = _mm_srai_epi32(_mm_madd_epi16(_mm_load_si128(columns + q), row), 14);
      lanes.Weights = _mm_add_epi32(lanes.Weights, w);
      return _mm_packs_epi32(w, w);
    };
    int q = 0;
    for (; 4 * q + 4 <= n; ++q, pixel += 4 * step) {
      const __m128i weights = weightsOf(q);
      __m128i top, bottom, four;
      QuadElements(pixel, step, top, bottom);
      const __m128i topWeights = _mm_shuffle_epi32(weights, 0x00);
      const __m128i bottomWeights = _mm_shuffle_epi32(weights, 0x55);
      if (!QuadSums(top, bottom, topWeights, bottomWeights, four))
        four = _mm_add_epi32(ClearedSums(top, topWeights, lanes.Cleared), ClearedSums(bottom, bottomWeights, lanes.Cleared));
      lanes.Elements = _mm_add_epi32(lanes.Elements, four);
    }
    const int left = n - 4 * q;
    if (left == 0) return;
    const __m128i weights = weightsOf(q);
    // A pair, then a single tap (its pixel twice, the second with the
    // padding's weight of 0).
    const __m128i zero = _mm_setzero_si128();
    if (left >= 2) {
      const __m128i two = _mm_unpacklo_epi8(_mm_unpacklo_epi8(LoadElements(pixel), LoadElements(pixel + step)), zero);
      const __m128i pair = _mm_shuffle_epi32(weights, 0x00);
      lanes.Elements = _mm_add_epi32(lanes.Elements, NoZeroAlpha(two) ? _mm_madd_epi16(two, pair)
                                                                       : ClearedSums(two, pair, lanes.Cleared));
      pixel += 2 * step;
    }
    if ((left & 1) != 0) {
      const __m128i element = LoadElements(pixel);
      const __m128i one = _mm_unpacklo_epi8(_mm_unpacklo_epi8(element, element), zero);
      const __m128i pair = left == 3 ? _mm_shuffle_epi32(weights, 0x55) : _mm_shuffle_epi32(weights, 0x00);
      lanes.Elements = _mm_add_epi32(lanes.Elements, NoZeroAlpha(one) ? _mm_madd_epi16(one, pair)
                                                                       : ClearedSums(one, pair, lanes.Cleared));
    }
  }

#if KORV_SAMPLE_AVX2
  // Whether InsideTapRowsQuad takes rows whose taps lie `step` bytes apart:
  // sources without alpha whose pixels are 3 or 4 bytes, read rightwards.
  static bool TakesTapRowsQuad(std::ptrdiff_t step) {
    if constexpr (kTapRows && !Src::kHasAlpha) {
      return (step == 3 && kElements <= 3) || (step == 4 && kElements <= 4);
    } else {
      return false;
    }
  }

  // InsideTapRow for `rows` rows of n taps each (8 .. 64; row j from base +
  // rowOffsets[j], weighing rowWeights[j]), eight taps at a time in AVX2
  // lanes: the same whole sums (exact in any order), every lane keeping
  // fewer taps than InsideTapRow's. A row's last 1 - 7 taps go as the row's
  // last four or eight (TapRowsQuad), those already taken weighing 0, so
  // that no read passes the row's last pixel. For processors with AVX2 only
  // (SampleAvx2), and steps TakesTapRowsQuad takes.
  [[gnu::noinline, gnu::target("avx2")]] void InsideTapRowsQuad(STapLanes& lanes, const std::uint8_t* base,
                                                               const std::ptrdiff_t* rowOffsets,
                                                               const std::int32_t* rowWeights, std::int64_t rows,
                                                               std::ptrdiff_t step, const std::uint32_t* columns,
                                                               int n, CTapWeightTable* table = nullptr)
    requires(kTapRows && !Src::kHasAlpha)
  {
    if (step == 3) {
      TapRowsQuad<3>(lanes, base, rowOffsets, rowWeights, rows, columns, n, table);
    } else {
      TapRowsQuad<4>(lanes, base, rowOffsets, rowWeights, rows, columns, n, table);
    }
  }

  // The byte shuffle of TapRowsQuad that widens elements of the pixels at
  // bytes a0 and b0 of the lower half and a1 and b1 of the upper, paired
  // per element; 0 past the elements read.
  static constexpr std::array<char, 32> TapControl(int a0, int b0, int a1, int b1) {
    constexpr char kZero = static_cast<char>(0x80);
    std::array<char, 32> bytes{};
    for (int e = 0; e < 4; ++e) {
      const bool read = e < static_cast<int>(kElements);
      bytes[4 * e + 0] = read ? static_cast<char>(a0 + e) : kZero;
      bytes[4 * e + 1] = kZero;
      bytes[4 * e + 2] = read ? static_cast<char>(b0 + e) : kZero;
      bytes[4 * e + 3] = kZero;
      bytes[16 + 4 * e + 0] = read ? static_cast<char>(a1 + e) : kZero;
      bytes[16 + 4 * e + 1] = kZero;
      bytes[16 + 4 * e + 2] = read ? static_cast<char>(b1 + e) : kZero;
      bytes[16 + 4 * e + 3] = kZero;
    }
    return bytes;
  }

  // InsideTapRowsQuad for taps Step bytes apart. Eight pixels make one
  // register (for 3 bytes: bytes 0 - 15 below, 8 - 23 above, two loads that
  // end with the eighth pixel); one byte shuffle per half pairs pixels 0 and
  // 1 (4 and 5 above) and 2 and 3 (6 and 7) as ElementSums does, each
  // element widened to 16 bits, the unread ones 0. A remainder of 1 - 4 taps
  // goes as the row's last four, two rows to a register (the first row's
  // below, the next one's above, an odd last row beside a row of weight 0),
  // those already taken weighing 0; a remainder of 5 - 7 as the row's last
  // eight. With a table, the paired weights come from it while it is kept
  // (the caller's promise that the rows, their weights and the column lanes
  // are those it was filled with, dropping it when they change) and the
  // footprint's shape is the same; otherwise it is filled first when this
  // footprint came once already. The sums are the same (whole sums, exact in
  // any order).
  template <int Step>
  [[gnu::always_inline, gnu::target("avx2")]] void TapRowsQuad(STapLanes& lanes, const std::uint8_t* base,
                                                               const std::ptrdiff_t* rowOffsets,
                                                               const std::int32_t* rowWeights, std::int64_t rows,
                                                               const std::uint32_t* columns, int n,
                                                               CTapWeightTable* table) {
    // The halves' pixels: 0 - 3 from byte 0 below; 4 - 7 from byte 4 (3
    // bytes a pixel) or 0 (4 bytes) above.
    static constexpr std::array<char, 32> kTop = Step == 3 ? TapControl(0, 3, 4, 7) : TapControl(0, 4, 0, 4);
    static constexpr std::array<char, 32> kBottom = Step == 3 ? TapControl(6, 9, 10, 13) : TapControl(8, 12, 8, 12);
    // Four pixels a half: for 3 bytes from byte 4 of sixteen that end with
    // the fourth pixel (which keeps the read inside the row), for 4 bytes
    // from byte 0.
    static constexpr std::array<char, 32> kFourTop = Step == 3 ? TapControl(4, 7, 4, 7) : TapControl(0, 4, 0, 4);
    static constexpr std::array<char, 32> kFourBottom =
        Step == 3 ? TapControl(10, 13, 10, 13) : TapControl(8, 12, 8, 12);
    constexpr std::ptrdiff_t kFourLead = Step == 3 ? 4 : 0;
    const int eights = n / 8;
    const int left = n - 8 * eights;
    const bool fours = left <= 4;
    const __m256i topControl =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fours && left != 0 ? kFourTop.data() : kTop.data()));
    const __m256i bottomControl = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(fours && left != 0 ? kFourBottom.data() : kBottom.data()));
    const __m256i eightTop = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTop.data()));
    const __m256i eightBottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kBottom.data()));
    // The last taps' column lanes with those already taken cleared: a
    // cleared lane's madd and so its weight and every product of it are 0.
    // Four lanes in both halves for a remainder of 1 - 4, else eight.
    __m256i lastColumns;
    if (fours) {
      const __m128i kept = _mm_cmpgt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(3 - left));
      lastColumns = _mm256_broadcastsi128_si256(
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + (n - 4))), kept));
    } else {
      const __m256i kept =
          _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(7 - left));
      lastColumns = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + (n - 8))), kept);
    }
    __m256i elements = _mm256_setzero_si256();
    __m256i weights = _mm256_setzero_si256();
    const auto sum = [&](__m256i v, __m256i columnLanes, __m256i row, __m256i top, __m256i bottom)
        __attribute__((always_inline, target("avx2"))) {
      __m256i w = _mm256_srai_epi32(_mm256_madd_epi16(columnLanes, row), 14);
      weights = _mm256_add_epi32(weights, w);
      w = _mm256_packs_epi32(w, w);
      const __m256i t = _mm256_madd_epi16(_mm256_shuffle_epi8(v, top), _mm256_shuffle_epi32(w, 0x00));
      const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(v, bottom), _mm256_shuffle_epi32(w, 0x55));
      elements = _mm256_add_epi32(elements, _mm256_add_epi32(t, b));
    };
    const auto eight = [&](const std::uint8_t* pixel, __m256i columnLanes, __m256i row, __m256i top, __m256i bottom)
        __attribute__((always_inline, target("avx2"))) {
      __m256i v;
      if constexpr (Step == 3) {
        v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 8)), 1);
      } else {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixel));
      }
      sum(v, columnLanes, row, top, bottom);
    };
    // Each lane's madd is column weight x row weight + 1 x 8192.
    const auto rowLanes = [](std::int32_t rowWeight) __attribute__((always_inline, target("avx2"))) {
      return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(rowWeight)) | (8192u << 16));
    };
    const std::int64_t registers = rows * (eights + (left != 0 && !fours ? 1 : 0)) +
                                   (left != 0 && fours ? (rows + 1) / 2 : 0);
    bool tabled = false;
    if (table != nullptr && registers <= CTapWeightTable::kRegisters) {
      if (table->Kept && table->Taps == n && table->Rows == rows && table->Step == Step) {
        tabled = true;
      } else if (table->Seen) {
        FillTapTable(*table, rowOffsets, rowWeights, rows, Step, columns, n, lastColumns, rowLanes);
        table->Kept = true;
        tabled = true;
      } else {
        table->Seen = true;
      }
    }
    if (tabled) {
      const auto* pairs = reinterpret_cast<const __m256i*>(table->Pairs);
      // Sixteen bytes from `low` and `high` as the halves of a register,
      // taken with the next paired weights.
      const auto take = [&](const std::uint8_t* low, const std::uint8_t* high, __m256i top, __m256i bottom)
          __attribute__((always_inline, target("avx2"))) {
        const __m256i v =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
        const __m256i t = _mm256_madd_epi16(_mm256_shuffle_epi8(v, top), _mm256_load_si256(pairs));
        const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(v, bottom), _mm256_load_si256(pairs + 1));
        elements = _mm256_add_epi32(elements, _mm256_add_epi32(t, b));
        pairs += 2;
      };
      // An eight's halves: bytes 0 - 15 and 8 - 23 (3 bytes a pixel) or
      // 16 - 31; the eights take the eights' shuffles (a last eight's are
      // the same), the rest the four taps' of two rows.
      constexpr std::ptrdiff_t kHigh = Step == 3 ? 8 : 16;
      const int eightCount = table->Eights;
      const int registerCount = table->Registers;
      for (int k = 0; k < eightCount; ++k) {
        const std::uint8_t* const pixel = base + table->Low[k];
        take(pixel, pixel + kHigh, eightTop, eightBottom);
      }
      for (int k = eightCount; k < registerCount; ++k)
        take(base + table->Low[k], base + table->High[k], topControl, bottomControl);
      lanes.Elements = _mm_add_epi32(lanes.Elements, _mm_add_epi32(_mm256_castsi256_si128(elements),
                                                                   _mm256_extracti128_si256(elements, 1)));
      lanes.Weights =
          _mm_add_epi32(lanes.Weights, _mm_load_si128(reinterpret_cast<const __m128i*>(table->WeightLanes)));
      return;
    }
    for (std::int64_t j = 0; j < rows; ++j) {
      const __m256i row = _mm256_set1_epi32(rowLanes(rowWeights[j]));
      const std::uint8_t* const first = base + rowOffsets[j];
      for (int q = 0; q < eights; ++q)
        eight(first + 8 * q * Step, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + 8 * q)), row,
              eightTop, eightBottom);
      if (left != 0 && !fours) eight(first + (n - 8) * Step, lastColumns, row, topControl, bottomControl);
    }
    if (left != 0 && fours) {
      const std::ptrdiff_t last = (n - 4) * Step - kFourLead;
      for (std::int64_t j = 0; j < rows; j += 2) {
        // An odd last row beside itself weighing 0 (each lane's madd then
        // 8192, which the shift takes to 0).
        const bool pair = j + 1 < rows;
        const std::uint8_t* const low = base + rowOffsets[j] + last;
        const std::uint8_t* const high = pair ? base + rowOffsets[j + 1] + last : low;
        const __m256i v =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
        const __m256i row = _mm256_inserti128_si256(_mm256_set1_epi32(rowLanes(rowWeights[j])),
                                                    _mm_set1_epi32(pair ? rowLanes(rowWeights[j + 1]) : rowLanes(0)), 1);
        sum(v, lastColumns, row, topControl, bottomControl);
      }
    }
    lanes.Elements = _mm_add_epi32(lanes.Elements, _mm_add_epi32(_mm256_castsi256_si128(elements),
                                                                 _mm256_extracti128_si256(elements, 1)));
    lanes.Weights = _mm_add_epi32(lanes.Weights, _mm_add_epi32(_mm256_castsi256_si128(weights),
                                                               _mm256_extracti128_si256(weights, 1)));
  }

  // TapRowsQuad's paired weights, register by register in the order it
  // reads them, their lanes summed and where each register's pixels lie,
  // into `table`.
  template <class TRowLanes>
  [[gnu::always_inline, gnu::target("avx2")]] static void FillTapTable(CTapWeightTable& table,
                                                                      const std::ptrdiff_t* rowOffsets,
                                                                      const std::int32_t* rowWeights,
                                                                      std::int64_t rows, std::ptrdiff_t step,
                                                                      const std::uint32_t* columns, int n,
                                                                      __m256i lastColumns, const TRowLanes& rowLanes) {
    const int eights = n / 8;
    const int left = n - 8 * eights;
    const bool fours = left <= 4;
    // For 3 bytes a pixel, four taps are read from 4 bytes before them.
    const std::ptrdiff_t fourLead = step == 3 ? 4 : 0;
    auto* pairs = reinterpret_cast<__m256i*>(table.Pairs);
    int k = 0;
    __m256i weights = _mm256_setzero_si256();
    const auto keep = [&](__m256i columnLanes, __m256i row, std::ptrdiff_t low, std::ptrdiff_t high)
        __attribute__((always_inline, target("avx2"))) {
      __m256i w = _mm256_srai_epi32(_mm256_madd_epi16(columnLanes, row), 14);
      weights = _mm256_add_epi32(weights, w);
      w = _mm256_packs_epi32(w, w);
      _mm256_store_si256(pairs, _mm256_shuffle_epi32(w, 0x00));
      _mm256_store_si256(pairs + 1, _mm256_shuffle_epi32(w, 0x55));
      pairs += 2;
      table.Low[k] = low;
      table.High[k] = high;
      ++k;
    };
    for (std::int64_t j = 0; j < rows; ++j) {
      const __m256i row = _mm256_set1_epi32(rowLanes(rowWeights[j]));
      for (int q = 0; q < eights; ++q)
        keep(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + 8 * q)), row,
             rowOffsets[j] + 8 * q * step, 0);
      if (left != 0 && !fours) keep(lastColumns, row, rowOffsets[j] + (n - 8) * step, 0);
    }
    table.Eights = k;
    if (left != 0 && fours) {
      const std::ptrdiff_t last = (n - 4) * step - fourLead;
      for (std::int64_t j = 0; j < rows; j += 2) {
        // An odd last row beside itself weighing 0 (each lane's madd then
        // 8192, which the shift takes to 0).
        const bool pair = j + 1 < rows;
        const int high = pair ? rowLanes(rowWeights[j + 1]) : rowLanes(0);
        keep(lastColumns, _mm256_inserti128_si256(_mm256_set1_epi32(rowLanes(rowWeights[j])), _mm_set1_epi32(high), 1),
             rowOffsets[j] + last, (pair ? rowOffsets[j + 1] : rowOffsets[j]) + last);
      }
    }
    table.Registers = k;
    table.Taps = n;
    table.Rows = rows;
    table.Step = step;
    _mm_store_si128(reinterpret_cast<__m128i*>(table.WeightLanes),
                    _mm_add_epi32(_mm256_castsi256_si128(weights), _mm256_extracti128_si256(weights, 1)));
  }
#endif

  // Adds the sums of the rows InsideTapRow took into `lanes`.
  [[gnu::always_inline]] void AddTapLanes(const STapLanes& lanes)
    requires(kTapRows)
  {
    __m128i w = _mm_add_epi32(lanes.Weights, _mm_shuffle_epi32(lanes.Weights, 0x4E));
    w = _mm_add_epi32(w, _mm_shuffle_epi32(w, 0xB1));
    AddElementSums(lanes.Elements, static_cast<TSum>(_mm_cvtsi128_si32(w)));
    if constexpr (Src::kHasAlpha) ColorWeight -= static_cast<TSum>(_mm_cvtsi128_si32(lanes.Cleared));
  }
#endif

#if defined(__SSE2__)
  // The double sums of two samples that visit the same source pixels, each
  // with its own weights: every sum of the pair in two lanes (the first
  // sample's low), each lane taking the steps Inside takes in the same order.
  struct STwo {
    __m128d Color[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    __m128d ColorWeight = _mm_setzero_pd();
    __m128d Alpha = _mm_setzero_pd();
    __m128d Total = _mm_setzero_pd();

    // Inside for both samples, weights w (low lane the first's).
    [[gnu::always_inline]] void Inside(const std::uint8_t* pixel, __m128d w)
      requires std::is_same_v<TSum, double>
    {
      const auto both = [pixel](std::uint32_t index) { return _mm_set1_pd(Load(pixel, index)); };
      __m128d wc = w;
      if constexpr (Src::kHasAlpha) {
        const double a = Load(pixel, Src::kAlphaIndex);
        if (!(a != 0)) wc = _mm_setzero_pd();
        ColorWeight = _mm_add_pd(ColorWeight, wc);
        Alpha = _mm_add_pd(Alpha, _mm_mul_pd(_mm_set1_pd(a), w));
      }
      Color[0] = _mm_add_pd(Color[0], _mm_mul_pd(both(Src::kColorIndex[0]), wc));
      Color[1] = _mm_add_pd(Color[1], _mm_mul_pd(both(Src::kColorIndex[1]), wc));
      Color[2] = _mm_add_pd(Color[2], _mm_mul_pd(both(Src::kColorIndex[2]), wc));
      Total = _mm_add_pd(Total, w);
    }

    // The sums of one of the two samples (0: the first), as Inside would
    // have left them.
    [[gnu::always_inline]] void Lane(int lane, CColorSumsT& sums) const {
      const auto of = [lane](__m128d v) { return lane == 0 ? _mm_cvtsd_f64(v) : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); };
      for (int i = 0; i < 3; ++i) sums.Color[i] = of(Color[i]);
      if constexpr (Src::kHasAlpha) {
        sums.ColorWeight = of(ColorWeight);
        sums.Alpha = of(Alpha);
      }
      sums.Total = of(Total);
    }
  };
#endif

#if defined(__SSE2__)
  // The double sums of one sample of four distinct 8-bit elements with
  // alpha, by the byte each comes from, two bytes to a register, and the
  // colour weight beside the total, taken from `sums` and put back by Store:
  // each lane takes the very steps Inside takes for its sum, in the same
  // order (colour elements times the colour weight, the alpha times the
  // weight, the weights added).
  struct SLanes {
    static constexpr bool kTaken = std::is_same_v<TSum, double> && sizeof(Element) == 1 && Src::kHasAlpha &&
                                   kElements == 4 && Src::kColorIndex[0] != Src::kColorIndex[1] &&
                                   Src::kColorIndex[0] != Src::kColorIndex[2] &&
                                   Src::kColorIndex[1] != Src::kColorIndex[2];
    __m128d Low;   // the sums of bytes 0 and 1
    __m128d High;  // of bytes 2 and 3
    __m128d Weights;  // the colour weight's, low, and the total's

    explicit SLanes(const CColorSumsT& sums) {
      double bytes[4];
      sums.ByByte(bytes);
      Low = _mm_set_pd(bytes[1], bytes[0]);
      High = _mm_set_pd(bytes[3], bytes[2]);
      Weights = _mm_set_pd(sums.Total, sums.ColorWeight);
    }
    void Store(CColorSumsT& sums) const {
      double bytes[4];
      _mm_storeu_pd(bytes, Low);
      _mm_storeu_pd(bytes + 2, High);
      for (int i = 0; i < 3; ++i) sums.Color[i] = bytes[Src::kColorIndex[i]];
      sums.Alpha = bytes[Src::kAlphaIndex];
      sums.ColorWeight = _mm_cvtsd_f64(Weights);
      sums.Total = _mm_cvtsd_f64(_mm_unpackhi_pd(Weights, Weights));
    }

    // Inside with the weight w in both lanes of `both`. A pixel whose alpha
    // is not 0 has the colour weight w in every lane, so it takes w as it is;
    // one of alpha 0 has the colour weight +0 (what the mask of its alpha
    // leaves of w) in the colour lanes and w in the alpha's and the total's.
    [[gnu::always_inline]] void Inside(const std::uint8_t* pixel, __m128d both) {
      std::uint32_t v;
      std::memcpy(&v, pixel, 4);
      const __m128i zero = _mm_setzero_si128();
      const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), zero), zero);
      const __m128d low = _mm_cvtepi32_pd(words);
      const __m128d high = _mm_cvtepi32_pd(_mm_shuffle_epi32(words, 0xEE));
      if (pixel[Src::kAlphaIndex] != 0) {
        Low = _mm_add_pd(Low, _mm_mul_pd(low, both));
        High = _mm_add_pd(High, _mm_mul_pd(high, both));
        Weights = _mm_add_pd(Weights, both);
        return;
      }
      const __m128d wc = _mm_setzero_pd();
      const __m128d alphaLow = (Src::kAlphaIndex & 1) != 0 ? _mm_move_sd(both, wc) : _mm_move_sd(wc, both);
      if constexpr (Src::kAlphaIndex < 2) {
        Low = _mm_add_pd(Low, _mm_mul_pd(low, alphaLow));
        High = _mm_add_pd(High, _mm_mul_pd(high, wc));
      } else {
        Low = _mm_add_pd(Low, _mm_mul_pd(low, wc));
        High = _mm_add_pd(High, _mm_mul_pd(high, alphaLow));
      }
      Weights = _mm_add_pd(Weights, _mm_move_sd(both, wc));
    }
  };
#endif

#if KORV_SAMPLE_AVX2
  // SLanes with all four byte sums in one register (AVX2, for the walks'
  // SampleAvx2 path): each lane takes the very steps SLanes (and so Inside)
  // takes for its sum, in the same order, without fused multiply-adds.
  struct SQuad {
    static constexpr bool kTaken = SLanes::kTaken;
    __m256d Bytes;    // the sums of bytes 0 .. 3
    __m128d Weights;  // the colour weight's, low, and the total's

    [[gnu::always_inline, gnu::target("avx2")]] explicit SQuad(const CColorSumsT& sums) {
      double bytes[4];
      sums.ByByte(bytes);
      Bytes = _mm256_loadu_pd(bytes);
      Weights = _mm_set_pd(sums.Total, sums.ColorWeight);
    }
    [[gnu::always_inline, gnu::target("avx2")]] void Store(CColorSumsT& sums) const {
      double bytes[4];
      _mm256_storeu_pd(bytes, Bytes);
      for (int i = 0; i < 3; ++i) sums.Color[i] = bytes[Src::kColorIndex[i]];
      sums.Alpha = bytes[Src::kAlphaIndex];
      sums.ColorWeight = _mm_cvtsd_f64(Weights);
      sums.Total = _mm_cvtsd_f64(_mm_unpackhi_pd(Weights, Weights));
    }

    // SLanes::Inside with the weight w in every lane of `all`: a pixel of
    // alpha 0 has the colour weight +0 in the colour lanes and w in the
    // alpha's and the total's.
    template <bool Whole = false>
    [[gnu::always_inline, gnu::target("avx2")]] void Inside(const std::uint8_t* pixel, __m256d all) {
      std::uint32_t v;
      std::memcpy(&v, pixel, 4);
      const __m256d bytes = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(v))));
      const __m128d both = _mm256_castpd256_pd128(all);
      if (pixel[Src::kAlphaIndex] != 0) {
        Bytes = _mm256_add_pd(Bytes, Times<Whole>(bytes, all));
        Weights = _mm_add_pd(Weights, both);
        return;
      }
      const __m256d alphaOnly = _mm256_blend_pd(_mm256_setzero_pd(), all, 1 << Src::kAlphaIndex);
      Bytes = _mm256_add_pd(Bytes, _mm256_mul_pd(bytes, alphaOnly));
      Weights = _mm_add_pd(Weights, _mm_move_sd(both, _mm_setzero_pd()));
    }

    // Inside for four pixels side by side from `pixel` (four bytes each),
    // all of weight w (in every lane of `all`). Four pixels whose
    // alphas are all above 0 take the steps of four Inside calls without
    // their tests; four of alpha 0 add a product of +0 to every byte sum,
    // which leaves it as it is (no byte sum is -0: each starts at +0 and
    // adds products of bytes and weights, none negative), so only their
    // weights are added.
    template <bool Whole = false>
    [[gnu::always_inline, gnu::target("avx2")]] void InsideFour(const std::uint8_t* pixel, __m256d all) {
      constexpr int kAlphaBits = 0x1111 << Src::kAlphaIndex;
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
      const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(four, _mm_setzero_si128())) & kAlphaBits;
      const __m128d both = _mm256_castpd256_pd128(all);
      if (zeros == 0) {
        const __m256i first = _mm256_cvtepu8_epi32(four);
        const __m256i second = _mm256_cvtepu8_epi32(_mm_srli_si128(four, 8));
        Bytes = _mm256_add_pd(Bytes, Times<Whole>(_mm256_cvtepi32_pd(_mm256_castsi256_si128(first)), all));
        Weights = _mm_add_pd(Weights, both);
        Bytes = _mm256_add_pd(Bytes, Times<Whole>(_mm256_cvtepi32_pd(_mm256_extracti128_si256(first, 1)), all));
        Weights = _mm_add_pd(Weights, both);
        Bytes = _mm256_add_pd(Bytes, Times<Whole>(_mm256_cvtepi32_pd(_mm256_castsi256_si128(second)), all));
        Weights = _mm_add_pd(Weights, both);
        Bytes = _mm256_add_pd(Bytes, Times<Whole>(_mm256_cvtepi32_pd(_mm256_extracti128_si256(second, 1)), all));
        Weights = _mm_add_pd(Weights, both);
      } else if (zeros == kAlphaBits) {
        const __m128d total = _mm_move_sd(both, _mm_setzero_pd());
        Weights = _mm_add_pd(Weights, total);
        Weights = _mm_add_pd(Weights, total);
        Weights = _mm_add_pd(Weights, total);
        Weights = _mm_add_pd(Weights, total);
      } else {
        Inside(pixel, all);
        Inside(pixel + 4, all);
        Inside(pixel + 8, all);
        Inside(pixel + 12, all);
      }
    }

    // InsideFour for two pixels.
    template <bool Whole = false>
    [[gnu::always_inline, gnu::target("avx2")]] void InsideTwo(const std::uint8_t* pixel, __m256d all) {
      constexpr int kAlphaBits = 0x11 << Src::kAlphaIndex;
      const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel));
      const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(two, _mm_setzero_si128())) & kAlphaBits;
      const __m128d both = _mm256_castpd256_pd128(all);
      if (zeros == 0) {
        const __m256i elements = _mm256_cvtepu8_epi32(two);
        Bytes = _mm256_add_pd(Bytes, Times<Whole>(_mm256_cvtepi32_pd(_mm256_castsi256_si128(elements)), all));
        Weights = _mm_add_pd(Weights, both);
        Bytes = _mm256_add_pd(Bytes, Times<Whole>(_mm256_cvtepi32_pd(_mm256_extracti128_si256(elements, 1)), all));
        Weights = _mm_add_pd(Weights, both);
      } else if (zeros == kAlphaBits) {
        const __m128d total = _mm_move_sd(both, _mm_setzero_pd());
        Weights = _mm_add_pd(Weights, total);
        Weights = _mm_add_pd(Weights, total);
      } else {
        Inside(pixel, all);
        Inside(pixel + 4, all);
      }
    }

    // A product of the lanes and the weight in every lane of `all`; when
    // Whole, that weight is 1 and the product the lanes themselves (every
    // value times 1 is itself).
    template <bool Whole>
    [[gnu::always_inline, gnu::target("avx2")]] static __m256d Times(__m256d lanes, __m256d all) {
      if constexpr (Whole) {
        return lanes;
      } else {
        return _mm256_mul_pd(lanes, all);
      }
    }
  };
#endif

  // The nearest readable pixel of a cell outside the box: counted only when
  // edges extend, and then for its colour and the total weight, never for the
  // alpha sum, so the result fades with the edge colour.
  bool SkipsOutside() const { return !EdgeExtend; }
  void Outside(const std::uint8_t* pixel, TSum w) {
    if (!EdgeExtend) return;
    if constexpr (Src::kHasAlpha) {
      const TSum wc = Load(pixel, Src::kAlphaIndex) != 0 ? w : TSum{0};
      AddColor(pixel, wc);
      ColorWeight += wc;
      Total += w;
    } else {
      // An opaque edge pixel always lends its colour (the colour weight stays
      // the total); its weight is kept apart for the alpha.
      AddColor(pixel, w);
      m_extended += w;
      Total += w;
    }
  }

  // Red, green, blue and alpha means as doubles (not yet truncated).
  template <bool Reciprocal>
  void Averages(double out[4]) const {
    constexpr double kMax = static_cast<double>(Src::kMaximum);
    const double total = static_cast<double>(Total);
    const double cw = static_cast<double>(Src::kHasAlpha ? ColorWeight : Total);
    if (cw != 0) {
      const double half = cw * 0.5;
      if constexpr (Reciprocal) {
        const double q = 1.0 / cw;
        for (int i = 0; i < 3; ++i) out[i] = Limit((static_cast<double>(Color[i]) + half) * q, kMax);
      } else {
        for (int i = 0; i < 3; ++i) out[i] = Limit((static_cast<double>(Color[i]) + half) / cw, kMax);
      }
    } else {
      out[0] = out[1] = out[2] = 0;
    }
    if (total == 0) {
      out[3] = 0;
    } else if constexpr (Src::kHasAlpha) {
      // An alpha sum of the maximum times the total weight averages to the
      // maximum plus a half, which the limit takes to the maximum.
      out[3] = static_cast<double>(Alpha) == kMax * total
                   ? kMax
                   : Limit((static_cast<double>(Alpha) + total * 0.5) / total, kMax);
    } else {
      // Every inside pixel adds the maximum; edge pixels lent from outside
      // add nothing.
      const double alpha = kMax * static_cast<double>(Total - m_extended);
      out[3] = m_extended == 0 ? kMax : Limit((alpha + total * 0.5) / total, kMax);
    }
  }

  // The means of whole sums of modest size (filter sums), already truncated
  // as the outputs truncate Averages' doubles. False (nothing written) when
  // the sums do not fit. With n = 2 sum + weight and d = 2 weight, the double
  // quotient (sum + weight / 2) / weight is n / d correctly rounded, and below
  // the maximum plus one it stays under the next whole number (which lies at
  // least 1 / d away, d < 2^33, while its rounding moves it at most 2^-37),
  // so its truncation is floor(n / d) (WholeMean). The reciprocal means are
  // the double products themselves, with the reciprocal 1 / weight as
  // divided, limited and truncated.
  template <bool Reciprocal>
  [[gnu::always_inline]] bool WholeMeans(std::uint32_t out[4]) const {
    static_assert(std::is_integral_v<TSum>);
    const TSum cw = Src::kHasAlpha ? ColorWeight : Total;
    // Every value in 0 .. 2^32 - 1 (negative ones set high bits too), and
    // both weights above 0.
    auto high = static_cast<std::uint64_t>(Color[0]) | static_cast<std::uint64_t>(Color[1]) |
                static_cast<std::uint64_t>(Color[2]) | static_cast<std::uint64_t>(cw) |
                static_cast<std::uint64_t>(Total);
    if constexpr (Src::kHasAlpha) {
      high |= static_cast<std::uint64_t>(Alpha);
    } else {
      if (m_extended != 0) return false;
    }
    if ((high >> 32) != 0 || cw <= 0 || Total <= 0) return false;
    constexpr double kMax = static_cast<double>(Src::kMaximum);
    const double q = WeightReciprocal(cw);
    if constexpr (Reciprocal) {
      const double half = static_cast<double>(cw) * 0.5;
      for (int i = 0; i < 3; ++i) {
        // At most the maximum and never negative: the truncation fits 32 bits.
        out[i] = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(Limit((static_cast<double>(Color[i]) + half) * q, kMax)));
      }
    } else {
      for (int i = 0; i < 3; ++i) out[i] = Whole(Color[i], cw, q * 0.5);
    }
    if constexpr (Src::kHasAlpha) {
      out[3] = Alpha == static_cast<TSum>(Src::kMaximum) * Total
                   ? Src::kMaximum
                   : Whole(Alpha, Total, Total == cw ? q * 0.5 : WeightReciprocal(Total) * 0.5);
    } else {
      out[3] = Src::kMaximum;
    }
    return true;
  }

 private:
  static std::uint32_t Whole(TSum sum, TSum weight, double halfQ) {
    return static_cast<std::uint32_t>(WholeMean(sum, weight, halfQ, Src::kMaximum));
  }

  TSum m_extended = 0;

#if defined(__SSE2__)

  // A pixel's elements in the low bytes, the rest 0.
  [[gnu::always_inline]] static __m128i LoadElements(const std::uint8_t* pixel) {
    static_assert(kElements <= 4);
    std::uint32_t v = 0;
    if constexpr (kElements == 3) {
      // Two bytes and one, put together in a register.
      std::uint16_t low = 0;
      std::memcpy(&low, pixel, 2);
      v = low | static_cast<std::uint32_t>(pixel[2]) << 16;
    } else {
      std::memcpy(&v, pixel, kElements);
    }
    return _mm_cvtsi32_si128(static_cast<int>(v));
  }

  // Four pixels p, p + step, p + 2 step and p + 3 step as ElementSums pairs
  // them: the elements of the first two interleaved and widened to 16 bits
  // in `top`, of the last two in `bottom`. Three-byte pixels one pixel apart
  // are twelve bytes in a row, loaded as eight and four and cut apart (the
  // lanes past the third element then hold other bytes, which no sum reads).
  [[gnu::always_inline]] static void QuadElements(const std::uint8_t* p, std::ptrdiff_t step, __m128i& top,
                                                  __m128i& bottom) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (kElements == 3) {
      if (step == 3 || step == -3) {
        const std::uint8_t* low = step > 0 ? p : p - 9;
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(low));
        std::uint32_t last = 0;
        std::memcpy(&last, low + 8, 4);
        const __m128i y = _mm_cvtsi32_si128(static_cast<int>(last));
        const __m128i q0 = x;
        const __m128i q1 = _mm_srli_epi64(x, 24);
        const __m128i q2 = _mm_or_si128(_mm_srli_epi64(x, 48), _mm_slli_epi64(y, 16));
        const __m128i q3 = _mm_srli_epi32(y, 8);
        if (step > 0) {
          top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(q0, q1), zero);
          bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(q2, q3), zero);
        } else {
          top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(q3, q2), zero);
          bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(q1, q0), zero);
        }
        return;
      }
    }
    top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(LoadElements(p), LoadElements(p + step)), zero);
    bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(LoadElements(p + 2 * step), LoadElements(p + 3 * step)), zero);
  }

  // Whether no pixel of interleaved 16-bit elements (as ElementSums makes
  // them) holds an alpha of 0.
  [[gnu::always_inline]] static bool NoZeroAlpha(__m128i elements) {
    if constexpr (Src::kHasAlpha) {
      constexpr int kAlphaBytes = 0xF << (4 * Src::kAlphaIndex);
      return (_mm_movemask_epi8(_mm_cmpeq_epi16(elements, _mm_setzero_si128())) & kAlphaBytes) == 0;
    } else {
      return true;
    }
  }

  // ElementSums from QuadElements' halves.
  [[gnu::always_inline]] static bool QuadSums(__m128i top, __m128i bottom, __m128i topWeights,
                                              __m128i bottomWeights, __m128i& sums) {
    if (!NoZeroAlpha(_mm_min_epi16(top, bottom))) return false;
    sums = _mm_add_epi32(_mm_madd_epi16(top, topWeights), _mm_madd_epi16(bottom, bottomWeights));
    return true;
  }

  // The element sums madd gives for interleaved 16-bit elements (as
  // ElementSums makes them) and weights paired alike in every 32-bit lane,
  // with the weights of pixels whose alpha is 0 cleared: such a pixel adds
  // nothing to any element (its alpha is 0, and it lends no colour). Their
  // weights are added to every lane of `cleared`.
  [[gnu::always_inline]] static __m128i ClearedSums(__m128i elements, __m128i weights, __m128i& cleared) {
    if constexpr (Src::kHasAlpha) {
      constexpr int kAlphaPair = static_cast<int>(Src::kAlphaIndex) * 0x55;
      const __m128i zeroAlpha = _mm_shuffle_epi32(_mm_cmpeq_epi16(elements, _mm_setzero_si128()), kAlphaPair);
      cleared = _mm_add_epi32(cleared, _mm_madd_epi16(_mm_and_si128(zeroAlpha, weights), _mm_set1_epi16(1)));
      return _mm_madd_epi16(elements, _mm_andnot_si128(zeroAlpha, weights));
    } else {
      return _mm_madd_epi16(elements, weights);
    }
  }

  // Adds ElementSums' sums, of pixels whose weights sum to `weight`.
  [[gnu::always_inline]] void AddElementSums(__m128i sums, TSum weight) {
    alignas(16) std::int32_t e[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(e), sums);
    Color[0] += e[Src::kColorIndex[0]];
    Color[1] += e[Src::kColorIndex[1]];
    Color[2] += e[Src::kColorIndex[2]];
    if constexpr (Src::kHasAlpha) {
      ColorWeight += weight;
      Alpha += e[Src::kAlphaIndex];
    }
    Total += weight;
  }
#endif

  [[gnu::always_inline]] static TSum Load(const std::uint8_t* pixel, std::uint32_t index) {
    return ElementAs<TSum, Element>(pixel, index);
  }
  [[gnu::always_inline]] void AddColor(const std::uint8_t* pixel, TSum w) {
    Color[0] += Load(pixel, Src::kColorIndex[0]) * w;
    Color[1] += Load(pixel, Src::kColorIndex[1]) * w;
    Color[2] += Load(pixel, Src::kColorIndex[2]) * w;
  }
  static double Limit(double v, double max) { return v > max ? max : v; }
  // The colour and alpha sums by the byte each comes from (SLanes).
  void ByByte(double bytes[4]) const {
    for (int i = 0; i < 3; ++i) bytes[Src::kColorIndex[i]] = static_cast<double>(Color[i]);
    bytes[Src::kAlphaIndex] = static_cast<double>(Alpha);
  }
};

}  // namespace Korv
