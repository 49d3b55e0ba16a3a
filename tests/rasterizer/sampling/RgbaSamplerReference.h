// The finish of the RGBA outputs for the reference sampler, written from the
// averaging rules: red, green, blue and their weight over the visited pixels
// whose alpha is not 0, the alpha and the total weight over all of them, as
// double sums in visit order; each mean (sum + weight x 0.5) divided by the
// weight (colours: or multiplied by its reciprocal), limited to the source
// maximum and truncated, then written in the output's element width. The
// channel positions come from the test's own layout table, not the library's.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "SamplerReference.h"

namespace KorvTest {

// A source layout as the layout table gives it: 16-bit elements or bytes,
// the elements of red, green and blue, and of alpha (negative: none).
struct SRgbaLayout {
  bool Wide;
  int Red, Green, Blue, Alpha;
  int Channels() const {
    int n = Red > Green ? Red : Green;
    n = n > Blue ? n : Blue;
    n = n > Alpha ? n : Alpha;
    return n + 1;
  }
};

// The twelve layouts in the order Bgr8, Bgra8, Bgr16, Bgra16, Rgb8, Rgba8,
// Rgb16, Rgba16, Gray8, GrayA8, Gray16, GrayA16.
inline const SRgbaLayout kRgbaLayouts[12] = {
    {false, 2, 1, 0, -1}, {false, 2, 1, 0, 3}, {true, 2, 1, 0, -1}, {true, 2, 1, 0, 3},
    {false, 0, 1, 2, -1}, {false, 0, 1, 2, 3}, {true, 0, 1, 2, -1}, {true, 0, 1, 2, 3},
    {false, 0, 0, 0, -1}, {false, 0, 0, 0, 1}, {true, 0, 0, 0, -1}, {true, 0, 0, 0, 1},
};

// The double sums of an RGBA sample.
struct SRgbaSums {
  double Color[3] = {0, 0, 0};
  double ColorWeight = 0, Alpha = 0, Total = 0;
};

inline double RefElement(const std::uint8_t* pixel, int index, bool wide) {
  if (!wide) return pixel[index];
  std::uint16_t v;
  std::memcpy(&v, pixel + 2 * index, 2);
  return v;
}

// Adds one pixel with weight w: inside, or (only when edges extend) an edge
// pixel lent from outside, which adds no alpha.
inline void RefAddRgba(SRgbaSums& s, const std::uint8_t* p, const SRgbaLayout& l, double w, bool inside) {
  const double max = l.Wide ? 65535.0 : 255.0;
  const double a = l.Alpha >= 0 ? RefElement(p, l.Alpha, l.Wide) : max;
  if (a != 0) {
    s.Color[0] += RefElement(p, l.Red, l.Wide) * w;
    s.Color[1] += RefElement(p, l.Green, l.Wide) * w;
    s.Color[2] += RefElement(p, l.Blue, l.Wide) * w;
    s.ColorWeight += w;
  }
  if (inside) s.Alpha += a * w;
  s.Total += w;
}

// The output elements of the sums, OutElement 8 or 16 bits wide.
template <class OutElement>
void RefFinishRgbaSums(const SRgbaSums& s, const SRgbaLayout& l, bool reciprocal, std::uint8_t* out) {
  const double max = l.Wide ? 65535.0 : 255.0;
  const auto narrow = [&](double value) -> OutElement {
    if (value > max) value = max;
    if (!(value > -9.2e18)) return 0;
    const auto whole = static_cast<std::int64_t>(value);
    const auto low16 = static_cast<std::uint16_t>(whole);
    const auto low8 = static_cast<std::uint8_t>(whole);
    if (sizeof(OutElement) == 1) return static_cast<OutElement>(l.Wide ? low16 >> 8 : low8);
    return static_cast<OutElement>(l.Wide ? low16 : low8 * 257);
  };
  OutElement values[4] = {0, 0, 0, 0};
  if (s.ColorWeight != 0) {
    const double q = 1.0 / s.ColorWeight;
    for (int i = 0; i < 3; ++i) {
      const double n = s.Color[i] + s.ColorWeight * 0.5;
      values[i] = narrow(reciprocal ? n * q : n / s.ColorWeight);
    }
  }
  if (s.Total != 0) values[3] = narrow((s.Alpha + s.Total * 0.5) / s.Total);
  std::memcpy(out, values, sizeof values);
}

// The finish of a list of reference visits.
template <class OutElement>
void RefFinishRgba(const CRefSampler& ref, const std::vector<SRefVisit>& visits, const SRgbaLayout& l,
                   bool reciprocal, bool edgeExtend, std::uint8_t* out) {
  SRgbaSums s;
  for (const SRefVisit& v : visits)
    if (v.Inside || edgeExtend) RefAddRgba(s, ref.Address(v.Column, v.Row), l, v.Weight, v.Inside);
  RefFinishRgbaSums<OutElement>(s, l, reciprocal, out);
}

}  // namespace KorvTest
