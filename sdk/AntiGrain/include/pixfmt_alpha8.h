// A coverage mask target: one byte per pixel, 0 none to 255 full. New coverage
// is united with the old (255 (1 - (1 - d) (1 - x)) in 1/255 units), so masks
// drawn shape by shape only grow. Written from a gray8 colour: the value,
// weighted by its alpha and the cover, is the coverage added.
#pragma once

#include <agg_basics.h>
#include <agg_color_gray.h>
#include <agg_rendering_buffer.h>

#include <cstdint>
#include <cstring>

namespace Korv {

class pixfmt_alpha8 {
 public:
  using color_type = agg::gray8;
  using value_type = color_type::value_type;
  using row_data = agg::rendering_buffer::row_data;
  using rbuf_type = agg::rendering_buffer;
  enum { pix_width = 1 };

  pixfmt_alpha8() = default;
  explicit pixfmt_alpha8(agg::rendering_buffer& rb) : m_rbuf(&rb) {}
  void attach(agg::rendering_buffer& rb) { m_rbuf = &rb; }

  unsigned width() const { return m_rbuf->width(); }
  unsigned height() const { return m_rbuf->height(); }
  int stride() const { return m_rbuf->stride(); }
  row_data row(int y) const { return m_rbuf->row(y); }

  color_type pixel(int x, int y) const { return color_type(Row(y)[x], 255); }

  void copy_pixel(int x, int y, const color_type& c) { Row(y)[x] = c.v; }
  void copy_hline(int x, int y, unsigned len, const color_type& c) { std::memset(Row(y) + x, c.v, len); }

  void blend_pixel(int x, int y, const color_type& c, agg::int8u cover) {
    if (c.a == 0) return;
    Row(y)[x] = Unite(Row(y)[x], c.v, Alpha(cover, c.a));
  }

  void blend_hline(int x, int y, unsigned len, const color_type& c, agg::int8u cover) {
    if (c.a == 0) return;
    const unsigned alpha = Alpha(cover, c.a);
    std::uint8_t* p = Row(y) + x;
    for (unsigned i = 0; i < len; ++i) p[i] = Unite(p[i], c.v, alpha);
  }

  void blend_solid_hspan(int x, int y, unsigned len, const color_type& c, const agg::int8u* covers) {
    if (c.a == 0) return;
    std::uint8_t* p = Row(y) + x;
    for (unsigned i = 0; i < len; ++i) p[i] = Unite(p[i], c.v, Alpha(covers[i], c.a));
  }

  void blend_color_hspan(int x, int y, unsigned len, const color_type* colors, const agg::int8u* covers,
                         agg::int8u cover) {
    std::uint8_t* p = Row(y) + x;
    for (unsigned i = 0; i < len; ++i) {
      if (colors[i].a == 0) continue;
      p[i] = Unite(p[i], colors[i].v, Alpha(covers != nullptr ? covers[i] : cover, colors[i].a));
    }
  }

  // The effective alpha of a colour alpha under a cover.
  static unsigned Alpha(unsigned cover, unsigned alpha) { return ((cover + 1) * alpha) >> 8; }

  // The union of old coverage d with value v at effective alpha a, in single
  // precision, one rounding per step.
  static std::uint8_t Unite(unsigned d, unsigned v, unsigned a) {
    if (a == 255 && d == 0) return static_cast<std::uint8_t>(v);
    constexpr float k = 1.0f / 255.0f;  // 0x3B808081
    float x = (static_cast<float>(a) * k) * (static_cast<float>(v) * k);
    const float u = 1.0f - x;
    float s = (static_cast<float>(d) * k) * u;
    s = s + x;
    s = s * 255.0f;
    if (!(s > 0.0f)) return 0;
    if (s >= 255.0f) return 255;
    return static_cast<std::uint8_t>(s);
  }

 private:
  std::uint8_t* Row(int y) const { return m_rbuf->row_ptr(y); }

  agg::rendering_buffer* m_rbuf = nullptr;
};

}  // namespace Korv
