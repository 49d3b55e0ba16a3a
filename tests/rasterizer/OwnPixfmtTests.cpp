// The three own pixel formats: their blend rules to the bit, directly and
// through AGG's renderer_base and pixfmt_amask_adaptor.
#include <agg_alpha_mask_u8.h>
#include <agg_pixfmt_amask_adaptor.h>
#include <agg_renderer_base.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pixfmt_alpha8.h"
#include "pixfmt_graya16.h"
#include "pixfmt_graya8.h"

using namespace Korv;

namespace {

// A one-row buffer of n pixels of T-sized channels with guard bytes either side.
template <class T>
struct SRow {
  // Four guard elements of 0x5A sit on each side of the pixels, hence the 8 extra. Row data starts
  // at index 4, so a write at x -1 in a one-channel row lands in data[3], where CheckGuards sees
  // it.
  explicit SRow(unsigned pixels, unsigned channels, T fill) : data(pixels * channels + 8, T(0x5A)) {
    for (unsigned i = 0; i < pixels * channels; ++i) data[4 + i] = fill;
    // The stride is in bytes, so sizeof(T) must be included for the 16-bit rows. rbuf keeps a raw
    // pointer into data, so data must not be resized or reallocated after this.
    rbuf.attach(reinterpret_cast<agg::int8u*>(data.data() + 4), pixels, 1,
                static_cast<int>(pixels * channels * sizeof(T)));
  }
  T* pixels() { return data.data() + 4; }
  void CheckGuards() const {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(data[i], T(0x5A));
      EXPECT_EQ(data[data.size() - 1 - i], T(0x5A));
    }
  }
  std::vector<T> data;
  agg::rendering_buffer rbuf;
};

// The three ways to reach a format: directly, through renderer_base, through
// pixfmt_amask_adaptor with a mask of 255s.
enum class EPath { Direct, Renderer, Masked };

// Blends len pixels from x 0 in row 0 with one colour and one cover per pixel; covers must hold
// len entries. All paths must give identical pixels, so the callers hold a single expected result
// for the three of them.
template <class PixFmt>
void BlendSolid(PixFmt& pf, EPath path, unsigned len, const typename PixFmt::color_type& c,
                const agg::int8u* covers) {
  if (path == EPath::Direct) {
    pf.blend_solid_hspan(0, 0, len, c, covers);
  } else if (path == EPath::Renderer) {
    agg::renderer_base<PixFmt> ren(pf);
    ren.blend_solid_hspan(0, 0, static_cast<int>(len), c, covers);
  } else {
    // The adaptor combines each cover with its mask byte as (255 + cover * mask) >> 8. With mask
    // 255 this returns the cover unchanged, for example (255 + 127 * 255) >> 8 = 127, so this path
    // needs no expected values of its own.
    std::vector<agg::int8u> maskBytes(pf.width(), 255);
    agg::rendering_buffer maskBuffer(maskBytes.data(), pf.width(), 1, static_cast<int>(pf.width()));
    // This mask type does no bounds checks, so the mask has to be as wide as the pixel format.
    agg::amask_no_clip_gray8 mask(maskBuffer);
    agg::pixfmt_amask_adaptor<PixFmt, agg::amask_no_clip_gray8> adaptor(pf, mask);
    agg::renderer_base<agg::pixfmt_amask_adaptor<PixFmt, agg::amask_no_clip_gray8>> ren(adaptor);
    ren.blend_solid_hspan(0, 0, static_cast<int>(len), c, covers);
  }
}

// BlendSolid treats every value other than Direct and Renderer as the masked path, so a new
// enumerator needs its own branch there as well as an entry here.
constexpr EPath kPaths[] = {EPath::Direct, EPath::Renderer, EPath::Masked};

}  // namespace

