// The gradient colour table: 10000 entries of one colour record, filled from
// colour points by offset. RGB channels are interpolated raised to the table's
// gamma and written back through its inverse; gray tables ignore the gamma.
// 8-bit channels step with a 14-bit line interpolator, 16-bit channels with a
// 16-bit fraction of the step.
#pragma once

#include <agg_array.h>
#include <agg_color_gray.h>
#include <agg_color_rgba.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace Korv {

// Channel access per colour record: the channels interpolated, which of them
// carry the gamma, and the channel maximum.
template <class Color>
struct gradient_color_traits;

template <>
struct gradient_color_traits<agg::gray8> {
  static constexpr int channels = 2;
  static constexpr bool gamma = false;
  static constexpr bool wide = false;
  static constexpr double full = 255.0;
  static agg::int8u& at(agg::gray8& c, int i) { return i == 0 ? c.v : c.a; }
};

template <>
struct gradient_color_traits<agg::gray16> {
  static constexpr int channels = 2;
  static constexpr bool gamma = false;
  static constexpr bool wide = true;
  static constexpr double full = 65535.0;
  static agg::int16u& at(agg::gray16& c, int i) { return i == 0 ? c.v : c.a; }
};

template <>
struct gradient_color_traits<agg::rgba8> {
  static constexpr int channels = 4;
  static constexpr bool gamma = true;
  static constexpr bool wide = false;
  static constexpr double full = 255.0;
  static agg::int8u& at(agg::rgba8& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a; }
};

template <>
struct gradient_color_traits<agg::rgba16> {
  static constexpr int channels = 4;
  static constexpr bool gamma = true;
  static constexpr bool wide = true;
  static constexpr double full = 65535.0;
  static agg::int16u& at(agg::rgba16& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a; }
};

template <class Color>
class gradient_lut {
 public:
  using color_type = Color;
  using traits = gradient_color_traits<Color>;
  static constexpr unsigned size_value = 10000;

  struct color_point {
    double offset = 0;
    Color color;
  };

  gradient_lut() : m_entries(new Color[size_value]) {}

  void gamma(double g) {
    m_gamma = g;
    m_exponent = g;
  }
  double gamma() const { return m_gamma; }
  void remove_all() { m_points.remove_all(); }
  unsigned point_count() const { return m_points.size(); }

  void add_color(double offset, Color color) {
    m_exponent = m_gamma;
    if (traits::gamma) {
      for (int i = 0; i < 3; ++i) Power(traits::at(color, i), m_exponent);
    }
    m_points.add(color_point{offset, color});
  }

  // Sorts the points and fills every entry. With one point the table is its
  // colour; with none the entries are left alone (callers draw nothing then).
  void build_lut() {
    m_exponent = 1.0 / m_gamma;
    // Each value an 8-bit channel can hold is raised at most once per build.
    for (std::int16_t& known : m_raised) known = -1;
    agg::quick_sort(m_points, [](const color_point& a, const color_point& b) { return a.offset < b.offset; });
    const unsigned n = m_points.size();
    if (n == 0) return;
    if (n == 1) {
      Color c = m_points[0].color;
      Output(c);
      for (unsigned i = 0; i < size_value; ++i) m_entries[i] = c;
      return;
    }
    std::int64_t s = Index(m_points[0].offset);
    {
      Color first = m_points[0].color;
      Output(first);
      for (std::int64_t i = 0; i < s; ++i) m_entries[i] = first;
    }
    std::int64_t e = s;
    for (unsigned p = 1; p < n; ++p) {
      e = Index(m_points[p].offset);
      const Color& c1 = m_points[p - 1].color;
      const Color& c2 = m_points[p].color;
      const std::int64_t count = e - s + 1;
      for (std::int64_t k = 0; s < e; ++k, ++s) {
        Color c = Interpolate(c1, c2, k, count);
        Output(c);
        m_entries[s] = c;
      }
    }
    Color last = m_points[n - 1].color;
    Output(last);
    for (std::int64_t i = e; i < static_cast<std::int64_t>(size_value); ++i) m_entries[i] = last;
  }

  static constexpr unsigned size() { return size_value; }
  const Color& operator[](unsigned i) const { return m_entries[i]; }
  Color& operator[](unsigned i) { return m_entries[i]; }

  // Step k of count from c1 to c2.
  static Color Interpolate(const Color& c1, const Color& c2, std::int64_t k, std::int64_t count) {
    Color out = c1;
    for (int i = 0; i < traits::channels; ++i) {
      const std::int64_t a = traits::at(const_cast<Color&>(c1), i);
      const std::int64_t b = traits::at(const_cast<Color&>(c2), i);
      std::int64_t v;
      if (traits::wide) {
        const double t = static_cast<double>(k) / static_cast<double>(count);
        const auto ik = static_cast<std::int64_t>(t * 65536.0 + 0.5);
        v = a + (((b - a) * ik) >> 16);
      } else {
        const std::int64_t inc = ((b - a) * 16384) / count;
        v = a + ((k * inc) >> 14);
      }
      traits::at(out, i) = static_cast<std::remove_reference_t<decltype(traits::at(out, i))>>(v);
    }
    return out;
  }

 private:
  // Offsets lie in [0, 1]; anything else is kept inside the table.
  static std::int64_t Index(double offset) {
    if (!(offset > 0.0)) return 0;
    if (offset >= 1.0) return size_value;
    return static_cast<std::int64_t>(offset * size_value + 0.5);
  }

  template <class V>
  static void Power(V& channel, double exponent) {
    channel = static_cast<V>(std::trunc(std::pow(channel / traits::full, exponent) * traits::full + 0.5));
  }

  void Output(Color& c) {
    if (traits::gamma) {
      for (int i = 0; i < 3; ++i) {
        auto& channel = traits::at(c, i);
        if constexpr (traits::wide) {
          Power(channel, m_exponent);
        } else {
          std::int16_t& known = m_raised[channel];
          if (known < 0) {
            auto raised = channel;
            Power(raised, m_exponent);
            known = static_cast<std::int16_t>(raised);
          }
          channel = static_cast<std::remove_reference_t<decltype(channel)>>(known);
        }
      }
    }
  }

  std::unique_ptr<Color[]> m_entries;
  agg::pod_bvector<color_point, 4> m_points;
  double m_gamma = 1.0;
  double m_exponent = 1.0;
  // Output's 8-bit results by input value for the current exponent; -1 where not yet worked out.
  std::int16_t m_raised[traits::wide ? 1 : 256] = {};
};

}  // namespace Korv
