// Affine resampling: the box, bilinear and bicubic passes, the pre-reduction of
// strong reductions, the rescaled rectangle and bounds, and the guards. The
// filtered passes are compared with Anti-Grain Geometry's own RGBA resampler.
#include <gtest/gtest.h>

#include <agg_image_accessors.h>
#include <agg_image_filters.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rendering_buffer.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "CBitmapConverter.h"
#include "CImageSizerT.h"
#include "CTestBitmap.h"
#include "CTransformT.h"
#include "SRect.h"
#include "TestFormats.h"

using namespace Korv;
using namespace Korv::Test;

namespace {

// Owns one reference to a bitmap and releases it at the end of the scope, also when an assertion
// leaves the test early. Copying is deleted, as two holders would release the same reference.
// `Bitmap` is public so that its address can serve as an output argument.
struct SBitmapHolder {
  IBitmap* Bitmap = nullptr;
  SBitmapHolder() = default;
  SBitmapHolder(const SBitmapHolder&) = delete;
  ~SBitmapHolder() {
    if (Bitmap != nullptr) Bitmap->Release();
  }
};

// Copies the whole locked buffer out, so the values stay usable after Unlock. The caller picks T
// to match the channel type; the buffer is read as a plain run of such values.
template <class T>
std::vector<T> Pixels(IBitmap* bitmap) {
  void* data = nullptr;
  std::uint64_t size = 0;
  EXPECT_EQ(bitmap->Lock(&data, &size), S_OK);
  std::vector<T> values(size / sizeof(T));
  std::memcpy(values.data(), data, values.size() * sizeof(T));
  bitmap->Unlock();
  return values;
}

// Returns void because the ASSERT macros need that. The size check demands one value per channel
// and pixel with no padding between rows, the layout that the expected values in this file assume
// too.
template <class T>
void SetPixels(IBitmap* bitmap, const std::vector<T>& values) {
  void* data = nullptr;
  std::uint64_t size = 0;
  ASSERT_EQ(bitmap->Lock(&data, &size), S_OK);
  ASSERT_EQ(size, values.size() * sizeof(T));
  std::memcpy(data, values.data(), size);
  bitmap->Unlock();
}

SBitmapSize SizeOf(IBitmap* bitmap) {
  SBitmapSize size;
  bitmap->GetSize(&size);
  return size;
}

// A bitmap of random values; with `opaque`, channel 3 of every pixel is the maximum.
template <class T>
std::vector<T> MakeImage(IBitmap** out, const SPixelFormat& format, std::uint32_t w, std::uint32_t h,
                         std::uint32_t seed, bool opaque = false) {
  EXPECT_EQ(CreateBitmap(format, {w, h}, {96, 96}, out), S_OK);
  // A fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<T> values(static_cast<std::size_t>(w) * h * format.ChannelCount);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Keeps the top bits of the 32-bit random number: a shift by 24 for bytes and by 16 for 16-bit
    // values.
    values[i] = static_cast<T>(random() >> (32 - 8 * sizeof(T)));
    if (opaque && i % format.ChannelCount == 3) values[i] = static_cast<T>(~T{0});
  }
  SetPixels(*out, values);
  return values;
}

// Transform with a rectangle and bounds of the whole source.
HRESULT Resample(CBitmapConverter& converter, IBitmap* source, CTransformT<double> matrix, EResampleFilter filter,
            IBitmap** out, SRect* bounds = nullptr) {
  // The matrix came in by value, so changes the converter makes to it stay in here. Bounds passed
  // by the caller are handed on directly and do receive the rescaled result.
  SBitmapSize size = SizeOf(source);
  SRasterRect rectangle{0, 0, static_cast<std::int32_t>(size.Width), static_cast<std::int32_t>(size.Height)};
  SRect whole(0, 0, size.Width, size.Height);
  return converter.Transform(source, &rectangle, bounds != nullptr ? bounds : &whole, &matrix, filter, out);
}

// The truncated mean of k x k blocks (edge blocks clipped) of an image.
template <class T>
std::vector<T> BlockMeans(const std::vector<T>& image, std::uint32_t w, std::uint32_t h, std::uint32_t channels,
                          std::uint32_t k, std::uint32_t* tw, std::uint32_t* th) {
  *tw = (w + k - 1) / k;
  *th = (h + k - 1) / k;
  // The target size rounds up: 5 pixels in blocks of 2 give (5 + 1) / 2 = 3 columns, the last one
  // a single pixel wide.
  std::vector<T> out(static_cast<std::size_t>(*tw) * *th * channels);
  for (std::uint32_t ty = 0; ty < *th; ++ty)
    for (std::uint32_t tx = 0; tx < *tw; ++tx)
      for (std::uint32_t c = 0; c < channels; ++c) {
        // `count` holds the pixels really visited, so a clipped edge block is divided by its own
        // smaller number and not by k * k.
        std::uint64_t sum = 0, count = 0;
        for (std::uint32_t y = ty * k; y < std::min(h, ty * k + k); ++y)
          for (std::uint32_t x = tx * k; x < std::min(w, tx * k + k); ++x, ++count)
            sum += image[(static_cast<std::size_t>(y) * w + x) * channels + c];
        // Integer division drops the fraction, and the box pass is expected to match this exactly,
        // without rounding to nearest.
        out[(static_cast<std::size_t>(ty) * *tw + tx) * channels + c] = static_cast<T>(sum / count);
      }
  return out;
}

