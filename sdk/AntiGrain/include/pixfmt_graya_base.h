// Gray value with straight alpha, two channels of T per pixel (value, alpha):
// the blend moves the value towards the colour's by the effective alpha,
// whatever the old alpha, and unites the alphas (a + da - a da).
#pragma once

#include <agg_basics.h>
#include <agg_rendering_buffer.h>

#include <cstdint>

namespace Korv {

template <class TColor, class TValue, unsigned TShift>
class pixfmt_graya_base {
 public:
  using color_type = TColor;
  using value_type = TValue;
  using row_data = agg::rendering_buffer::row_data;
  using rbuf_type = agg::rendering_buffer;
  enum { pix_width = 2 * sizeof(TValue) };
  static constexpr std::uint32_t kFull = (1u << TShift) - 1;

  pixfmt_graya_base() = default;
  explicit pixfmt_graya_base(agg::rendering_buffer& rb) : m_rbuf(&rb) {}
  void attach(agg::rendering_buffer& rb) { m_rbuf = &rb; }

  unsigned width() const { return m_rbuf->width(); }
  unsigned height() const { return m_rbuf->height(); }
  int stride() const { return m_rbuf->stride(); }
  row_data row(int y) const { return m_rbuf->row(y); }

  color_type pixel(int x, int y) const {
    const TValue* p = Pixel(x, y);
    return color_type(p[0], p[1]);
  }

  void copy_pixel(int x, int y, const color_type& c) {
    TValue* p = Pixel(x, y);
    p[0] = c.v;
    p[1] = c.a;
  }

  void copy_hline(int x, int y, unsigned len, const color_type& c) {
    TValue* p = Pixel(x, y);
    for (unsigned i = 0; i < len; ++i, p += 2) {
      p[0] = c.v;
      p[1] = c.a;
    }
  }

  void blend_pixel(int x, int y, const color_type& c, agg::int8u cover) {
    if (c.a == 0) return;
    Blend(Pixel(x, y), c, Alpha(cover, c.a));
  }

  void blend_hline(int x, int y, unsigned len, const color_type& c, agg::int8u cover) {
    if (c.a == 0) return;
    const std::uint32_t alpha = Alpha(cover, c.a);
    TValue* p = Pixel(x, y);
    for (unsigned i = 0; i < len; ++i, p += 2) Blend(p, c, alpha);
  }

  void blend_solid_hspan(int x, int y, unsigned len, const color_type& c, const agg::int8u* covers) {
    if (c.a == 0) return;
    TValue* p = Pixel(x, y);
    for (unsigned i = 0; i < len; ++i, p += 2) Blend(p, c, Alpha(covers[i], c.a));
  }

  void blend_color_hspan(int x, int y, unsigned len, const color_type* colors, const agg::int8u* covers,
                         agg::int8u cover) {
    TValue* p = Pixel(x, y);
    for (unsigned i = 0; i < len; ++i, p += 2) {
      if (colors[i].a == 0) continue;
      Blend(p, colors[i], Alpha(covers != nullptr ? covers[i] : cover, colors[i].a));
    }
  }

  static std::uint32_t Alpha(std::uint32_t cover, std::uint32_t alpha) { return ((cover + 1) * alpha) >> 8; }

  // Blends colour c at effective alpha a into the pixel p (value, alpha). The
  // value's sum d (2^n - a) + a v is formed with wrap-around as d 2^n + a (v - d);
  // it is exact and never negative.
  static void Blend(TValue* p, const color_type& c, std::uint32_t a) {
    if (a == kFull) {
      p[0] = c.v;
      p[1] = c.a;
      return;
    }
    const std::uint32_t d = p[0];
    const std::uint32_t da = p[1];
    const std::uint32_t sum = (d << TShift) + a * (static_cast<std::uint32_t>(c.v) - d);
    p[0] = static_cast<TValue>(sum >> TShift);
    p[1] = static_cast<TValue>((a + da - ((da * a + kFull) >> TShift)) & kFull);
  }

 private:
  TValue* Pixel(int x, int y) const { return reinterpret_cast<TValue*>(m_rbuf->row_ptr(y)) + 2 * x; }

  agg::rendering_buffer* m_rbuf = nullptr;
};

}  // namespace Korv
