// The minbar pages of the shared corpus at 96 dpi (816 x 1056) through the
// tool's library, checked against numbers taken from their markup: solid and
// translucent fills, gradients in sRGB interpolation at pixel centres, stroke
// bands, even-odd rings, a clip, and text placed by the package's own fonts
// read with FreeType. "Interior" means pixel centres at least 2 px from every
// edge of the shape. Image-brush regions are not looked at: image brushes are
// not drawn yet.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CXpsPageRenderer.h"
#include "atl/CComPtr.h"

namespace Korv::Testing {
namespace {

using Rgb = std::array<int, 3>;

// A rendered page as packed RGB, with the package's fonts kept for the text checks.
struct SPage {
  HRESULT hr = E_PENDING;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> arial;

  Rgb At(int x, int y) const {
    const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    return {p[0], p[1], p[2]};
  }
  bool Inked(int x, int y) const { return At(x, y) != Rgb{255, 255, 255}; }
};

std::string MinbarPath(const std::string& name) { return std::string(KORV_CORPUS_DIR) + "/minbar/" + name; }

std::vector<std::uint8_t> ReadAll(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(chunk, sizeof chunk, &read)) || read == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
}

// Page 1 of a minbar package, rendered on a thread of its own (the package
// reader makes its thread a fiber).
SPage RenderFirstPage(const std::string& name) {
  SPage page;
  std::thread worker([&] {
    CXpsPageRenderer renderer;
    page.hr = renderer.OpenFile(MinbarPath(name));
    if (FAILED(page.hr)) return;
    CComPtr<IPageGraphics> graphics;
    HRESULT pageResult = S_OK;
    page.hr = renderer.NextPage(&graphics, &pageResult);
    if (page.hr == S_FALSE) page.hr = E_FAIL;
    if (FAILED(page.hr) || FAILED(pageResult)) {
      if (SUCCEEDED(page.hr)) page.hr = pageResult;
      return;
    }
    CComPtr<IBitmap> bitmap;
    page.hr = renderer.Render(graphics, 1.0, &bitmap);
    if (FAILED(page.hr)) return;
    SBitmapSize size{};
    std::uint64_t stride = 0, bytes = 0;
    void* data = nullptr;
    bitmap->GetSize(&size);
    bitmap->GetStride(&stride);
    page.hr = bitmap->Lock(&data, &bytes);
    if (FAILED(page.hr)) return;
    page.width = size.Width;
    page.height = size.Height;
    page.rgb.resize(std::size_t{size.Width} * size.Height * 3);
    for (std::uint32_t y = 0; y < size.Height; ++y) {
      const auto* row = static_cast<const std::uint8_t*>(data) + y * stride;
      for (std::uint32_t x = 0; x < size.Width; ++x) {
        std::uint8_t* out = page.rgb.data() + (std::size_t{y} * size.Width + x) * 3;
        out[0] = row[x * 3 + 2];
        out[1] = row[x * 3 + 1];
        out[2] = row[x * 3];
      }
    }
    bitmap->Unlock();
    CComPtr<IStream> font;
    if (SUCCEEDED(renderer.OpenPart(u"/Resources/arial.ttf", &font)) && font) page.arial = ReadAll(font);
  });
  worker.join();
  return page;
}

// Each package rendered once for the whole suite.
const SPage& Minbar(const std::string& name) {
  static std::map<std::string, SPage> pages;
  auto found = pages.find(name);
  if (found == pages.end()) found = pages.emplace(name, RenderFirstPage(name)).first;
  return found->second;
}

class RenderMinbar : public ::testing::Test {
 protected:
  // The page, or a skip without the corpus.
  const SPage* Page(const std::string& name) {
    if (!std::filesystem::exists(MinbarPath(name))) return nullptr;
    const SPage& page = Minbar(name);
    EXPECT_EQ(page.hr, S_OK) << name;
    EXPECT_EQ(page.width, 816u);
    EXPECT_EQ(page.height, 1056u);
    if (page.hr != S_OK || page.width != 816 || page.height != 1056) return nullptr;
    return &page;
  }

