// An independent double-precision model of source-over compositing, written
// from the formulas (not from the kernels), plus the catalogue of format pairs
// and shapes the reference and relation tests walk through.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "BlendRunner.h"

namespace KorvTest {

struct SBlendCase {
  std::string source;
  std::string destination;
  bool color = true;
  bool sourceAlpha = false;
  bool destinationAlpha = false;
  bool premultiplied = false;
  bool alphaOnly = false;

  std::string Label() const { return source + " onto " + destination; }
};

inline const char* BitsName(int type) { return type == 0 ? "8" : type == 1 ? "16" : "F"; }

// 9 type pairs x 8 shapes x straight/premultiplied source x RGB/BGR on each
// colour side x alpha first/last on each colour side with alpha; then the 4
// alpha-only pairs.
inline std::vector<SBlendCase> AllBlendCases() {
  std::vector<SBlendCase> cases;
  for (int st = 0; st < 3; ++st) {
    for (int dt = 0; dt < 3; ++dt) {
      for (int shape = 0; shape < 8; ++shape) {
        const bool color = (shape & 4) != 0;
        const bool sourceAlpha = (shape & 2) != 0;
        const bool destinationAlpha = (shape & 1) != 0;
        for (bool premultiplied : {false, true}) {
          if (premultiplied && !sourceAlpha) continue;
          const std::string mode = sourceAlpha ? (premultiplied ? " premul" : " straight") : "";
          const int orders = color ? 2 : 1;
          // Where a colour side has alpha, it sits first or last.
          const int sourcePlaces = color && sourceAlpha ? 2 : 1;
          const int destinationPlaces = color && destinationAlpha ? 2 : 1;
          for (int so = 0; so < orders; ++so) {
            for (int dor = 0; dor < orders; ++dor) {
              for (int sp = 0; sp < sourcePlaces; ++sp) {
              for (int dp = 0; dp < destinationPlaces; ++dp) {
              SBlendCase c;
              c.color = color;
              c.sourceAlpha = sourceAlpha;
              c.destinationAlpha = destinationAlpha;
              c.premultiplied = premultiplied;
              const char* const sourceLayouts[2][2] = {{"Rgba", "Argb"}, {"Bgra", "Abgr"}};
              const char* const destinationLayouts[2][2] = {{"Rgba", "Argb"}, {"Bgra", "Abgr"}};
              const std::string sourceLayout =
                  color ? (sourceAlpha ? sourceLayouts[so][sp] : (so == 0 ? "Rgb" : "Bgr"))
                        : (sourceAlpha ? "Graya" : "Gray");
              const std::string destinationLayout =
                  color ? (destinationAlpha ? destinationLayouts[dor][dp] : (dor == 0 ? "Rgb" : "Bgr"))
                        : (destinationAlpha ? "Graya" : "Gray");
              c.source = sourceLayout + BitsName(st) + mode;
              // A destination's straight or premultiplied alpha must not matter.
              c.destination = destinationLayout + BitsName(dt) + ((shape + so) % 2 ? " premul" : "");
              cases.push_back(c);
              }
              }
            }
          }
        }
      }
    }
  }
  for (int st = 0; st < 2; ++st) {
    for (int dt = 0; dt < 2; ++dt) {
      SBlendCase c;
      c.alphaOnly = true;
      c.color = false;
      c.sourceAlpha = c.destinationAlpha = true;
      c.source = std::string("Alpha") + BitsName(st);
      c.destination = std::string("Alpha") + BitsName(dt);
      cases.push_back(c);
    }
  }
  return cases;
}

inline double MaximumOf(const SPixelFormat& f) {
  return f.DataType == EChannelType::UInt8 ? 255.0 : f.DataType == EChannelType::UInt16 ? 65535.0 : 1.0;
}

inline std::uint32_t AlphaElement(const SPixelFormat& f) {
  if (f.ColorModel == EColorModel::Gray) return 1;
  return static_cast<std::uint32_t>(f.AlphaIndex);
}

// Element indices of red, green, blue (or of gray) in a format.
inline std::vector<std::uint32_t> ColorElements(const SPixelFormat& f) {
  if (f.ColorModel == EColorModel::Gray || f.ColorModel == EColorModel::AlphaOnly) return {0};
  std::vector<std::uint32_t> colors;
  for (std::uint32_t k = 0; k < f.ChannelCount; ++k)
    if (f.AlphaMode == EAlphaMode::None || k != f.AlphaIndex) colors.push_back(k);
  if (f.ColorModel == EColorModel::BGR) std::reverse(colors.begin(), colors.end());
  return colors;
}

// Fills every element with random values: integers over their whole range,
// floats in [0, 1]; alpha elements are 0 or full now and then.
inline void RandomFill(const CTestImage& image, std::mt19937& rng) {
  const SPixelFormat& f = image.PixelFormat();
  const double maximum = MaximumOf(f);
  const bool hasAlpha = f.AlphaMode != EAlphaMode::None && f.ColorModel != EColorModel::AlphaOnly;
  for (std::uint32_t y = 0; y < image.Height(); ++y) {
    for (std::uint32_t x = 0; x < image.Width(); ++x) {
      for (std::uint32_t k = 0; k < f.ChannelCount; ++k) {
        double v = f.DataType == EChannelType::Float ? std::uniform_real_distribution<double>(0.0, 1.0)(rng)
                                                     : std::uniform_int_distribution<int>(0, int(maximum))(rng);
        const bool isAlpha = (hasAlpha && k == AlphaElement(f)) || f.ColorModel == EColorModel::AlphaOnly;
        if (isAlpha) {
          const int pick = std::uniform_int_distribution<int>(0, 7)(rng);
          if (pick == 0) v = 0;
          if (pick == 1) v = maximum;
        }
        image.Set(x, y, k, v);
      }
    }
  }
}

// The per-pixel steps of source-over, on one destination element `d` held in
// the destination's scale (`maximum`): a colour channel from the source
// fraction s with source alpha sa (straight: d(1 - sa c) + s sa c;
// premultiplied: (1 - sa c) d + min(s, sa) c), the destination's alpha, and an
// alpha-only destination from the source value v.
inline void ReferenceBlendColorChannel(double s, double sa, bool premultiplied, double coverage, double maximum,
                                       double& d) {
  const double dn = d / maximum;
  const double r = premultiplied ? (1 - sa * coverage) * dn + std::min(s, sa) * coverage
                                 : dn * (1 - sa * coverage) + s * sa * coverage;
  d = r * maximum;
}
inline void ReferenceBlendAlphaChannel(double sa, double coverage, double maximum, double& d) {
  const double dn = d / maximum;
  d = (dn * (1 - sa * coverage) + sa * coverage) * maximum;
}
inline void ReferenceBlendAlphaPixel(double v, double coverage, double maximum, double& d) {
  const double a = v * coverage;
  d = ((1 - a) * (d / maximum) + a) * maximum;
}

// The expected destination after compositing `rect` of `source` at `origin`
// onto `before`, in double precision; one value per destination element, in
// the destination's own scale (not yet rounded).
inline std::vector<double> ReferenceBlend(const CTestImage& source, const CTestImage& before, float opacity,
                                          const Korv::SRasterRect& rect, const POINT& origin,
                                          const CTestImage* mask) {
  const SPixelFormat& sf = source.PixelFormat();
  const SPixelFormat& df = before.PixelFormat();
  const std::uint32_t width = before.Width();
  const std::uint32_t height = before.Height();
  std::vector<double> out;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t k = 0; k < df.ChannelCount; ++k) out.push_back(before.Get(x, y, k));
  auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t k) -> double& {
    return out[(static_cast<std::size_t>(y) * width + x) * df.ChannelCount + k];
  };
  const double sourceMaximum = MaximumOf(sf);
  const double destinationMaximum = MaximumOf(df);
  const bool alphaOnly = sf.ColorModel == EColorModel::AlphaOnly;
  const bool sourceAlpha = sf.AlphaMode != EAlphaMode::None && !alphaOnly;
  const bool destinationAlpha = df.AlphaMode != EAlphaMode::None && !alphaOnly;
  const bool premultiplied = sourceAlpha && sf.AlphaMode == EAlphaMode::Premultiplied;
  const std::vector<std::uint32_t> sourceColors = ColorElements(sf);
  const std::vector<std::uint32_t> destinationColors = ColorElements(df);
  // Drawn area: the rectangle cut to both images (all as unsigned values).
  const auto rx = static_cast<std::uint32_t>(rect.x), ry = static_cast<std::uint32_t>(rect.y);
  const auto dx0 = static_cast<std::uint32_t>(origin.x), dy0 = static_cast<std::uint32_t>(origin.y);
  for (std::uint64_t i = 0; i < static_cast<std::uint32_t>(rect.height); ++i) {
    for (std::uint64_t j = 0; j < static_cast<std::uint32_t>(rect.width); ++j) {
      const std::uint64_t sx = rx + j, sy = ry + i, dx = dx0 + j, dy = dy0 + i;
      if (sx >= source.Width() || sy >= source.Height() || dx >= width || dy >= height) continue;
      double coverage = opacity;
      if (mask != nullptr) {
        const double m = mask->Get(std::min<std::uint64_t>(dx, mask->Width() - 1),
                                   std::min<std::uint64_t>(dy, mask->Height() - 1), 0);
        if (m == 0) continue;
        coverage = m / 255.0 * opacity;
      }
      const auto sxx = static_cast<std::uint32_t>(sx), syy = static_cast<std::uint32_t>(sy);
      const auto dxx = static_cast<std::uint32_t>(dx), dyy = static_cast<std::uint32_t>(dy);
      if (alphaOnly) {
        const double v = source.Get(sxx, syy, 0) / sourceMaximum;
        if (!(v > 0)) continue;
        ReferenceBlendAlphaPixel(v, coverage, destinationMaximum, at(dxx, dyy, 0));
        continue;
      }
      const double sa = sourceAlpha ? source.Get(sxx, syy, AlphaElement(sf)) / sourceMaximum : 1.0;
      if (!(sa > 0)) continue;
      for (std::size_t c = 0; c < destinationColors.size(); ++c) {
        const double s = source.Get(sxx, syy, sourceColors[c]) / sourceMaximum;
        ReferenceBlendColorChannel(s, sa, premultiplied, coverage, destinationMaximum,
                                   at(dxx, dyy, destinationColors[c]));
      }
      if (destinationAlpha) ReferenceBlendAlphaChannel(sa, coverage, destinationMaximum, at(dxx, dyy, AlphaElement(df)));
    }
  }
  return out;
}

// Compares a destination with reference values: integer elements within one
// step of the rounded value, float elements within 1e-6.
inline void ExpectMatchesReference(const CTestImage& destination, const std::vector<double>& expected) {
  const SPixelFormat& f = destination.PixelFormat();
  const double maximum = MaximumOf(f);
  std::size_t n = 0;
  int failures = 0;
  for (std::uint32_t y = 0; y < destination.Height(); ++y) {
    for (std::uint32_t x = 0; x < destination.Width(); ++x) {
      for (std::uint32_t k = 0; k < f.ChannelCount; ++k, ++n) {
        const double got = destination.Get(x, y, k);
        double want = expected[n];
        double tolerance = 1e-6;
        if (f.DataType != EChannelType::Float) {
          want = std::clamp(std::floor(want + 0.5), 0.0, maximum);
          tolerance = 1.0;
        }
        if (!(std::fabs(got - want) <= tolerance) && failures++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " element " << k << ": got " << got << ", expected " << want;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace KorvTest