// ---------------------------------------------------------------- Examples

TEST(ResampleExamples, IdentityBoxCopies) {
  // A default matrix is the identity, where each box covers one pixel, so both channel widths must
  // come back bit for bit.
  CBitmapConverter converter;
  SBitmapHolder eight, sixteen, a, b;
  const auto v8 = MakeImage<std::uint8_t>(&eight.Bitmap, kRGB24, 7, 5, 1);
  const auto v16 = MakeImage<std::uint16_t>(&sixteen.Bitmap, Format(3, 2, CT::UInt16, AM::None, 0, CM::BGR), 7, 5, 2);
  ASSERT_EQ(Resample(converter, eight.Bitmap, {}, EResampleFilter::Box, &a.Bitmap), S_OK);
  ASSERT_EQ(Resample(converter, sixteen.Bitmap, {}, EResampleFilter::Box, &b.Bitmap), S_OK);
  EXPECT_EQ(Pixels<std::uint8_t>(a.Bitmap), v8);
  EXPECT_EQ(Pixels<std::uint16_t>(b.Bitmap), v16);
}

TEST(ResampleExamples, HalfScaleBoxMeans) {
  CBitmapConverter converter;
  SBitmapHolder source, target;
  const auto v = MakeImage<std::uint8_t>(&source.Bitmap, kGray8, 5, 3, 3);
  // 5 x 3 at one half is 2.5 x 1.5, rounded up to 3 x 2 target pixels.
  ASSERT_EQ(Resample(converter, source.Bitmap, {0.5, 0, 0, 0.5, 0, 0}, EResampleFilter::Box, &target.Bitmap), S_OK);
  EXPECT_EQ(SizeOf(target.Bitmap).Width, 3u);
  EXPECT_EQ(SizeOf(target.Bitmap).Height, 2u);
  const auto out = Pixels<std::uint8_t>(target.Bitmap);
  auto at = [&](int x, int y) { return static_cast<unsigned>(v[y * 5 + x]); };
  // The four checks cover a full block, a block cut at the right edge, one cut at the bottom, and
  // the corner. `out[5]` is column 2 of row 1, where only source pixel (4, 2) is left.
  EXPECT_EQ(out[0], (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) / 4);
  EXPECT_EQ(out[2], (at(4, 0) + at(4, 1)) / 2);
  EXPECT_EQ(out[3], (at(0, 2) + at(1, 2)) / 2);
  EXPECT_EQ(out[5], at(4, 2));
}

TEST(ResampleExamples, UniformLevelAtIdentity) {
  CBitmapConverter converter;
  SBitmapHolder source;
  ASSERT_EQ(CreateBitmap(kBGR24, {6, 4}, {96, 96}, &source.Bitmap), S_OK);
  SetPixels(source.Bitmap, std::vector<std::uint8_t>(72, 255));
  // For plain white the box mean is exact, whereas the bilinear pass is expected one level lower
  // even at identity. Both levels are pinned, so a change in rounding shows here.
  for (const auto& [filter, level] : {std::pair{EResampleFilter::Bilinear, 254}, std::pair{EResampleFilter::Box, 255}}) {
    SBitmapHolder target;
    ASSERT_EQ(Resample(converter, source.Bitmap, {}, filter, &target.Bitmap), S_OK);
    for (std::uint8_t value : Pixels<std::uint8_t>(target.Bitmap)) ASSERT_EQ(value, level);
  }
}

TEST(ResampleExamples, NegativeDiagonalNotMirrored) {
  CBitmapConverter converter;
  SBitmapHolder source, target;
  const auto v = MakeImage<std::uint8_t>(&source.Bitmap, kGray8, 4, 2, 4);
  // The matrix has a negative diagonal entry and an offset. Neither reaches the image: the pixels
  // come out unmirrored and in place.
  CTransformT<double> matrix(-1, 0, 0, 1, 5, 7);
  SRasterRect rectangle{};
  SRect bounds(0, 0, 4, 2);
  ASSERT_EQ(converter.Transform(source.Bitmap, &rectangle, &bounds, &matrix, EResampleFilter::Box, &target.Bitmap),
            S_OK);
  EXPECT_EQ(Pixels<std::uint8_t>(target.Bitmap), v);
  // The matrix is an in/out argument and returns as it was applied, here with -1 turned into 1 and
  // the offsets 5 and 7 into 0.
  EXPECT_EQ(matrix, CTransformT<double>(1, 0, 0, 1, 0, 0));
}

TEST(ResampleExamples, RectangleAndBoundsRescaled) {
  CBitmapConverter converter;
  SBitmapHolder source, target;
  MakeImage<std::uint8_t>(&source.Bitmap, kGray8, 40, 20, 5);
  // Only an output: these odd values must have no influence, because the rectangle is worked out
  // anew from the scaled bounds.
  SRasterRect rectangle{-99, 77, 3, 1};
  SRect bounds(10.4, 0, 20.2, 7);
  CTransformT<double> matrix(0.5, 0, 0, 0.5, 0, 0);
  ASSERT_EQ(converter.Transform(source.Bitmap, &rectangle, &bounds, &matrix, EResampleFilter::Box, &target.Bitmap),
            S_OK);
  // Halving gives 5.2, 0, 10.1 and 3.5. The integer rectangle holds the nearest whole numbers, 5,
  // 0, 10 and 4.
  EXPECT_DOUBLE_EQ(bounds.X, 5.2);
  EXPECT_DOUBLE_EQ(bounds.Y, 0);
  EXPECT_DOUBLE_EQ(bounds.Width, 10.1);
  EXPECT_DOUBLE_EQ(bounds.Height, 3.5);
  EXPECT_EQ(rectangle.x, 5);
  EXPECT_EQ(rectangle.y, 0);
  EXPECT_EQ(rectangle.width, 10);
  EXPECT_EQ(rectangle.height, 4);
  // Positive scales without an offset come back unchanged.
  EXPECT_EQ(matrix, CTransformT<double>(0.5, 0, 0, 0.5, 0, 0));
}