TEST(OwnPixfmt, GrayAlpha8Blend) {
  struct Case {
    std::uint8_t d, da, v, a, cover, rv, ra;
  };
  // First row: effective alpha is (256 * 128) >> 8 = 128, the value (100 * 128 + 200 * 128) >> 8 =
  // 150, and the alpha 128 + 50 - ((128 * 50 + 255) >> 8) = 153. Cover 127 halves the effective
  // alpha to 64, which gives 125 and 101.
  const Case cases[] = {
      {100, 50, 200, 128, 255, 150, 153},  // value moves by alpha/256, alphas unite
      {100, 50, 200, 128, 127, 125, 101},
      {100, 50, 200, 255, 255, 200, 255},  // opaque at full cover replaces
      {100, 50, 200, 255, 254, 199, 254},  // cover 254 blends with alpha 254
      {200, 255, 10, 77, 0, 200, 255},     // cover 0: effective alpha 0 keeps the pixel
      {100, 50, 200, 0, 255, 100, 50},     // colour alpha 0 changes nothing
  };
  for (EPath path : kPaths) {
    for (const Case& c : cases) {
      // The int casts make the bytes print as numbers; a uint8_t would be streamed as a character.
      SCOPED_TRACE(testing::Message() << "path " << int(path) << " cover " << int(c.cover) << " a " << int(c.a));
      SRow<std::uint8_t> row(3, 2, 0);
      for (int i = 0; i < 3; ++i) {
        row.pixels()[2 * i] = c.d;
        row.pixels()[2 * i + 1] = c.da;
      }
      pixfmt_graya8 pf(row.rbuf);
      const agg::int8u covers[3] = {c.cover, c.cover, c.cover};
      BlendSolid(pf, path, 3, agg::gray8(c.v, c.a), covers);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row.pixels()[2 * i], c.rv);
        EXPECT_EQ(row.pixels()[2 * i + 1], c.ra);
      }
      row.CheckGuards();
    }
  }
}

TEST(OwnPixfmt, GrayAlpha16Blend) {
  // Against the rule evaluated here in 64 bits.
  const std::uint32_t samples[][3] = {{0, 0, 0},       {65535, 65535, 0}, {1000, 30000, 40000},
                                      {60000, 2, 123}, {300, 65535, 7},   {65535, 1, 65535}};
  for (EPath path : kPaths) {
    for (const auto& s : samples) {
      for (unsigned cover : {0u, 1u, 127u, 254u, 255u}) {
        const std::uint32_t d = s[0], da = s[1], v = s[2];
        for (std::uint32_t a : {1u, 32768u, 65279u, 65535u}) {
          SRow<std::uint16_t> row(2, 2, 0);
          for (int i = 0; i < 2; ++i) {
            row.pixels()[2 * i] = static_cast<std::uint16_t>(d);
            row.pixels()[2 * i + 1] = static_cast<std::uint16_t>(da);
          }
          pixfmt_graya16 pf(row.rbuf);
          const agg::int8u covers[2] = {static_cast<agg::int8u>(cover), static_cast<agg::int8u>(cover)};
          BlendSolid(pf, path, 2, agg::gray16(v, a), covers);
          // Adding 1 to the cover makes 255 pass the colour alpha through exactly, while cover 0
          // leaves a >> 8, which is still 255 for alpha 65535.
          const std::uint64_t alpha = ((cover + 1ull) * a) >> 8;
          std::uint64_t rv = v, ra = a;
          // Only alpha 65535 at cover 255 gets here as 65535, and it must copy: the blend weights
          // sum to 65536, so 65535 over 0 would come out as 65534.
          if (alpha != 65535) {
            rv = (d * (65536 - alpha) + alpha * v) >> 16;
            // Adding 65535 before the shift rounds the product up. Effective alpha 0 then returns
            // da unchanged, and a da of 65535 stays 65535.
            ra = (alpha + da - ((alpha * da + 65535) >> 16)) & 65535;
          }
          EXPECT_EQ(row.pixels()[0], rv) << d << " " << da << " " << v << " " << a << " " << cover;
          EXPECT_EQ(row.pixels()[1], ra) << d << " " << da << " " << v << " " << a << " " << cover;
          row.CheckGuards();
        }
      }
    }
  }
  // Alpha 65535 at cover 254 blends with 65279; at 255 it copies.
  EXPECT_EQ(pixfmt_graya16::Alpha(254, 65535), 65279u);
  SRow<std::uint16_t> row(1, 2, 1000);
  pixfmt_graya16 pf(row.rbuf);
  pf.blend_hline(0, 0, 1, agg::gray16(50000, 65535), 255);
  EXPECT_EQ(row.pixels()[0], 50000);
  EXPECT_EQ(row.pixels()[1], 65535);
}

