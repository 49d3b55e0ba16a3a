// The minbar pages of the shared corpus at 96 dpi (816 x 1056) through the
// tool's library, checked against numbers taken from their markup: solid and
// translucent fills, gradients in sRGB interpolation at pixel centres, stroke
// bands, even-odd rings, a clip, and text placed by the package's own fonts
// read with FreeType. "Interior" means pixel centres at least 2 px from every
// edge of the shape. The image and visual brushes of the second page are
// checked against references the test computes from the decoded images.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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
  // The image parts of the package, as stored.
  std::vector<std::uint8_t> tilePng;
  std::vector<std::uint8_t> logoTiff;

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
    CComPtr<IStream> png;
    if (SUCCEEDED(renderer.OpenPart(u"/Resources/I08LY_NN.png", &png)) && png) page.tilePng = ReadAll(png);
    CComPtr<IStream> tiff;
    if (SUCCEEDED(renderer.OpenPart(u"/Resources/QL_logo_color.tif", &tiff)) && tiff) page.logoTiff = ReadAll(tiff);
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

// A decoded image: straight RGBA bytes, rows top-down.
struct SImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* At(int x, int y) const { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

SImage DecodePng(const std::vector<std::uint8_t>& bytes) {
  SImage image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return image;
  png.format = PNG_FORMAT_RGBA;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

SImage DecodeTiff(const std::vector<std::uint8_t>& bytes) {
  SImage image;
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("korv-minbar-logo-" + std::to_string(::getpid()) + ".tif");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  TIFFSetWarningHandler(nullptr);
  if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      image.width = static_cast<int>(w);
      image.height = static_cast<int>(h);
      image.rgba.resize(raster.size() * 4);
      for (std::size_t i = 0; i < raster.size(); ++i) {
        image.rgba[i * 4 + 0] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
        image.rgba[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
        image.rgba[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
        image.rgba[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(raster[i]));
      }
    }
    TIFFClose(tif);
  }
  std::filesystem::remove(path);
  return image;
}

// One axis of an image brush seen from the device: device pixel d's centre
// lies at image position (d + 0.5 - Origin) x Scale; the reference filter is
// a tent of Radius image pixels around that position less Shift, its taps at
// image pixel centres folded into [0, Size) by the tile mode (None: taps
// outside count as transparent).
struct SBrushAxis {
  double Origin, Scale, Radius, Shift;
  int Size;
  bool Tiles, Mirrors;

  struct STap {
    int Index;  // -1: outside the image
    double Weight;
  };
  int Fold(long long j) const {
    if (!Tiles) return j >= 0 && j < Size ? static_cast<int>(j) : -1;
    const long long k = j >= 0 ? j / Size : -((-j + Size - 1) / Size);
    const long long r = j - k * Size;
    return static_cast<int>(Mirrors && (k & 1) != 0 ? Size - 1 - r : r);
  }
  // The tent's taps (normalised), or with box set every tap within
  // Radius x box of the centre at weight 1.
  std::vector<STap> Taps(int d, double box = 0) const {
    const double c = (d + 0.5 - Origin) * Scale - Shift;
    const double reach = box > 0 ? Radius * box : Radius;
    std::vector<STap> taps;
    double total = 0;
    for (long long j = static_cast<long long>(std::floor(c - reach)) - 1; j <= static_cast<long long>(c + reach) + 1;
         ++j) {
      const double distance = std::fabs(j + 0.5 - c);
      const double w = box > 0 ? (distance <= reach ? 1.0 : 0.0) : std::max(0.0, 1.0 - distance / Radius);
      if (w <= 0) continue;
      taps.push_back({Fold(j), w});
      total += w;
    }
    if (box == 0)
      for (STap& t : taps) t.Weight /= total;
    return taps;
  }
};

// The reference of device pixel rows [y0, y1) x columns [x0, x1) over white
// (a block that other pixels repeat):
// per pixel the premultiplied tent average, and whether every image pixel
// within 1.5 device pixels is transparent, or every one opaque.
struct SBrushReference {
  int x0, y0, x1, y1;
  std::vector<Rgb> colour;
  std::vector<std::uint8_t> state;  // 0 mixed, 1 all transparent, 2 all opaque

  SBrushReference(const SImage& image, const SBrushAxis& ax, const SBrushAxis& ay, int x0_, int y0_, int x1_, int y1_)
      : x0(x0_), y0(y0_), x1(x1_), y1(y1_) {
    const int w = x1 - x0, h = y1 - y0;
    colour.resize(static_cast<std::size_t>(w) * h);
    state.resize(colour.size());
    // The column pass: per image row and device column, the weighted RGBA
    // sums and the counts of transparent and opaque pixels.
    std::vector<std::array<double, 6>> rows(static_cast<std::size_t>(image.height) * w);
    for (int dx = 0; dx < w; ++dx) {
      const auto taps = ax.Taps(x0 + dx);
      const auto box = ax.Taps(x0 + dx, 1.5);
      for (int r = 0; r < image.height; ++r) {
        std::array<double, 6>& acc = rows[static_cast<std::size_t>(r) * w + dx];
        acc.fill(0);
        for (const auto& t : taps) {
          if (t.Index < 0) continue;
          const std::uint8_t* p = image.At(t.Index, r);
          const double a = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) acc[c] += t.Weight * a * p[c];
          acc[3] += t.Weight * a;
        }
        for (const auto& t : box) {
          const int alpha = t.Index < 0 ? 0 : image.At(t.Index, r)[3];
          acc[4] += alpha == 0;
          acc[5] += alpha == 255;
        }
      }
    }
    for (int dy = 0; dy < h; ++dy) {
      const auto taps = ay.Taps(y0 + dy);
      const auto box = ay.Taps(y0 + dy, 1.5);
      for (int dx = 0; dx < w; ++dx) {
        double sum[4] = {0, 0, 0, 0};
        for (const auto& t : taps) {
          if (t.Index < 0) continue;
          const auto& acc = rows[static_cast<std::size_t>(t.Index) * w + dx];
          for (int c = 0; c < 4; ++c) sum[c] += t.Weight * acc[c];
        }
        double transparent = 0, opaque = 0, count = 0;
        const double across = static_cast<double>(ax.Taps(x0 + dx, 1.5).size());
        for (const auto& t : box) {
          count += across;
          if (t.Index < 0) {
            transparent += across;
            continue;
          }
          const auto& acc = rows[static_cast<std::size_t>(t.Index) * w + dx];
          transparent += acc[4];
          opaque += acc[5];
        }
        const std::size_t i = static_cast<std::size_t>(dy) * w + dx;
        for (int c = 0; c < 3; ++c)
          colour[i][c] = static_cast<int>(std::lround(sum[c] + 255.0 * (1.0 - sum[3])));
        state[i] = transparent == count ? 1 : opaque == count ? 2 : 0;
      }
    }
  }
  // Pixels beyond the computed block repeat it (a tiled brush's period).
  std::size_t Index(int x, int y) const {
    const int w = x1 - x0, h = y1 - y0;
    return static_cast<std::size_t>(((y - y0) % h + h) % h) * w + static_cast<std::size_t>(((x - x0) % w + w) % w);
  }
  const Rgb& Colour(int x, int y) const { return colour[Index(x, y)]; }
  int State(int x, int y) const { return state[Index(x, y)]; }
};

// Pixels of [x0, x1] x [y0, y1] at least 3 px inside against the reference:
// all transparent ones white within 1; all opaque ones every channel within
// 12 and a mean absolute difference of at most 3.
void ExpectBrushRegion(const SPage& page, const SBrushReference& ref, int x0, int y0, int x1, int y1,
                       int* opaqueCount = nullptr) {
  int wrong = 0, opaque = 0, clear = 0;
  double difference = 0;
  for (int y = y0 + 3; y <= y1 - 3; ++y) {
    for (int x = x0 + 3; x <= x1 - 3; ++x) {
      const int state = ref.State(x, y);
      if (state == 0) continue;
      const Rgb got = page.At(x, y);
      const Rgb want = state == 1 ? Rgb{255, 255, 255} : ref.Colour(x, y);
      const int tolerance = state == 1 ? 1 : 12;
      bool ok = true;
      for (int c = 0; c < 3; ++c) {
        ok = ok && std::abs(got[c] - want[c]) <= tolerance;
        if (state == 2) difference += std::abs(got[c] - want[c]);
      }
      (state == 1 ? clear : opaque) += 1;
      if (!ok && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << got[0] << ", " << got[1] << ", " << got[2]
                      << "), expected (" << want[0] << ", " << want[1] << ", " << want[2] << ") within " << tolerance;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << opaque << " opaque and " << clear << " clear pixels";
  if (opaque > 0) {
    const double mean = difference / (3.0 * opaque);
    EXPECT_LE(mean, 3.0) << "mean absolute difference over " << opaque << " opaque pixels";
    std::printf("  region (%d, %d)-(%d, %d): %d opaque pixels, mean absolute difference %.2f; %d clear\n", x0, y0, x1,
                y1, opaque, mean, clear);
  }
  if (opaqueCount != nullptr) *opaqueCount = opaque;
}

// Pixels of a region and the pixel one period further agree within 2.
void ExpectPeriod(const SPage& page, int x0, int y0, int x1, int y1, int px, int py, int tolerance = 2) {
  int wrong = 0, checked = 0;
  for (int y = y0 + 3; y + py <= y1 - 3; ++y) {
    for (int x = x0 + 3; x + px <= x1 - 3; ++x) {
      const Rgb a = page.At(x, y), b = page.At(x + px, y + py);
      ++checked;
      bool ok = true;
      for (int c = 0; c < 3; ++c) ok = ok && std::abs(a[c] - b[c]) <= tolerance;
      if (!ok && ++wrong <= 3)
        ADD_FAILURE() << "(" << x << ", " << y << ") and (" << x + px << ", " << y + py << ") differ";
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << checked;
}

// The four tiled image brushes: the PNG (1600 x 1200 at 1200 dpi) as tiles of
// 64 x 48 px, reduced to 128 x 96 before sampling, so the tent is one device
// pixel (25 image pixels) wide and centred half a reduced pixel (6.25 image
// pixels) up and left.
TEST_F(RenderMinbar, Mb02TiledImageBrushes) {
  const SPage* page = Page("mb02.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  const SImage image = DecodePng(page->tilePng);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 1200);
  struct SRegion {
    const char* name;
    int x0, y0, x1, y1;
    double originX, originY;
    bool mirrorX, mirrorY;
  };
  const SRegion regions[] = {
      {"Tile", 30, 402, 248, 542, 20, 392, false, false},
      {"FlipX", 30, 552, 248, 692, 20, 392, true, false},
      {"FlipY", 268, 402, 506, 542, 258, 392, false, true},
      {"FlipXY", 268, 552, 506, 692, 258, 392, true, true},
  };
  for (const SRegion& r : regions) {
    SCOPED_TRACE(r.name);
    const SBrushAxis ax{r.originX, 25.0, 25.0, 6.25, 1600, true, r.mirrorX};
    const SBrushAxis ay{r.originY, 25.0, 25.0, 6.25, 1200, true, r.mirrorY};
    // One period of the tiling, which the rest of the region repeats exactly
    // (64 device pixels are 1600 image pixels).
    const int px = r.mirrorX ? 128 : 64, py = r.mirrorY ? 96 : 48;
    const SBrushReference ref(image, ax, ay, r.x0, r.y0, r.x0 + px, r.y0 + py);
    int opaque = 0;
    ExpectBrushRegion(*page, ref, r.x0, r.y0, r.x1, r.y1, &opaque);
    EXPECT_GT(opaque, 1000);
    ExpectPeriod(*page, r.x0, r.y0, r.x1, r.y1, px, 0);
    ExpectPeriod(*page, r.x0, r.y0, r.x1, r.y1, 0, py);
  }
}

// The logo: the TIFF (808 x 178 at 300 dpi) untiled in the viewport x 35 -
// 170.58, y 34 - 63.74, a tent of 5.95 image pixels centred half an image
// pixel up and left; the path's pixels outside the viewport stay white.
TEST_F(RenderMinbar, Mb02LogoImageBrush) {
  const SPage* page = Page("mb02.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  const SImage image = DecodeTiff(page->logoTiff);
  ASSERT_EQ(image.width, 808);
  ASSERT_EQ(image.height, 178);
  // The viewbox is 807 x 177 image pixels (258.24 x 56.64 at 300 / 96).
  const double sx = 258.24 * 300.0 / 96.0 / 135.58;
  const double sy = 56.64 * 300.0 / 96.0 / 29.74;
  const SBrushAxis ax{35.0, sx, sx, 0.5, image.width, false, false};
  const SBrushAxis ay{34.0, sy, sy, 0.5, image.height, false, false};
  const SBrushReference ref(image, ax, ay, 35, 34, 171, 64);
  int opaque = 0;
  ExpectBrushRegion(*page, ref, 35, 34, 170, 63, &opaque);
  EXPECT_GT(opaque, 2000);
  int inked = 0;
  for (int y = 36; y <= 62; ++y) {
    for (int x = 21; x <= 200; ++x) {
      if (x > 31 && x < 174) continue;
      inked += page->Inked(x, y);
    }
  }
  for (int y = 67; y <= 72; ++y)
    for (int x = 21; x <= 200; ++x) inked += page->Inked(x, y);
  EXPECT_EQ(inked, 0) << "pixels of the path outside the viewport";
}

// The visual-brush fill of the rounded rectangle: 9 x 9 px tiles from (526,
// 694) with a blue cross over [3.6, 5.4] on each axis. The cross's top row in
// the tile bitmap is the coverage sweep's first row of a shape whose top edge
// lies on a pixel edge: 240 of 255 (as the rasterizer's known squares have
// it), so those pixels may be 15 off.
TEST_F(RenderMinbar, Mb02VisualBrushFill) {
  const SPage* page = Page("mb02.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  int wrong = 0, blue = 0, white = 0;
  for (int y = 717; y <= 756; ++y) {
    for (int x = 549; x <= 575; ++x) {
      const int tx = (x - 526) % 9, ty = (y - 694) % 9;
      const Rgb got = page->At(x, y);
      const int tolerance = tx == 4 && ty == 0 ? 15 : 2;
      const auto near = [&](const Rgb& want) {
        for (int c = 0; c < 3; ++c)
          if (std::abs(got[c] - want[c]) > tolerance) return false;
        return true;
      };
      const auto edge = [](int t) { return t <= 2 || t >= 6; };
      if (tx == 4 || ty == 4) {
        ++blue;
        if (!near({0, 0, 255}) && ++wrong <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") is not blue";
      } else if (edge(tx) && edge(ty)) {
        ++white;
        if (!near({255, 255, 255}) && ++wrong <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") is not white";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << blue << " blue and " << white << " white pixels";
  EXPECT_GT(blue, 100);
  ExpectPeriod(*page, 546, 714, 578, 759, 9, 0, 1);
  ExpectPeriod(*page, 546, 714, 578, 759, 0, 9, 1);
}

// The glyph-tile stroke of the same path, its outer half on the left side:
// green letters on white.
TEST_F(RenderMinbar, Mb02GlyphTileStroke) {
  const SPage* page = Page("mb02.xps");
  if (page == nullptr) GTEST_SKIP() << "no minbar corpus, or see the failures above";
  int count = 0, wrong = 0, letters = 0;
  for (int y = 727; y <= 950; ++y) {
    for (int x = 531; x <= 534; ++x) {
      const Rgb p = page->At(x, y);
      ++count;
      if ((p[1] < 250 || std::abs(p[0] - p[2]) > 4) && ++wrong <= 5)
        ADD_FAILURE() << "(" << x << ", " << y << ") is (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
      letters += p[0] <= 160;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << count;
  EXPECT_GE(letters * 50, count) << "at least 2% of the band is letter";
}

}  // namespace
}  // namespace Korv::Testing
