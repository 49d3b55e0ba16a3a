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

#include <cstdint>
#include <type_traits>

#include "CColorAccessorT.h"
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

  [[gnu::always_inline]] void Inside(const std::uint8_t* pixel, TSum w) {
    if constexpr (Src::kHasAlpha) {
      const TSum a = Load(pixel, Src::kAlphaIndex);
      const TSum wc = a != 0 ? w : TSum{0};
      AddColor(pixel, wc);
      ColorWeight += wc;
      Alpha += a * w;
    } else {
      AddColor(pixel, w);
    }
    Total += w;
  }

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

  [[gnu::always_inline]] static TSum Load(const std::uint8_t* pixel, std::uint32_t index) {
    return static_cast<TSum>(CColorAccessorT<Element>::Load(pixel, index));
  }
  [[gnu::always_inline]] void AddColor(const std::uint8_t* pixel, TSum w) {
    Color[0] += Load(pixel, Src::kColorIndex[0]) * w;
    Color[1] += Load(pixel, Src::kColorIndex[1]) * w;
    Color[2] += Load(pixel, Src::kColorIndex[2]) * w;
  }
  static double Limit(double v, double max) { return v > max ? max : v; }
};

}  // namespace Korv