TEST(ResampleExamples, OnePixelWide) {
  CBitmapConverter converter;
  SBitmapHolder source;
  MakeImage<std::uint8_t>(&source.Bitmap, kRGB24, 1, 3000, 6);
  // A width of 1 times 0.001 must still round up to one column. The small factors also take the
  // strong reductions through more than one pass, and the column has to survive each of them.
  for (double m : {0.5, 0.1, 0.01, 0.001}) {
    for (EResampleFilter filter : {EResampleFilter::Box, EResampleFilter::Bilinear, EResampleFilter::Bicubic}) {
      SBitmapHolder target;
      ASSERT_EQ(Resample(converter, source.Bitmap, {m, 0, 0, m, 0, 0}, filter, &target.Bitmap), S_OK) << m;
      EXPECT_EQ(SizeOf(target.Bitmap).Width, 1u) << m;
    }
  }
}

TEST(ResampleExamples, FormatResolutionAndAlphaModeKept) {
  CBitmapConverter converter;
  // An unusual layout, with 16-bit channels and premultiplied alpha in channel 0, so that falling
  // back to a common format would be noticed. The two resolutions differ for the same reason.
  const SPixelFormat format = Format(4, 2, CT::UInt16, AM::Premultiplied, 0, CM::BGR);
  SBitmapHolder source, target;
  ASSERT_EQ(CreateBitmap(format, {9, 9}, {72, 300}, &source.Bitmap), S_OK);
  ASSERT_EQ(Resample(converter, source.Bitmap, {0.3, 0, 0, 0.7, 0, 0}, EResampleFilter::Bicubic, &target.Bitmap), S_OK);
  SPixelFormat f;
  SResolution r;
  target.Bitmap->GetPixelFormat(&f);
  target.Bitmap->GetResolution(&r);
  EXPECT_EQ(f, format);
  EXPECT_EQ(r.X, 72);
  EXPECT_EQ(r.Y, 300);
  EXPECT_EQ(converter.GetRun().SourceFormat, format);
  EXPECT_EQ(converter.GetRun().DestinationFormat, format);
}