TEST(OwnPixfmt, Alpha8Union) {
  struct Case {
    std::uint8_t d, v, a, cover, result;
  };
  // The exact union is d + (255 - d) * v/255 * a/255, with the fraction dropped. For {128, 128,
  // 255} that is 128 + 63.7, giving 191; with alpha 128 it is just under 160, giving 159.
  const Case cases[] = {
      {128, 0, 0, 255, 128},    {37, 200, 255, 0, 37},  {0, 255, 255, 255, 255},  {200, 255, 255, 255, 255},
      {0, 77, 255, 255, 77},    {128, 128, 255, 255, 191}, {128, 255, 128, 255, 191}, {128, 128, 128, 255, 159},
      {255, 0, 255, 255, 255},
  };
  for (EPath path : kPaths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "path " << int(path) << " d " << int(c.d) << " (" << int(c.v) << ", "
                                      << int(c.a) << ") cover " << int(c.cover));
      SRow<std::uint8_t> row(4, 1, c.d);
      pixfmt_alpha8 pf(row.rbuf);
      const agg::int8u covers[4] = {c.cover, c.cover, c.cover, c.cover};
      BlendSolid(pf, path, 4, agg::gray8(c.v, c.a), covers);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(row.pixels()[i], c.result);
      row.CheckGuards();
    }
  }
  // (v, 255) over 0 gives v, and cover 0 keeps every old value.
  for (unsigned v = 0; v < 256; ++v) {
    // Runs over all 256 values because a rounding slip could show at only a few of them.
    EXPECT_EQ(pixfmt_alpha8::Unite(0, v, 255), v);
    EXPECT_EQ(pixfmt_alpha8::Unite(v, 255, pixfmt_alpha8::Alpha(0, 255)), v);
  }
}

TEST(OwnPixfmt, NullCoversEqualFullCovers) {
  const agg::int8u full[3] = {255, 255, 255};
  {
    const agg::gray8 colors[3] = {agg::gray8(10, 200), agg::gray8(250, 0), agg::gray8(128, 128)};
    SRow<std::uint8_t> a(3, 1, 100), b(3, 1, 100);
    pixfmt_alpha8 pa(a.rbuf), pb(b.rbuf);
    pa.blend_color_hspan(0, 0, 3, colors, nullptr, 255);
    // The last argument is a cover for the whole span that must be ignored when covers are given.
    // Passing 0 here makes a format that still used it differ from the null-covers row.
    pb.blend_color_hspan(0, 0, 3, colors, full, 0);
    // Comparing the whole vectors includes the guard elements.
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.pixels()[1], 100);  // alpha 0 skipped
    SRow<std::uint8_t> c(3, 2, 100), d(3, 2, 100);
    pixfmt_graya8 pc(c.rbuf), pd(d.rbuf);
    pc.blend_color_hspan(0, 0, 3, colors, nullptr, 255);
    pd.blend_color_hspan(0, 0, 3, colors, full, 0);
    EXPECT_EQ(c.data, d.data);
  }
  {
    const agg::gray16 colors[3] = {agg::gray16(1000, 60000), agg::gray16(2, 0), agg::gray16(65535, 65535)};
    SRow<std::uint16_t> a(3, 2, 100), b(3, 2, 100);
    pixfmt_graya16 pa(a.rbuf), pb(b.rbuf);
    pa.blend_color_hspan(0, 0, 3, colors, nullptr, 255);
    pb.blend_color_hspan(0, 0, 3, colors, full, 0);
    EXPECT_EQ(a.data, b.data);
    // Element 4 is the value channel of the third pixel, whose opaque colour replaces the old 100.
    EXPECT_EQ(a.pixels()[4], 65535);
  }
}

TEST(OwnPixfmt, CopyAndRendererClipping) {
  SRow<std::uint8_t> a(4, 1, 0);
  pixfmt_alpha8 pa(a.rbuf);
  agg::renderer_base<pixfmt_alpha8> ra(pa);
  // Both ends are inclusive and the renderer clips to x 0 to 1. The copy stores the colour's value
  // 0x80 whatever its alpha, here 0x10.
  ra.copy_hline(-3, 0, 1, agg::gray8(0x80, 0x10));  // x from -3 to 1
  EXPECT_EQ(std::vector<std::uint8_t>(a.pixels(), a.pixels() + 4), (std::vector<std::uint8_t>{0x80, 0x80, 0, 0}));
  ra.blend_hline(2, 0, 9, agg::gray8(255, 255), 255);
  EXPECT_EQ(a.pixels()[3], 255);
  // Unclipped, x -3 would have written data[1], inside the left guard.
  a.CheckGuards();
  SRow<std::uint16_t> g(2, 2, 0);
  pixfmt_graya16 pg(g.rbuf);
  agg::renderer_base<pixfmt_graya16> rg(pg);
  // Width counts pixels, not channels: the row holds four 16-bit elements but is 2 wide.
  EXPECT_EQ(rg.width(), 2u);
  // Clipped to x 1 alone, so the first pixel stays 0 and the second receives value 7, then alpha
  // 9.
  rg.copy_hline(1, 0, 5, agg::gray16(7, 9));
  EXPECT_EQ(std::vector<std::uint16_t>(g.pixels(), g.pixels() + 4), (std::vector<std::uint16_t>{0, 0, 7, 9}));
  g.CheckGuards();
}