  // Every pixel whose centre is at least 2 px inside [x0, x1] x [y0, y1]
  // matches expected(cx, cy) within tolerance on each channel; a few
  // mismatches are listed.
  static void ExpectInterior(const SPage& page, double x0, double y0, double x1, double y1,
                             const std::function<Rgb(double, double)>& expected, int tolerance,
                             const std::function<bool(double, double)>& include = {}) {
    int checked = 0, wrong = 0;
    for (int y = static_cast<int>(std::ceil(y0 + 2 - 0.5)); y + 0.5 <= y1 - 2; ++y) {
      for (int x = static_cast<int>(std::ceil(x0 + 2 - 0.5)); x + 0.5 <= x1 - 2; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        if (include && !include(cx, cy)) continue;
        ++checked;
        const Rgb want = expected(cx, cy);
        const Rgb got = page.At(x, y);
        bool ok = true;
        for (int c = 0; c < 3; ++c) ok = ok && std::abs(got[c] - want[c]) <= tolerance;
        if (!ok && ++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << got[0] << ", " << got[1] << ", " << got[2]
                        << "), expected (" << want[0] << ", " << want[1] << ", " << want[2] << ") within "
                        << tolerance;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "of " << checked << " pixels";
    EXPECT_GT(checked, 0);
  }
};

Rgb Solid(int r, int g, int b) { return {r, g, b}; }

// Linear interpolation of sRGB bytes between stops (offset, colour) at t.
Rgb StopsAt(const std::vector<std::pair<double, Rgb>>& stops, double t) {
  if (t <= stops.front().first) return stops.front().second;
  if (t >= stops.back().first) return stops.back().second;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (t > stops[i].first) continue;
    const double u = (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
    Rgb c{};
    for (int k = 0; k < 3; ++k)
      c[k] = static_cast<int>(std::lround(stops[i - 1].second[k] + u * (stops[i].second[k] - stops[i - 1].second[k])));
    return c;
  }
  return stops.back().second;
}

TEST_F(RenderMinbar, Mb02SolidAndTranslucentRectangles) {
  const SPage* page = Page("mb02.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  // RenderTransform (20, 70): x 30-248; y 80-170, 180-270, 280-370.
  const double rows[3][2] = {{80, 170}, {180, 270}, {280, 370}};
  const Rgb primaries[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectInterior(*page, 30, rows[i][0], 248, rows[i][1], [&](double, double) { return primaries[i]; }, 1);
    // sc# with alpha 0.5 over white at x 278-496: the primary stays 255, the others 255 / 2.
    Rgb half{128, 128, 128};
    half[i] = 255;
    ExpectInterior(*page, 278, rows[i][0], 496, rows[i][1], [&](double, double) { return half; }, 2);
  }
}

TEST_F(RenderMinbar, Mb02LinearGradients) {
  const SPage* page = Page("mb02.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  // RenderTransform (526, 382): rectangles at x 536-754, the gradient axis
  // from page x 626 to 726.
  const auto t = [](double x) { return (x - 626.0) / 100.0; };
  const std::vector<std::pair<double, Rgb>> pad = {{0, {255, 0, 0}}, {0.5, {0, 255, 0}}, {1, {0, 0, 255}}};
  const std::vector<std::pair<double, Rgb>> repeat = {
      {0, {255, 0, 0}}, {0.25, {255, 255, 0}}, {0.5, {0, 255, 0}}, {0.75, {0, 255, 255}}, {1, {0, 0, 255}}};
  const std::vector<std::pair<double, Rgb>> reflect = {
      {0, {0, 0, 255}}, {0.25, {255, 0, 255}}, {0.5, {255, 0, 0}}, {0.75, {255, 255, 0}}, {1, {0, 255, 0}}};
  ExpectInterior(*page, 536, 392, 754, 482, [&](double x, double) { return StopsAt(pad, t(x)); }, 3);
  // Repeat: the period's wrap is a jump of the whole range; pixels within a
  // pixel of it are left out.
  ExpectInterior(
      *page, 536, 492, 754, 582, [&](double x, double) { return StopsAt(repeat, t(x) - std::floor(t(x))); }, 3,
      [&](double x, double) {
        const double f = t(x) - std::floor(t(x));
        return f > 0.01 && f < 0.99;
      });
  ExpectInterior(
      *page, 536, 592, 754, 682,
      [&](double x, double) {
        const double u = std::fabs(t(x)) - 2.0 * std::floor(std::fabs(t(x)) / 2.0);
        return StopsAt(reflect, u <= 1 ? u : 2 - u);
      },
      3);
}

TEST_F(RenderMinbar, Mb02RadialGradient) {
  const SPage* page = Page("mb02.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  // The figure: arcs of radii 75 x 40 between (10, 80) and (230, 80), 220
  // apart, so scaled up by 220 / 150 to an ellipse of 110 x 58.67 about
  // (120, 80); RenderTransform (20, 694) puts its centre at (140, 774). The
  // gradient: centre and origin (135, 774), radii 120 x 80, Pad.
  const std::vector<std::pair<double, Rgb>> stops = {{0, {255, 0, 0}}, {0.5, {0, 255, 0}}, {1, {0, 0, 255}}};
  const double rx = 110.0 - 2.0, ry = 40.0 * 220.0 / 150.0 - 2.0;
  ExpectInterior(
      *page, 30, 715, 250, 833,
      [&](double x, double y) {
        const double u = (x - 135.0) / 120.0, v = (y - 774.0) / 80.0;
        return StopsAt(stops, std::sqrt(u * u + v * v));
      },
      3,
      [&](double x, double y) {
        const double u = (x - 140.0) / rx, v = (y - 774.0) / ry;
        return u * u + v * v <= 1;
      });
}

TEST_F(RenderMinbar, Mb01StrokeBands) {
  const SPage* page = Page("mb01.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  // Canvas (20, 20): horizontal lines at y 60, 75, 90, 105, 8 thick, from x 20 to 250.
  const double bands[4][2] = {{76, 84}, {91, 99}, {106, 114}, {121, 129}};
  const Rgb colours[4] = {{255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {255, 0, 255}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ExpectInterior(*page, 50, bands[i][0], 260, bands[i][1], [&](double, double) { return colours[i]; }, 1);
    if (i > 0)
      ExpectInterior(*page, 50, bands[i - 1][1], 260, bands[i][0], [](double, double) { return Solid(255, 255, 255); },
                     1);
  }
}

TEST_F(RenderMinbar, Mb01EvenOddRings) {
  const SPage* page = Page("mb01.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  // Six ellipses about (136, 100) moved by (519.34, 352): radii 116 x 60
  // down to 66 x 10 in steps of 10; filled #7f007f by the even-odd rule.
  const double cx = 655.34, cy = 452;
  const auto ellipses = [] {
    std::vector<std::pair<double, double>> radii;
    for (int i = 0; i < 6; ++i) radii.emplace_back(116.0 - 10 * i, 60.0 - 10 * i);
    return radii;
  }();
  // Distance of a point from an ellipse, to first order: |g| / |grad g| for
  // g = (x / a)^2 + (y / b)^2 - 1; checked only where it says 2.5 px or more.
  const auto farFromEvery = [&](double x, double y) {
    for (const auto& [a, b] : ellipses) {
      const double u = x - cx, v = y - cy;
      const double g = u * u / (a * a) + v * v / (b * b) - 1;
      const double gx = 2 * u / (a * a), gy = 2 * v / (b * b);
      const double norm = std::sqrt(gx * gx + gy * gy);
      if (norm > 0 && std::fabs(g) / norm < 2.5) return false;
    }
    return true;
  };
  ExpectInterior(
      *page, cx - 125, cy - 68, cx + 125, cy + 68,
      [&](double x, double y) {
        int inside = 0;
        for (const auto& [a, b] : ellipses) {
          const double u = (x - cx) / a, v = (y - cy) / b;
          inside += u * u + v * v < 1;
        }
        return inside % 2 == 1 ? Solid(127, 0, 127) : Solid(255, 255, 255);
      },
      1, farFromEvery);
}

TEST_F(RenderMinbar, Mb04ClipLeavesTheCornersWhite) {
  const SPage* page = Page("mb04.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  // Canvas (516, 342): a #702890 rectangle (20, 20)-(240, 300) clipped to a
  // rectangle (50, 40)-(208, 280), an ellipse of 100 x 140 about (129, 160),
  // and two curved figures within x 20-229. Its corner squares (3 to 18 px in
  // from each corner) lie outside every clip figure.
  const double left = 536, top = 362, right = 756, bottom = 642;
  const double corners[4][2] = {{left + 3, top + 3}, {right - 18, top + 3}, {left + 3, bottom - 18},
                                {right - 18, bottom - 18}};
  for (const auto& corner : corners) {
    SCOPED_TRACE(testing::Message() << corner[0] << "," << corner[1]);
    ExpectInterior(*page, corner[0] - 2, corner[1] - 2, corner[0] + 17, corner[1] + 17,
                   [](double, double) { return Solid(255, 255, 255); }, 0);
  }
  // Inside the ellipse only (left of the clip rectangle and the curves), the
  // fill shows: local (33-43, 150-170).
  ExpectInterior(*page, 516 + 31, 342 + 148, 516 + 45, 342 + 172, [](double, double) { return Solid(112, 40, 144); },
                 1);
}

// The ink box of a line of text set in face at em size from origin, glyph
// advances from the font, leftwards when rightToLeft.
struct SBox {
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
};
SBox TextBox(const std::vector<std::uint8_t>& font, const std::u32string& text, double em, double ox, double oy,
             bool rightToLeft) {
  SBox box;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return box;
  if (FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face) == 0) {
    const double scale = em / face->units_per_EM;
    double pen = ox;
    for (const char32_t c : text) {
      const FT_UInt glyph = FT_Get_Char_Index(face, c);
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) continue;
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      const double advance = m.horiAdvance * scale;
      if (rightToLeft) pen -= advance;
      if (m.width > 0 && m.height > 0) {
        box.left = std::min(box.left, pen + m.horiBearingX * scale);
        box.right = std::max(box.right, pen + (m.horiBearingX + m.width) * scale);
        box.top = std::min(box.top, oy - m.horiBearingY * scale);
        box.bottom = std::max(box.bottom, oy - (m.horiBearingY - m.height) * scale);
      }
      if (!rightToLeft) pen += advance;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return box;
}

// Ink near a line of text lies within its box widened by 1 px, and the box holds ink.
void ExpectInkWithin(const SPage& page, const SBox& box, double margin) {
  ASSERT_LT(box.left, box.right) << "the font gave no box";
  int outside = 0, inside = 0;
  const int x0 = std::max(0, static_cast<int>(box.left - margin));
  const int x1 = std::min(static_cast<int>(page.width), static_cast<int>(box.right + margin));
  const int y0 = std::max(0, static_cast<int>(box.top - margin));
  const int y1 = std::min(static_cast<int>(page.height), static_cast<int>(box.bottom + margin));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (!page.Inked(x, y)) continue;
      // The pixel (x, y) covers [x, x + 1): it may hold ink when it meets the widened box.
      const bool near = x + 1 > box.left - 1 && x < box.right + 1 && y + 1 > box.top - 1 && y < box.bottom + 1;
      if (near) {
        ++inside;
      } else if (++outside <= 5) {
        ADD_FAILURE() << "ink at (" << x << ", " << y << ") outside the box (" << box.left << ", " << box.top
                      << ")-(" << box.right << ", " << box.bottom << ")";
      }
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 50) << "the text is drawn";
}

TEST_F(RenderMinbar, TextLiesWhereTheFontPutsIt) {
  for (const char* name : {"mb01.xps", "mb02.xps"}) {
    SCOPED_TRACE(name);
    const SPage* page = Page(name);
    if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
    ASSERT_FALSE(page->arial.empty()) << "the package's Arial";
    // The copyright line: origin (40, 1015), em 12.
    ExpectInkWithin(*page, TextBox(page->arial, U"Copyright \u00a9 2006 QualityLogic, Inc.", 12, 40, 1015, false), 6);
  }
  // mb02's right-to-left title, origin (764, 60), em 20: nothing right of the
  // origin, ink to its left.
  const SPage* page = Page("mb02.xps");
  ASSERT_NE(page, nullptr);
  const SBox title = TextBox(page->arial, U"tseT sehsurB SPX", 20, 764, 60, true);
  ASSERT_LT(title.left, title.right);
  int right = 0, left = 0;
  for (int y = static_cast<int>(title.top) - 1; y <= static_cast<int>(title.bottom) + 1; ++y) {
    for (int x = static_cast<int>(title.left) - 1; x < 816; ++x) {
      if (!page->Inked(x, y)) continue;
      (x >= 765 ? right : left) += 1;
    }
  }
  EXPECT_EQ(right, 0) << "ink right of the origin";
  EXPECT_GT(left, 50);
  ExpectInkWithin(*page, title, 6);
}

}  // namespace
}  // namespace Korv::Testing