TEST(ResampleExamples, WideTypesAndUnknownFilters) {
  CBitmapConverter converter;
  // Runs through the channel types with the numbers 2 to 5, which no filter supports. The factor
  // 0.001 is included because strong reductions begin with a box pass, and that one has to refuse
  // as well.
  for (int t = 2; t < 6; ++t) {
    SBitmapHolder source;
    ASSERT_EQ(CreateBitmap(Format(3, kTypeWidth[t], static_cast<CT>(t), AM::None, 0, CM::RGB), {600, 600},
                           {96, 96}, &source.Bitmap),
              S_OK);
    for (EResampleFilter filter : {EResampleFilter::Box, EResampleFilter::Bilinear, EResampleFilter::Bicubic})
      for (double m : {0.5, 0.001}) {
        IBitmap* out = nullptr;
        EXPECT_EQ(Resample(converter, source.Bitmap, {m, 0, 0, m, 0, 0}, filter, &out), E_NOTIMPL) << t << " " << m;
        EXPECT_EQ(out, nullptr);
      }
  }
  SBitmapHolder source;
  ASSERT_EQ(CreateBitmap(kRGB24, {4, 4}, {96, 96}, &source.Bitmap), S_OK);
  IBitmap* out = nullptr;
  // 3 and -1 name no filter; the call must refuse them and leave `out` null.
  EXPECT_EQ(Resample(converter, source.Bitmap, {}, static_cast<EResampleFilter>(3), &out), E_INVALIDARG);
  EXPECT_EQ(Resample(converter, source.Bitmap, {}, static_cast<EResampleFilter>(-1), &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

// A target pixel whose footprint lies wholly outside the source is 0: under a
// rotation by 45 degrees the target's corners see no source pixel.
TEST(ResampleExamples, OutsideFootprintIsZero) {
  CBitmapConverter converter;
  SBitmapHolder source, target;
  ASSERT_EQ(CreateBitmap(kRGBA32, {20, 20}, {96, 96}, &source.Bitmap), S_OK);
  SetPixels(source.Bitmap, std::vector<std::uint8_t>(1600, 200));
  // The sine and cosine of 45 degrees are both the square root of one half, so this is a pure
  // rotation without scaling.
  const double c = std::sqrt(0.5);
  for (EResampleFilter filter : {EResampleFilter::Box, EResampleFilter::Bilinear}) {
    SBitmapHolder rotated;
    ASSERT_EQ(Resample(converter, source.Bitmap, {c, c, -c, c, 0, 0}, filter, &rotated.Bitmap), S_OK);
    const auto out = Pixels<std::uint8_t>(rotated.Bitmap);
    const SBitmapSize size = SizeOf(rotated.Bitmap);
    // The first target pixel is a corner of the rotated square's enclosing rectangle, and all four
    // channels, alpha included, must be 0 there.
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out[ch], 0);
    const std::size_t centre = (static_cast<std::size_t>(size.Height / 2) * size.Width + size.Width / 2) * 4;
    // The centre sees nothing but the uniform 200; the limit of 199 leaves room for the one level
    // that the bilinear pass may lose.
    EXPECT_GE(out[centre], 199);
  }
}

// ---------------------------------------------------------------- Box

TEST(ResampleBox, MatchesBlockMeans) {
  CBitmapConverter converter;
  for (std::uint32_t k = 2; k <= 8; ++k) {
    SBitmapHolder eight, sixteen;
    // The height leaves one row over for each k, and the width leaves 3 modulo k columns. For k =
    // 4 the source is 23 x 13 and the target 6 x 4, with a last column 3 pixels wide and a last
    // row 1 pixel high.
    const std::uint32_t w = 5 * k + 3, h = 3 * k + 1;
    const auto v8 = MakeImage<std::uint8_t>(&eight.Bitmap, kBGR24, w, h, 10 + k);
    const auto v16 =
        MakeImage<std::uint16_t>(&sixteen.Bitmap, Format(2, 2, CT::UInt16, AM::Straight, 1, CM::Gray), w, h, 20 + k);
    std::uint32_t tw = 0, th = 0;
    // 1.0 / k is inexact for values such as 3 or 7, yet the footprints must still fall on whole
    // pixels, since the comparison is exact.
    const double m = 1.0 / k;
    SBitmapHolder a, b;
    ASSERT_EQ(Resample(converter, eight.Bitmap, {m, 0, 0, m, 0, 0}, EResampleFilter::Box, &a.Bitmap), S_OK);
    EXPECT_EQ(Pixels<std::uint8_t>(a.Bitmap), BlockMeans(v8, w, h, 3, k, &tw, &th)) << k;
    EXPECT_EQ(SizeOf(a.Bitmap).Width, tw);
    EXPECT_EQ(SizeOf(a.Bitmap).Height, th);
    ASSERT_EQ(Resample(converter, sixteen.Bitmap, {m, 0, 0, m, 0, 0}, EResampleFilter::Box, &b.Bitmap), S_OK);
    EXPECT_EQ(Pixels<std::uint16_t>(b.Bitmap), BlockMeans(v16, w, h, 2, k, &tw, &th)) << k;
  }
}

// Four 8-bit channels, the boxes of the widest sides among them and images
// whose last blocks are clipped on both axes; a bright image makes the widest
// rows' sums as large as they get.
TEST(ResampleBox, FourChannelBytesMatchBlockMeans) {
  // The sides 255 and 256 are the widest boxes tried here. A row of 256 pixels at 255 adds up to
  // 65,280, close below 65,535, the most that 16 bits hold.
  CBitmapConverter converter;
  const struct {
    std::uint32_t K, W, H;
    bool Bright;
  } cases[] = {{2, 13, 9, false},  {3, 17, 11, false}, {5, 23, 26, false},  {7, 50, 15, false},
               {4, 4, 4, false},   {255, 600, 300, false}, {256, 641, 259, false}, {256, 520, 257, true}};
  for (const auto& c : cases) {
    SBitmapHolder source, target;
    std::vector<std::uint8_t> v = MakeImage<std::uint8_t>(&source.Bitmap, kBGRA32, c.W, c.H, 40 + c.K);
    if (c.Bright) {
      // Channel 1 gets 254 and the others 255, so that mixed-up channels are still seen in a
      // nearly white image.
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i % 4 == 1 ? 254 : 255);
      SetPixels(source.Bitmap, v);
    }
    const double m = 1.0 / c.K;
    ASSERT_EQ(Resample(converter, source.Bitmap, {m, 0, 0, m, 0, 0}, EResampleFilter::Box, &target.Bitmap), S_OK);
    std::uint32_t tw = 0, th = 0;
    EXPECT_EQ(Pixels<std::uint8_t>(target.Bitmap), BlockMeans(v, c.W, c.H, 4, c.K, &tw, &th)) << c.K << " " << c.W;
    EXPECT_EQ(SizeOf(target.Bitmap).Width, tw);
    EXPECT_EQ(SizeOf(target.Bitmap).Height, th);
  }
}

// Indexed box passes (one byte per pixel, the pixel being its palette entry)
// give the bytes the same pass gives over the pixels themselves: boxes from 1
// to the widest side, odd and even widths, footprints clipped at every edge
// (offsets and turns push them past the image), and palettes of the brightest
// entries, which make the widest rows' sums as large as they get.
TEST(ResampleBox, IndexedPixelsMatchTheirPaletteEntries) {
  // Each row gives scale, rotation in radians, offset and source size. The turn and the offsets
  // are what move footprints over the edges; `Bright` selects the palette with the largest sums.
  const struct {
    double Scale, Turn, Dx, Dy;
    std::uint32_t W, H;
    bool Bright;
  } cases[] = {
      {1.0, 0, 0, 0, 7, 5, false},          {0.5, 0, 0, 0, 13, 9, false},       {1.0 / 13, 0, 0, 0, 200, 150, false},
      {1.0 / 12.5, 0, 0.3, 0.7, 160, 120, false}, {1.0 / 3, 0, -2.5, 1.5, 31, 29, false}, {1.0 / 7, 0.4, 3, -4, 90, 70, false},
      {1.0 / 255, 0, 0, 0, 600, 300, true},  {1.0 / 256, 0, 0, 0, 641, 259, true}, {1.0 / 256, 0, 0, 0, 520, 257, false},
      {1.0 / 64, 0, 20, 10, 300, 200, true},
  };
  std::mt19937 rng(907);
  for (const auto& c : cases) {
    std::vector<std::uint32_t> palette(256);
    // Bright entries differ in their lowest bit alone, so all channels are 255 except one that is
    // 254 or 255.
    for (auto& entry : palette) entry = c.Bright ? 0xFFFFFFFFu - (rng() % 2) : static_cast<std::uint32_t>(rng());
    std::vector<std::uint8_t> indexes(static_cast<std::size_t>(c.W) * c.H);
    for (auto& index : indexes) index = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> pixels(indexes.size() * 4);
    // Expands each index to the four bytes of its palette entry in memory order, which gives the
    // same image in direct form.
    for (std::size_t i = 0; i < indexes.size(); ++i) std::memcpy(&pixels[4 * i], &palette[indexes[i]], 4);
    // Two extra columns and rows leave target pixels at the border whose footprints reach past the
    // image.
    const std::uint32_t tw = static_cast<std::uint32_t>(std::ceil(c.W * c.Scale)) + 2;
    const std::uint32_t th = static_cast<std::uint32_t>(std::ceil(c.H * c.Scale)) + 2;
    // Runs the same box pass over either form of the image. This goes to the sizer directly, since
    // the palette is set there and the converter calls in this file offer no place for one.
    const auto run = [&](bool indexed) {
      // The stride is in bytes: one per pixel for indexes, four for full pixels.
      agg::rendering_buffer sourceRows(indexed ? indexes.data() : pixels.data(), c.W, c.H,
                                       static_cast<int>(indexed ? c.W : 4 * c.W));
      // The fill value shows up wherever a pass leaves a pixel unwritten, so both runs must also
      // write the same set of pixels.
      std::vector<std::uint8_t> out(static_cast<std::size_t>(tw) * th * 4, 0xA5);
      agg::rendering_buffer targetRows(out.data(), tw, th, static_cast<int>(4 * tw));
      CImageSizerT<> sizer;
      const double cs = c.Scale * std::cos(c.Turn), sn = c.Scale * std::sin(c.Turn);
      sizer.Matrix = CTransformT<double>(cs, sn, -sn, cs, c.Dx, c.Dy);
      sizer.PixelFormat = kBGRA32;
      // Stays 4 for the indexed run too: it is the size of the pixel after the palette lookup, not
      // of the index.
      sizer.PixelSize = 4;
      sizer.SourceRows = &sourceRows;
      sizer.ClipRight = static_cast<std::int32_t>(c.W);
      sizer.ClipBottom = static_cast<std::int32_t>(c.H);
      sizer.TargetRows = &targetRows;
      // A palette pointer marks the source rows as indexes; null means that they hold the pixels
      // themselves.
      sizer.Palette = indexed ? palette.data() : nullptr;
      sizer.Resample(EResampleFilter::Box);
      return out;
    };
    EXPECT_EQ(run(true), run(false)) << "scale " << c.Scale << " size " << c.W << " x " << c.H;
  }
}

// At 1/512 a box pass at 1/2 runs first, then one at 1/256: the result equals
// those two stages done by hand and differs from one 512 x 512 mean.
TEST(ResampleBox, PreReductionRunsTwoStages) {
  CBitmapConverter converter;
  SBitmapHolder source, target;
  const std::uint32_t w = 1300, h = 700;
  const auto v = MakeImage<std::uint8_t>(&source.Bitmap, kRGB24, w, h, 77);
  ASSERT_EQ(Resample(converter, source.Bitmap, {1.0 / 512, 0, 0, 1.0 / 512, 0, 0}, EResampleFilter::Box, &target.Bitmap),
            S_OK);
  std::uint32_t w1, h1, w2, h2, w3, h3;
  // The stages shrink 1300 x 700 to 650 x 350 and then to 3 x 2. The intermediate means are
  // truncated to bytes before they are averaged again.
  const auto stage1 = BlockMeans(v, w, h, 3, 2, &w1, &h1);
  const auto stage2 = BlockMeans(stage1, w1, h1, 3, 256, &w2, &h2);
  // One pass with blocks of 512 also gives 3 x 2, so the inequality below is about pixel values
  // and not about sizes.
  const auto once = BlockMeans(v, w, h, 3, 512, &w3, &h3);
  EXPECT_EQ(SizeOf(target.Bitmap).Width, w2);
  EXPECT_EQ(SizeOf(target.Bitmap).Height, h2);
  const auto out = Pixels<std::uint8_t>(target.Bitmap);
  EXPECT_EQ(out, stage2);
  EXPECT_NE(out, once);
}

TEST(ResampleBox, ChainedBoundsAndSizes) {
  const struct {
    const char* Name;
    double M11, M22;
    EResampleFilter Filter;
    // The box pass takes what the final pass should not. Bilinear is left with 1/16 on the
    // strongly reduced axis (0.5 / 16 = 1/32 and 0.16 / 16 = 0.01), box with 1/256 (0.256 / 256 =
    // 0.001).
    double FirstX, FirstY;  // the box pass's factors
  } cases[] = {
      {"1/32 bilinear", 1.0 / 32, 1.0 / 32, EResampleFilter::Bilinear, 0.5, 0.5},
      {"1/1000 box", 0.001, 0.001, EResampleFilter::Box, 0.256, 0.256},
      {"0.5 by 1/100 bilinear", 0.5, 0.01, EResampleFilter::Bilinear, 0.5, 0.16},
  };
  CBitmapConverter converter;
  // Odd sides make the intermediate sizes fractional, so the rounding up after each pass takes
  // part in the test.
  const std::uint32_t w = 3001, h = 2003;
  SBitmapHolder source;
  ASSERT_EQ(CreateBitmap(kGray8, {w, h}, {96, 96}, &source.Bitmap), S_OK);
  for (const auto& c : cases) {
    SBitmapHolder target;
    SRect bounds(100.5, 31.25, 2000.75, 1500.5);
    ASSERT_EQ(Resample(converter, source.Bitmap, {c.M11, 0, 0, c.M22, 0, 0}, c.Filter, &target.Bitmap, &bounds), S_OK)
        << c.Name;
    // Two passes must scale the bounds by the whole factor exactly once. The relative tolerance
    // allows for the product of two inexact factors.
    EXPECT_NEAR(bounds.X, 100.5 * c.M11, 1e-9 * 100.5 * c.M11) << c.Name;
    EXPECT_NEAR(bounds.Y, 31.25 * c.M22, 1e-9 * 31.25 * c.M22) << c.Name;
    EXPECT_NEAR(bounds.Width, 2000.75 * c.M11, 1e-9 * 2000.75 * c.M11) << c.Name;
    EXPECT_NEAR(bounds.Height, 1500.5 * c.M22, 1e-9 * 1500.5 * c.M22) << c.Name;
    // Sizes round up after each pass. For 1/32, 3001 * 0.5 = 1500.5 becomes 1501, and 1501 / 16 =
    // 93.8 becomes 94.
    const double w1 = std::ceil(w * c.FirstX), h1 = std::ceil(h * c.FirstY);
    EXPECT_EQ(SizeOf(target.Bitmap).Width, static_cast<std::uint32_t>(std::ceil(w1 * (c.M11 / c.FirstX)))) << c.Name;
    EXPECT_EQ(SizeOf(target.Bitmap).Height, static_cast<std::uint32_t>(std::ceil(h1 * (c.M22 / c.FirstY))))
        << c.Name;
  }
}

// ---------------------------------------------------------------- Filtered passes against AGG

template <class TPixFmt, class T>
std::vector<T> AggResample(const std::vector<T>& image, std::uint32_t w, std::uint32_t h, double m,
                           std::uint32_t tw, std::uint32_t th, bool bicubic) {
  // AGG's rendering buffer takes a pointer to writable memory, so the constant input is copied
  // first.
  std::vector<T> copy = image;
  agg::rendering_buffer rows(reinterpret_cast<agg::int8u*>(copy.data()), w, h, static_cast<int>(w * 4 * sizeof(T)));
  TPixFmt pixels(rows);
  agg::image_accessor_clone<TPixFmt> accessor(pixels);
  agg::trans_affine matrix(m, 0, 0, m, 0, 0);
  // AGG walks over target pixels and asks for the source position of each, so it needs the inverse
  // of the scaling matrix.
  matrix.invert();
  agg::span_interpolator_linear<> interpolator(matrix);
  // The `true` passed to calculate() below normalises the table, so the weights over a footprint
  // sum to one.
  agg::image_filter_lut table;
  if (bicubic)
    table.calculate(agg::image_filter_bicubic(), true);
  else
    table.calculate(agg::image_filter_bilinear(), true);
  agg::span_image_resample_rgba_affine<agg::image_accessor_clone<TPixFmt>> generator(accessor, interpolator, table);
  // Must come before the first generate(): it derives the filter's footprint from the scale of the
  // interpolator.
  generator.prepare();
  std::vector<typename TPixFmt::color_type> span(tw);
  std::vector<T> out(static_cast<std::size_t>(tw) * th * 4);
  for (std::uint32_t y = 0; y < th; ++y) {
    generator.generate(span.data(), 0, static_cast<int>(y), tw);
    for (std::uint32_t x = 0; x < tw; ++x) {
      T* p = &out[(static_cast<std::size_t>(y) * tw + x) * 4];
      // The components are read by name, so the output is in R, G, B, A order whatever order the
      // pixel format stores.
      p[0] = span[x].r;
      p[1] = span[x].g;
      p[2] = span[x].b;
      p[3] = span[x].a;
    }
  }
  return out;
}

// Resamples one random image with both filters at five scales and compares each result with AGG's.
// Only pixels whose whole footprint lies inside the source count, because AGG's accessor repeats
// the edge pixels and results near the border depend on that choice.
template <class TPixFmt, class T>
void CompareWithAgg(const SPixelFormat& format, int tolerance) {
  CBitmapConverter converter;
  const std::uint32_t w = 211, h = 157;
  SBitmapHolder source;
  // Opaque alpha matters: AGG caps each colour at the alpha value, and with full alpha that cap
  // changes nothing.
  const auto image = MakeImage<T>(&source.Bitmap, format, w, h, 99, true);
  for (bool bicubic : {false, true}) {
    for (double m : {1.0, 0.5, 0.37, 1.7, 0.1}) {
      SBitmapHolder target;
      ASSERT_EQ(Resample(converter, source.Bitmap, {m, 0, 0, m, 0, 0},
                    bicubic ? EResampleFilter::Bicubic : EResampleFilter::Bilinear, &target.Bitmap),
                S_OK);
      const SBitmapSize size = SizeOf(target.Bitmap);
      const auto ours = Pixels<T>(target.Bitmap);
      const auto theirs = AggResample<TPixFmt>(image, w, h, m, size.Width, size.Height, bicubic);
      // Pixels whose footprint lies inside the source.
      const double radius = (bicubic ? 2.0 : 1.0) * std::max(1.0, 1.0 / m) + 1.0;
      // `compared` guards against an empty comparison, which would leave `worst` at 0 and pass
      // without having tested anything.
      int compared = 0, worst = 0;
      for (std::uint32_t y = 0; y < size.Height; ++y) {
        // Centre of the target row, mapped back into source coordinates.
        const double sy = (y + 0.5) / m;
        // The radius is the filter's reach, widened by 1 / m for reductions, plus one pixel of
        // margin. Bicubic at 0.1 gives 2 * 10 + 1 = 21, so of 16 target rows those from 2 (centre
        // 25) to 13 (centre 135) are compared.
        if (sy - radius < 0 || sy + radius > h) continue;
        for (std::uint32_t x = 0; x < size.Width; ++x) {
          const double sx = (x + 0.5) / m;
          if (sx - radius < 0 || sx + radius > w) continue;
          ++compared;
          for (int c = 0; c < 4; ++c) {
            const std::size_t i = (static_cast<std::size_t>(y) * size.Width + x) * 4 + c;
            worst = std::max(worst, std::abs(static_cast<int>(ours[i]) - static_cast<int>(theirs[i])));
          }
        }
      }
      EXPECT_GT(compared, 0) << m;
      EXPECT_LE(worst, tolerance) << (bicubic ? "bicubic " : "bilinear ") << m;
    }
  }
}

// One level of 255 is allowed, as the two implementations may round differently.
TEST(ResampleFilter, EightBitAgainstAgg) { CompareWithAgg<agg::pixfmt_rgba32, std::uint8_t>(kRGBA32, 1); }

// The tolerance of 5 is counted in 16-bit steps out of 65,535, so it is much tighter than the one
// for bytes.
TEST(ResampleFilter, SixteenBitAgainstAgg) {
  CompareWithAgg<agg::pixfmt_rgba64, std::uint16_t>(Format(4, 2, CT::UInt16, AM::Straight, 3, CM::RGB), 5);
}

// ---------------------------------------------------------------- Guards

TEST(ResampleGuards, RefusedWithOutputsUntouched) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  SBitmapHolder plain, ten, narrow;
  ASSERT_EQ(CreateBitmap(kRGB24, {50, 40}, {96, 96}, &plain.Bitmap), S_OK);
  // Ten channels and one-byte UInt16 are both accepted by CreateBitmap, so the refusal has to come
  // from the converter.
  ASSERT_EQ(CreateBitmap(Format(10, 1, CT::UInt8, AM::None, 0, CM::NChannel), {4, 4}, {96, 96}, &ten.Bitmap), S_OK);
  ASSERT_EQ(CreateBitmap(Format(3, 1, CT::UInt16, AM::None, 0, CM::RGB), {4, 4}, {96, 96}, &narrow.Bitmap), S_OK);
  // Four rows of 12 bytes need 48; this bitmap offers 47, one too few.
  CTestBitmap* shortLock = new CTestBitmap(kRGB24, {4, 4}, 12, 47);
  // A stride of 2^31 is one more than a signed 32-bit number can hold.
  CTestBitmap* wideStride = new CTestBitmap(kGray8, {4, 1}, 0x80000000ull, 4);
  // Claims a side of 2^22 pixels with a buffer of just 16 bytes, so the size has to be refused
  // before any pixel is read.
  CTestBitmap* huge = new CTestBitmap(kGray8, {1u << 22, 1}, 1u << 22, 16);
  // The holders take over the references from `new`. The raw pointers stay valid until the end of
  // the test and are used to read the lock counts.
  SBitmapHolder holdShort, holdWide, holdHuge;
  holdShort.Bitmap = shortLock;
  holdWide.Bitmap = wideStride;
  holdHuge.Bitmap = huge;

  // `NullArgument` selects which one argument is replaced by null; the others stay valid, so the
  // expected code belongs to that argument.
  const struct {
    const char* Name;
    IBitmap* Source;
    CTransformT<double> Matrix;
    EResampleFilter Filter;
    int NullArgument;  // 0 none, 1 rectangle, 2 bounds, 3 matrix, 4 out, 5 source
    HRESULT Expected;
  } cases[] = {
      {"null rectangle", plain.Bitmap, {}, EResampleFilter::Box, 1, E_POINTER},
      {"null bounds", plain.Bitmap, {}, EResampleFilter::Box, 2, E_POINTER},
      {"null matrix", plain.Bitmap, {}, EResampleFilter::Box, 3, E_POINTER},
      {"null out", plain.Bitmap, {}, EResampleFilter::Box, 4, E_POINTER},
      {"null source", plain.Bitmap, {}, EResampleFilter::Box, 5, E_POINTER},
      {"NaN entry", plain.Bitmap, {nan, 0, 0, 1, 0, 0}, EResampleFilter::Bilinear, 0, E_INVALIDARG},
      {"infinite entry", plain.Bitmap, {1, inf, 0, 1, 0, 0}, EResampleFilter::Box, 0, E_INVALIDARG},
      {"zero matrix", plain.Bitmap, {0, 0, 0, 0, 0, 0}, EResampleFilter::Box, 0, E_INVALIDARG},
      {"singular matrix", plain.Bitmap, {1, 1, 1, 1, 0, 0}, EResampleFilter::Bicubic, 0, E_INVALIDARG},
      {"determinant overflows", plain.Bitmap, {1e200, 0, 0, 1e200, 0, 0}, EResampleFilter::Box, 0, E_INVALIDARG},
      {"sheared 1/1000 box", plain.Bitmap, {0.001, 0, 1, 0.001, 0, 0}, EResampleFilter::Box, 0, E_INVALIDARG},
      {"sheared 1/1000 bicubic", plain.Bitmap, {0.001, 0, 1, 0.001, 0, 0}, EResampleFilter::Bicubic, 0,
       E_INVALIDARG},
      {"target beyond 32 bits", plain.Bitmap, {1e9, 0, 0, 1, 0, 0}, EResampleFilter::Box, 0, E_INVALIDARG},
      {"ten channels", ten.Bitmap, {}, EResampleFilter::Box, 0, E_FAIL},
      {"UInt16 of one byte", narrow.Bitmap, {}, EResampleFilter::Bilinear, 0, E_INVALIDARG},
      {"short lock", shortLock, {}, EResampleFilter::Box, 0, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"stride beyond 32 bits", wideStride, {}, EResampleFilter::Box, 0, E_INVALIDARG},
      {"source side of 2^22", huge, {0.5, 0, 0, 0.5, 0, 0}, EResampleFilter::Box, 0, E_INVALIDARG},
  };
  CBitmapConverter converter;
  for (const auto& c : cases) {
    SRasterRect rectangle{1, 2, 3, 4};
    SRect bounds(1.5, 2.5, 3.5, 4.5);
    CTransformT<double> matrix = c.Matrix;
    // A successful call sets the offset to 0, so a 9 that survives shows that the matrix was not
    // written back.
    matrix.dx = 9;
    // Non-null, so that clearing the output on failure would be noticed as well.
    IBitmap* const sentinel = reinterpret_cast<IBitmap*>(0x10);
    IBitmap* out = sentinel;
    const HRESULT hr = converter.Transform(c.NullArgument == 5 ? nullptr : c.Source,
                                           c.NullArgument == 1 ? nullptr : &rectangle,
                                           c.NullArgument == 2 ? nullptr : &bounds,
                                           c.NullArgument == 3 ? nullptr : &matrix, c.Filter,
                                           c.NullArgument == 4 ? nullptr : &out);
    EXPECT_EQ(hr, c.Expected) << c.Name;
    EXPECT_EQ(out, sentinel) << c.Name;
    EXPECT_EQ(rectangle.x, 1) << c.Name;
    EXPECT_EQ(rectangle.height, 4) << c.Name;
    EXPECT_EQ(bounds.X, 1.5) << c.Name;
    EXPECT_EQ(bounds.Height, 4.5) << c.Name;
    EXPECT_EQ(matrix.dx, 9) << c.Name;
  }
  // A refused call must not leave its source locked.
  EXPECT_EQ(shortLock->Locks, 0);
  EXPECT_EQ(wideStride->Locks, 0);

  // Bounds that do not fit the integer rectangle.
  SRasterRect rectangle{1, 2, 3, 4};
  // The source and matrix are fine here; 1e12 exceeds a 32-bit integer and NaN has no integer
  // value, so the scaled bounds cannot become a rectangle.
  SRect bounds(1e12, 0, nan, 1);
  CTransformT<double> matrix;
  IBitmap* out = nullptr;
  EXPECT_EQ(converter.Transform(plain.Bitmap, &rectangle, &bounds, &matrix, EResampleFilter::Box, &out),
            E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(rectangle.x, 1);
}

// Locks nest: a bitmap the caller holds locked can be resampled.
TEST(ResampleExamples, SourceHeldLocked) {
  CBitmapConverter converter;
  SBitmapHolder source, target;
  const auto v = MakeImage<std::uint8_t>(&source.Bitmap, kGray8, 8, 8, 8);
  void* data = nullptr;
  std::uint64_t size = 0;
  // Held across the whole call, so the converter's own lock is a second one on the same bitmap.
  ASSERT_EQ(source.Bitmap->Lock(&data, &size), S_OK);
  ASSERT_EQ(Resample(converter, source.Bitmap, {}, EResampleFilter::Box, &target.Bitmap), S_OK);
  // The pointer from the outer lock must still be valid after the converter has unlocked, with the
  // source pixels unchanged.
  EXPECT_EQ(std::memcmp(data, v.data(), v.size()), 0);
  source.Bitmap->Unlock();
  EXPECT_EQ(Pixels<std::uint8_t>(target.Bitmap), v);
}

}  // namespace
