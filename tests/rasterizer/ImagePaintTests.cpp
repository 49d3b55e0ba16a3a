// Image paints end to end: a factory-made rasterizer, a raster context per
// target format, an image paint over a small test image and DrawPath over a
// rectangle. Expected pixels chain the sampling's plain reference sampler
// (its visits and finish, over the set-up the render loops derive for each
// span) and the double-precision source-over model of the tile blend
// handlers, weighted by the covers the same scanline rasterizer hands out.
// Every target format meets every source layout its handler choice takes;
// tile modes, tile rectangles, transforms, images and alphas are spread over
// them by a fixed rule, and one target takes every combination.
#include <gtest/gtest.h>

#include <agg_path_storage.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AffineTransform.h"
#include "CTransformT.h"
#include "Gray16SamplerStrategies.h"
#include "Gray8SamplerStrategies.h"
#include "IAGGPath.h"
#include "ImageFilterTaps.h"
#include "IRasterizer.h"
#include "LibrarySpanSteps.h"
#include "Rgba16SamplerStrategies.h"
#include "Rgba8SamplerStrategies.h"
#include "RgbaSamplerReference.h"
#include "SamplerReference.h"
#include "TileTestSupport.h"
#include "atl/CComPtr.h"

namespace KorvTest {
namespace {

using Korv::ETileMode;
using Korv::IRasterContext;
using Korv::IRasterImage;
using Korv::IRasterizer;
using Korv::IRasterPaintImage;
using Korv::IRasterPath;
using Korv::IScanlineRasterizer;
using Korv::SBitmapSize;
using Korv::SRasterRect;
using Korv::SRect;

// Draws image paints through the factory's objects and checks the pixels against a reference
// calculation. RunPaintCase fills a target and a source with random pixels, draws a rectangle,
// then replays the draw: Covers rasterizes the same path again, ReferenceSamples works out the
// colours of the covered pixels, and ReferenceTileBlendPixel blends them into a copy of the old
// target. The generators have constant seeds and run on from case to case, so adding or moving a
// case changes the pixels of later ones. SCoreRig serves the tests that compare real draws with
// each other or leave out the image.
constexpr std::uint32_t kWidth = 14;
constexpr std::uint32_t kHeight = 10;

// One draw to make. The transform and image fields are indexes that the real draw and the
// reference both look up, so the two sides work from the same values.
struct SPaintCase {
  STileTarget target;
  std::string source;  // CTestImage format name
  ETileMode mode = ETileMode::None;
  bool fractional = false;  // the tile rectangle has a fractional part
  int transform = 0;        // index into Transforms()
  int image = 0;            // 0: 5 x 3, 1: 7 x 4
  double opacity = 1.0;
  bool halfEdge = false;  // the path's left edge halfway through a pixel
  bool aliased = false;

  // Names the case in failure output. The enum value indexes the table directly, so the names have
  // to follow ETileMode's numeric order from 0 to 4.
  std::string Label() const {
    static const char* const modes[] = {"None", "Tile", "FlipX", "FlipY", "FlipXY"};
    return std::string(target.name) + " <- " + source + ", " + modes[static_cast<int>(mode)] +
           (fractional ? " fractional" : " whole") + ", transform " + std::to_string(transform) + ", image " +
           std::to_string(image) + (halfEdge ? ", half edge" : "") + (aliased ? ", aliased" : "");
  }
};

// Paint space to target pixels: identity, translate (0.37, -1.25), scale 2,
// scale 1/3 and rotate 30 degrees, each then moved one pixel in.
const std::vector<agg::trans_affine>& Transforms() {
  // Built once on first use and shared, so a caller must copy an entry before changing it, as
  // ReferenceSamples does to invert one.
  static const std::vector<agg::trans_affine> all = [] {
    std::vector<agg::trans_affine> t = {
        agg::trans_affine(),
        agg::trans_affine_translation(0.37, -1.25),
        agg::trans_affine_scaling(2.0),
        agg::trans_affine_scaling(1.0 / 3.0),
        agg::trans_affine_rotation(30.0 * 3.14159265358979323846 / 180.0),
    };
    // AGG's *= applies the right-hand transform last, so the move is one target pixel whatever the
    // scale: under scale 2, paint point (1, 1) goes to (2, 2) and then to (3, 3).
    for (auto& m : t) m *= agg::trans_affine_translation(1, 1);
    return t;
  }();
  return all;
}

// Random channel values; alphas 0, half and full in turn with the rest.
void FillSource(CTestImage& image, std::mt19937& rng) {
  const SPixelFormat& f = image.PixelFormat();
  const double maximum = f.DataType == EChannelType::UInt16 ? 65535.0 : 255.0;
  // An alpha-only image counts as having no separate alpha, so its channel gets plain random
  // values instead of the three fixed levels.
  const bool hasAlpha = f.AlphaMode != EAlphaMode::None && f.ColorModel != EColorModel::AlphaOnly;
  std::uniform_int_distribution<int> value(0, static_cast<int>(maximum));
  // The middle level is the same fraction at both depths: 128 x 257 = 32896 and 255 x 257 = 65535.
  const double alphas[3] = {0, f.DataType == EChannelType::UInt16 ? 32896.0 : 128.0, maximum};
  std::uint32_t n = 0;
  for (std::uint32_t y = 0; y < image.Height(); ++y) {
    for (std::uint32_t x = 0; x < image.Width(); ++x, ++n) {
      const double a = alphas[(n + static_cast<std::uint32_t>(value(rng))) % 3];
      for (std::uint32_t k = 0; k < f.ChannelCount; ++k) {
        // A value is drawn for the alpha channel too and then replaced. Premultiplied colour is
        // scaled and floored: 200 with alpha 128 gives 200 x 128 / 255 = 100.4, stored as 100, and
        // alpha 0 forces 0.
        double v = value(rng);
        if (hasAlpha && k == f.AlphaIndex) v = a;
        // Premultiplied colours do not exceed their alpha.
        else if (hasAlpha && f.AlphaMode == EAlphaMode::Premultiplied) v = std::floor(v * a / maximum);
        image.Set(x, y, k, v);
      }
    }
  }
}

// The covers of the path's pixels as a scanline rasterizer of that kind gives them.
std::vector<std::uint8_t> Covers(IRasterizer* factory, bool aliased, agg::path_storage& path) {
  // One byte per target pixel, row after row without padding. Pixels that the sweep does not reach
  // stay 0, which Runs reads as a gap.
  std::vector<std::uint8_t> covers(kWidth * kHeight, 0);
  CComPtr<IScanlineRasterizer> ras;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
  // function that returns one.
  EXPECT_EQ(factory->CreateScanlineRasterizer(aliased ? Korv::EScanlineRasterizerKind::Aliased
                                                      : Korv::EScanlineRasterizerKind::AntiAliased,
                                              &ras),
            S_OK);
  const SRect box(0, 0, kWidth, kHeight);
  // The write into covers has no bounds check of its own; the clip box, and paths that stay inside
  // the target, keep its index in range.
  ras->SetClipBox(&box);
  agg::conv_curve<agg::path_storage> curve(path);
  ras->AddPath(&curve);
  agg::scanline32_u8 sl;
  if (!ras->RewindScanlines()) return covers;
  // AGG's unpacked scanline sizes its cover array from these limits, so the reset belongs after
  // the rewind and before the first sweep.
  sl.reset(ras->MinX(), ras->MaxX());
  while (ras->SweepScanline(&sl)) {
    auto span = sl.begin();
    for (unsigned n = sl.num_spans(); n > 0; --n, ++span) {
      // A negative length is AGG's mark for a solid span, whose single cover stands for the whole
      // run; a positive one comes with a cover per pixel.
      const int len = span->len < 0 ? -span->len : span->len;
      for (int i = 0; i < len; ++i) {
        covers[static_cast<std::size_t>(sl.y()) * kWidth + span->x + i] =
            span->len < 0 ? span->covers[0] : span->covers[i];
      }
    }
  }
  return covers;
}

// The spans of each row: runs of covered pixels (AGG's unpacked scanline
// joins neighbouring cells).
std::vector<std::pair<std::uint32_t, std::uint32_t>> Runs(const std::vector<std::uint8_t>& covers, std::uint32_t y) {
  // Covers 0 0 255 255 0 128 give (2, 2) and (5, 1) as start and length. A change of cover does
  // not split a run, a zero does. The reference prepares its sampling once per run, so the runs
  // must match the spans of the real sweep.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (std::uint32_t x = 0; x < kWidth;) {
    if (covers[y * kWidth + x] == 0) {
      ++x;
      continue;
    }
    const std::uint32_t start = x;
    while (x < kWidth && covers[y * kWidth + x] != 0) ++x;
    runs.push_back({start, x - start});
  }
  return runs;
}

// The sampled colours of every covered pixel, from the reference sampler.
template <class Out>
std::map<std::uint32_t, std::vector<std::uint8_t>> ReferenceSamples(const SPaintCase& c, const CTestImage& image,
                                                                    const std::vector<std::uint8_t>& covers,
                                                                    const SRasterRect& sourceRect,
                                                                    const SRect& tileRect) {
  // Derives the state of a span with the library's own set-up steps and leaves the pixels to the
  // reference sampler. The result maps y * kWidth + x to the kSize bytes of one sampled colour;
  // pixels without cover have no entry.
  constexpr unsigned kSize = Out::ColorSize;
  agg::rendering_buffer rows(image.Bytes(), image.Width(), image.Height(), static_cast<int>(image.Stride()));
  Korv::CTilePixelsT<kSize> pixels;
  pixels.SourceFormat = image.PixelFormat();
  pixels.SourceBuffer = &rows;
  pixels.SourcePixelSize = static_cast<std::uint32_t>(image.PixelFormat().ChannelCount * image.PixelFormat().BytesPerChannel);
  Korv::CTilePixelSamplerT<kSize> sampler(&pixels);
  // Sampling goes backwards, from target pixel to paint space, hence the inverse.
  agg::trans_affine inverse = Transforms()[c.transform];
  inverse.invert();
  Korv::CLinearSpanInterpolator interpolator(&inverse);
  agg::image_filter_lut table;
  Korv::BuildBilinearFilterTable(table);
  // The generator points at the local sampler, interpolator and filter table, which therefore have
  // to outlive the loops below. Prepare is called once, after the rectangles and the mode are set.
  Korv::CTileSpanGeneratorT<kSize> g;
  g.Sampler = &sampler;
  g.Interpolator = &interpolator;
  g.FilterTable = &table;
  g.SourceRect = sourceRect;
  g.TileRect = tileRect;
  g.TileMode = static_cast<std::int32_t>(c.mode);
  g.Prepare();

  const SPixelFormat& f = image.PixelFormat();
  const bool wide = f.DataType == EChannelType::UInt16;
  const bool alphaOnly = f.ColorModel == EColorModel::AlphaOnly;
  const bool gray = f.ColorModel == EColorModel::Gray || alphaOnly;
  // -1 tells the reference that there is no separate alpha to read. Alpha-only images get it too,
  // although their channel is alpha.
  const int alphaIndex =
      alphaOnly || f.AlphaMode == EAlphaMode::None ? -1 : static_cast<int>(f.AlphaIndex);
  std::map<std::uint32_t, std::vector<std::uint8_t>> samples;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (const auto& [x0, len] : Runs(covers, y)) {
      // Positions are taken at pixel centres, so a run from column 1 begins at 1.5. Begin,
      // PrepareSpan and CreateStrategy run in this order for each run, before the sampler's
      // limits, scale and footprint are copied into the reference's set-up.
      interpolator.Begin(x0 + 0.5, y + 0.5, len);
      const Korv::STileSpanSetup setup = Korv::PrepareSpan<Out>(g);
      Korv::CreateStrategy<Out>(sampler, g, setup);
      SRefSetup r = RasterSetup(rows, pixels.SourcePixelSize);
      r.Mode = c.mode;
      r.Filter = !setup.Fractional;
      r.MinX = sampler.XMin;
      r.MaxX = sampler.XMax;
      r.MinY = sampler.YMin;
      r.MaxY = sampler.YMax;
      r.Tile = sampler.TileRect;
      r.NoMinifyX = sampler.SmallScaleX != 0;
      r.NoMinifyY = sampler.SmallScaleY != 0;
      r.ScaleX = sampler.Scale.x;
      r.ScaleY = sampler.Scale.y;
      r.ExtentX = sampler.FootprintX;
      r.ExtentY = sampler.FootprintY;
      const CRefSampler ref(r);
      for (std::uint32_t i = 0; i < len; ++i) {
        // Stays all zero when the set-up is degenerate, as the reference sampler is then skipped.
        std::vector<std::uint8_t> out(kSize, 0);
        if (!setup.Degenerate) {
          const std::vector<SRefVisit> visits =
              ref.Visits(interpolator.X, interpolator.X - setup.OffsetX, interpolator.Y, interpolator.Y - setup.OffsetY,
                         setup.FilterScale, setup.Weights, g.RxInv, g.RyInv);
          // Two-byte colours are picked by size and Gray16 by type. The element read follows the
          // source image and not Out, so an 8-bit source on a 16-bit target takes the uint8_t
          // branch.
          if constexpr (kSize == 2 || std::is_same_v<Out, Korv::Gray16>) {
            if (wide)
              RefFinish<Out, std::uint16_t>(ref, visits, alphaIndex, false, out.data());
            else
              RefFinish<Out, std::uint8_t>(ref, visits, alphaIndex, false, out.data());
          } else {
            // LayoutsFor pairs no gray source with a colour target; this catches a case table that
            // does.
            EXPECT_FALSE(gray);
            const int layout = Korv::SampleLayout::RgbaSourceIndex(f.ColorModel, f.DataType, f.AlphaMode);
            RefFinishRgba<typename Out::OutElement>(ref, visits, kRgbaLayouts[layout], c.mode != ETileMode::None,
                                                    false, out.data());
          }
        }
        samples[y * kWidth + x0 + i] = out;
        // Advanced outside the degenerate test, so that the position stays in step with i.
        interpolator.X += interpolator.DX;
        interpolator.Y += interpolator.DY;
      }
    }
  }
  return samples;
}

template <class T>
CComPtr<T> Take(T* raw) {
  CComPtr<T> p;
  p.Attach(raw);
  return p;
}

// Draws the case through a context and compares with the reference.
void RunPaintCase(const SPaintCase& c, std::mt19937& rng) {
  SCOPED_TRACE(c.Label());
  const ERasterColorType type = Korv::RasterColorTypeOf(c.target.format);
  const SPixelFormat targetFormat = Format(c.target.name);
  const std::uint64_t pixel = targetFormat.ChannelCount * targetFormat.BytesPerChannel;
  // For a four-byte pixel the stride is 4 x 14 + 5 = 61, which exposes code that takes rows to be
  // packed. The extra bytes are compared at the end.
  CTestImage target(targetFormat, kWidth, kHeight, pixel * kWidth + 5, 1);
  RandomFill(target, rng);
  const std::vector<std::uint8_t> before = target.Snapshot();
  // Keeps the pixels from before the draw in a second image so that Get can read them by channel.
  // Format and stride are the same, so the snapshot copies across byte for byte.
  CTestImage original(targetFormat, kWidth, kHeight, pixel * kWidth + 5, 1);
  std::memcpy(original.Bytes(), before.data(), before.size());

  const std::uint32_t w = c.image == 0 ? 5 : 7;
  const std::uint32_t h = c.image == 0 ? 3 : 4;
  CTestImage image(c.source, w, h);
  FillSource(image, rng);
  const SRasterRect sourceRect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  // For the 5 x 3 image the fractional rectangle is built from 0.5, 0.25, 3.75 and 2.5; the whole
  // one has the bounds of the image.
  const SRect tileRect = c.fractional ? SRect(0.5, 0.25, w - 1.25, h - 0.5) : SRect(0, 0, w, h);

  CComPtr<IRasterizer> factory;
  // A failing ASSERT leaves this function but not the test that called it, which is why the two
  // big loops look at HasFatalFailure after each case.
  ASSERT_EQ(Korv::CreateRasterizer(&factory), S_OK);
  CComPtr<IRasterContext> context;
  ASSERT_EQ(factory->CreateRasterContext(&targetFormat, &context), S_OK);
  CComPtr<IRasterImage> targetImage;
  ASSERT_EQ(factory->CreateRasterImage(&targetFormat, &targetImage), S_OK);
  const SBitmapSize size{kWidth, kHeight};
  // The draw lands in the test image's own memory and nothing is copied back, so target must stay
  // alive while the context can draw.
  ASSERT_EQ(targetImage->SetBuffer(target.Bytes(), target.DataSize(), &size, target.Stride(), &targetFormat), S_OK);
  ASSERT_EQ(context->SetTarget(targetImage), S_OK);
  CComPtr<IScanlineRasterizer> ras;
  ASSERT_EQ(factory->CreateScanlineRasterizer(
                c.aliased ? Korv::EScanlineRasterizerKind::Aliased : Korv::EScanlineRasterizerKind::AntiAliased, &ras),
            S_OK);
  ASSERT_EQ(context->SetScanlineRasterizer(ras), S_OK);

  const SPixelFormat sourceFormat = image.PixelFormat();
  CComPtr<IRasterImage> sourceImage;
  ASSERT_EQ(factory->CreateRasterImage(&sourceFormat, &sourceImage), S_OK);
  const SBitmapSize sourceSize{w, h};
  ASSERT_EQ(sourceImage->SetBuffer(image.Bytes(), image.DataSize(), &sourceSize, image.Stride(), &sourceFormat), S_OK);
  CComPtr<IRasterPaintImage> paint;
  ASSERT_EQ(factory->CreateImagePaint(&sourceFormat, &paint), S_OK);
  ASSERT_EQ(paint->SetTileMode(c.mode), S_OK);
  ASSERT_EQ(paint->SetSourceRect(&sourceRect), S_OK);
  ASSERT_EQ(paint->SetTileRect(&tileRect), S_OK);
  ASSERT_EQ(paint->SetImage(sourceImage), S_OK);
  ASSERT_EQ(context->SetPaint(paint, Korv::EDrawPathMode::Fill), S_OK);
  const agg::trans_affine& m = Transforms()[c.transform];
  const Korv::CTransformT<double> transform = TransformOf(m);
  ASSERT_EQ(context->SetTransform(&transform, 2), S_OK);
  ASSERT_EQ(context->SetOpacity(c.opacity, 0), S_OK);

  agg::path_storage rect;
  // The rectangle leaves a border of one pixel where nothing may change. With halfEdge its left
  // side moves to 0.5 and takes half of column 0.
  rect.move_to(c.halfEdge ? 0.5 : 1, 1);
  rect.line_to(kWidth - 1, 1);
  rect.line_to(kWidth - 1, kHeight - 1);
  rect.line_to(c.halfEdge ? 0.5 : 1, kHeight - 1);
  rect.close_polygon();
  CComPtr<IRasterPath> path;
  ASSERT_EQ(factory->CreateRasterPath(&path), S_OK);
  {
    // The outline is copied into the path object's AGG storage, so rect remains available for
    // Covers, which needs the identical shape. The block gives the inner interface back before the
    // draw.
    CComPtr<Korv::IAGGPath> inner;
    ASSERT_EQ(path->QueryInterface(Korv::IID_IAGGPath, reinterpret_cast<void**>(&inner)), S_OK);
    agg::path_storage* storage = nullptr;
    ASSERT_EQ(inner->GetPathStorage(&storage), S_OK);
    *storage = rect;
  }
  ASSERT_EQ(context->DrawPath(path, Korv::EDrawPathMode::Fill), S_OK);

  // Asks a new rasterizer of the same kind, so the result does not depend on the state the draw
  // left in ras.
  const std::vector<std::uint8_t> covers = Covers(factory, c.aliased, rect);
  std::map<std::uint32_t, std::vector<std::uint8_t>> samples;
  // The sample type follows the target's format, so a 16-bit source on an 8-bit target is sampled
  // to 8 bits before it is blended.
  switch (type) {
    case ERasterColorType::Gray8: samples = ReferenceSamples<Korv::Gray8>(c, image, covers, sourceRect, tileRect); break;
    case ERasterColorType::Gray16: samples = ReferenceSamples<Korv::Gray16>(c, image, covers, sourceRect, tileRect); break;
    case ERasterColorType::Rgba8: samples = ReferenceSamples<Korv::Rgba8>(c, image, covers, sourceRect, tileRect); break;
    case ERasterColorType::Rgba16: samples = ReferenceSamples<Korv::Rgba16>(c, image, covers, sourceRect, tileRect); break;
  }
  // Alpha-only sources are excluded whatever their mode says, as they hold no colour that alpha
  // could have multiplied.
  const bool premultiplied =
      sourceFormat.AlphaMode == EAlphaMode::Premultiplied && sourceFormat.ColorModel != EColorModel::AlphaOnly;
  // Starts as the old target in row, column, channel order, so pixel at begins at at *
  // ChannelCount. Pixels without a sample keep these values, which is how strays outside the path
  // are caught.
  std::vector<double> expected;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      for (std::uint32_t k = 0; k < targetFormat.ChannelCount; ++k) expected.push_back(original.Get(x, y, k));
  for (const auto& [at, bytes] : samples) {
    CColorRecords record(type);
    std::vector<std::uint32_t> channels;
    for (std::uint32_t k = 0; k < RecordChannels(type); ++k) {
      if (IsWide(type)) {
        // Copied with memcpy because the sample is a vector of bytes, and reading it through a
        // uint16_t pointer would break the aliasing rules.
        std::uint16_t v;
        std::memcpy(&v, &bytes[k * 2], 2);
        channels.push_back(v);
      } else {
        channels.push_back(bytes[k]);
      }
    }
    record.Add(channels);
    // Cover and opacity form one weight: cover 128 with opacity 0.6 gives 128 / 255 x 0.6, about
    // 0.301.
    const double coverage = covers[at] / 255.0 * c.opacity;
    ReferenceTileBlendPixel(c.target.format, targetFormat, record, 0, premultiplied, coverage,
                            &expected[static_cast<std::size_t>(at) * targetFormat.ChannelCount]);
  }
  ExpectMatchesReference(target, expected);
  // The row padding stays as it was.
  const std::vector<std::uint8_t> after = target.Snapshot();
  for (std::uint32_t y = 0; y + 1 < kHeight; ++y)
    for (std::uint64_t i = pixel * kWidth; i < target.Stride(); ++i)
      ASSERT_EQ(after[y * target.Stride() + i], before[y * target.Stride() + i]) << "padding of row " << y;
}

// The source layouts the handler choice takes for each colour type.
std::vector<std::string> LayoutsFor(ERasterColorType type) {
  // Gray targets take gray sources of both depths, and the two alpha-only layouts are added for
  // Gray8 alone. That makes 8 layouts for Gray8, 6 for Gray16 and 12 for the colour types.
  if (type == ERasterColorType::Gray8 || type == ERasterColorType::Gray16) {
    std::vector<std::string> gray = {"Gray8", "Graya8 straight", "Graya8 premul", "Gray16", "Graya16 straight",
                                     "Graya16 premul"};
    if (type == ERasterColorType::Gray8) {
      gray.push_back("Alpha8");
      gray.push_back("Alpha16");
    }
    return gray;
  }
  std::vector<std::string> colour;
  for (const char* model : {"Rgb", "Bgr"})
    for (const char* bits : {"8", "16"}) {
      colour.push_back(std::string(model) + bits);
      colour.push_back(std::string(model) + "a" + bits + " straight");
      colour.push_back(std::string(model) + "a" + bits + " premul");
    }
  return colour;
}

// Every target with every layout its choice takes; the 100 combinations of
// tile mode, tile rectangle, transform and image are dealt out over them.
TEST(ImagePaint, EveryTargetWithEveryLayout) {
  std::mt19937 rng(3201);
  int n = 0;
  for (const STileTarget& target : TileTargets()) {
    for (const std::string& layout : LayoutsFor(Korv::RasterColorTypeOf(target.format))) {
      for (int pass = 0; pass < 2; ++pass, ++n) {
        // 37 shares no factor with 100, so 100 consecutive n visit each k once, in scattered
        // order. Example: n = 2 gives k = 74, which splits into mode 4 (FlipXY), a whole
        // rectangle, transform 2 (scale 2) and image 1 (7 x 4).
        const int k = (n * 37) % 100;
        SPaintCase c;
        c.target = target;
        c.source = layout;
        c.mode = static_cast<ETileMode>(k % 5);
        c.fractional = (k / 5) % 2 != 0;
        c.transform = (k / 10) % 5;
        c.image = (k / 50) % 2;
        // The two passes of a layout also get different k, so the second is a new combination and
        // not the first one drawn again at lower opacity.
        c.opacity = pass == 0 ? 1.0 : 0.6;
        RunPaintCase(c, rng);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// One target, one layout with alpha, every combination.
TEST(ImagePaint, EveryTileModeRectangleTransformAndImage) {
  std::mt19937 rng(3202);
  // Counts straight through 5 x 2 x 5 x 2 = 100 combinations, the mode changing fastest and the
  // image slowest: k = 99 is FlipXY, fractional, rotated, 7 x 4.
  for (int k = 0; k < 100; ++k) {
    SPaintCase c;
    c.target = {Korv::ERasterPixelFormat::Bgra32, "Bgra8"};
    c.source = "Rgba8 straight";
    c.mode = static_cast<ETileMode>(k % 5);
    c.fractional = (k / 5) % 2 != 0;
    c.transform = (k / 10) % 5;
    c.image = (k / 50) % 2;
    RunPaintCase(c, rng);
    if (HasFatalFailure()) return;
  }
}

// A path edge halfway through a pixel: its cover is in the weight; the
// aliased rasterizer's covers too.
TEST(ImagePaint, CoverOfAHalfPixelEdgeAndAliasedCovers) {
  std::mt19937 rng(3203);
  for (const STileTarget& target : {STileTarget{Korv::ERasterPixelFormat::Rgb24, "Rgb8"},
                                    STileTarget{Korv::ERasterPixelFormat::GrayAlpha16, "Graya16"}}) {
    for (bool aliased : {false, true}) {
      SPaintCase c;
      c.target = target;
      // Source and target differ in depth in both pairs, 16 bits into 8 and 8 bits into 16.
      c.source = target.format == Korv::ERasterPixelFormat::Rgb24 ? "Bgra16 premul" : "Graya8 straight";
      c.mode = ETileMode::FlipXY;
      c.transform = 4;
      // Column 0 is half inside the path. What the aliased kind makes of it is not assumed, since
      // Covers asks a rasterizer of that same kind.
      c.halfEdge = true;
      c.aliased = aliased;
      RunPaintCase(c, rng);
    }
  }
}

// A Bgra32 context over a 14 x 10 target with a tiled 5 x 3 image paint, for
// the render core's own cases.
struct SCoreRig {
  // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed step here is reported
  // and the remaining ones still run.
  explicit SCoreRig(bool aliased = false) : target("Bgra8", kWidth, kHeight), image("Rgba8 straight", 5, 3) {
    target.Fill({255, 255, 255, 255});
    std::mt19937 rng(77);
    // The fixed seed gives two rigs identical images, which the tests comparing one rig's pixels
    // with another's rely on.
    FillSource(image, rng);
    const SPixelFormat tf = target.PixelFormat();
    EXPECT_EQ(Korv::CreateRasterizer(&factory), S_OK);
    EXPECT_EQ(factory->CreateRasterContext(&tf, &context), S_OK);
    EXPECT_EQ(factory->CreateRasterImage(&tf, &targetImage), S_OK);
    const SBitmapSize size{kWidth, kHeight};
    EXPECT_EQ(targetImage->SetBuffer(target.Bytes(), target.DataSize(), &size, target.Stride(), &tf), S_OK);
    EXPECT_EQ(context->SetTarget(targetImage), S_OK);
    EXPECT_EQ(factory->CreateScanlineRasterizer(
                  aliased ? Korv::EScanlineRasterizerKind::Aliased : Korv::EScanlineRasterizerKind::AntiAliased, &ras),
              S_OK);
    EXPECT_EQ(context->SetScanlineRasterizer(ras), S_OK);
    const SPixelFormat sf = image.PixelFormat();
    EXPECT_EQ(factory->CreateRasterImage(&sf, &sourceImage), S_OK);
    const SBitmapSize sourceSize{5, 3};
    EXPECT_EQ(sourceImage->SetBuffer(image.Bytes(), image.DataSize(), &sourceSize, image.Stride(), &sf), S_OK);
    EXPECT_EQ(factory->CreateImagePaint(&sf, &paint), S_OK);
    EXPECT_EQ(paint->SetTileMode(ETileMode::Tile), S_OK);
    const SRasterRect sourceRect{0, 0, 5, 3};
    const SRect tileRect(0, 0, 5, 3);
    EXPECT_EQ(paint->SetSourceRect(&sourceRect), S_OK);
    EXPECT_EQ(paint->SetTileRect(&tileRect), S_OK);
    EXPECT_EQ(paint->SetImage(sourceImage), S_OK);
    EXPECT_EQ(context->SetPaint(paint, Korv::EDrawPathMode::Fill), S_OK);
    // A rotated, scaled paint, so edges and interior differ.
    Korv::CTransformT<double> t;
    // A rotation of about 22.6 degrees with a scale of 1.3, the square root of 1.2 x 1.2 + 0.5 x
    // 0.5.
    t.m11 = 1.2;
    t.m12 = 0.5;
    t.m21 = -0.5;
    t.m22 = 1.2;
    t.dx = 0.3;
    t.dy = 0.7;
    EXPECT_EQ(context->SetTransform(&t, 2), S_OK);
    EXPECT_EQ(factory->CreateRasterPath(&path), S_OK);
    CComPtr<Korv::IAGGPath> inner;
    EXPECT_EQ(path->QueryInterface(Korv::IID_IAGGPath, reinterpret_cast<void**>(&inner)), S_OK);
    agg::path_storage* storage = nullptr;
    EXPECT_EQ(inner->GetPathStorage(&storage), S_OK);
    // A triangle: its sloped edge is anti-aliased or not.
    storage->move_to(1.3, 1.2);
    // AliasedAndAntiAliasedInteriorsAgree repeats these corners to find the covered pixels, so the
    // two outlines have to change together.
    storage->line_to(13, 1.2);
    storage->line_to(1.3, 9.6);
    storage->close_polygon();
  }
  // Draws over whatever the target holds, so fill the target again before a second draw that is to
  // be compared.
  HRESULT Draw() { return context->DrawPath(path, Korv::EDrawPathMode::Fill); }

  // Members are destroyed in reverse order, so the interface pointers below go first and the pixel
  // memory given to the raster images goes last. Keep both images above the pointers.
  CTestImage target;
  CTestImage image;
  CComPtr<IRasterizer> factory;
  CComPtr<IRasterContext> context;
  CComPtr<IRasterImage> targetImage;
  CComPtr<IScanlineRasterizer> ras;
  CComPtr<IRasterImage> sourceImage;
  CComPtr<IRasterPaintImage> paint;
  CComPtr<IRasterPath> path;
};

// SetPaint accepts a paint that has no image; DrawPath is what answers E_NOINTERFACE, and it must
// leave the target as it was.
TEST(ImagePaint, PaintWithoutAnImageDrawsNothing) {
  SCoreRig rig;
  CComPtr<IRasterPaintImage> empty;
  const SPixelFormat sf = rig.image.PixelFormat();
  ASSERT_EQ(rig.factory->CreateImagePaint(&sf, &empty), S_OK);
  ASSERT_EQ(rig.context->SetPaint(empty, Korv::EDrawPathMode::Fill), S_OK);
  const std::vector<std::uint8_t> before = rig.target.Snapshot();
  EXPECT_EQ(rig.Draw(), E_NOINTERFACE);
  EXPECT_EQ(rig.target.Snapshot(), before);
}

// The clip mask reaches the blender when it is enabled, and not once it is
// disabled again.
TEST(ImagePaint, ClipMaskOnlyWhileEnabled) {
  SCoreRig rig;
  CTestImage maskPixels("Alpha8", kWidth, kHeight);
  // 255 in columns 0 to 6 and 0 in columns 7 to 13, which cuts the triangle in two.
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) maskPixels.Set(x, y, 0, x < 7 ? 255 : 0);
  const SPixelFormat mf = maskPixels.PixelFormat();
  CComPtr<IRasterImage> mask;
  ASSERT_EQ(rig.factory->CreateRasterImage(&mf, &mask), S_OK);
  const SBitmapSize size{kWidth, kHeight};
  ASSERT_EQ(mask->SetBuffer(maskPixels.Bytes(), maskPixels.DataSize(), &size, maskPixels.Stride(), &mf), S_OK);
  ASSERT_EQ(rig.context->SetClipMask(mask, 0, nullptr), S_OK);

  // A second rig without a mask supplies the expected pixels.
  SCoreRig plain;
  ASSERT_EQ(plain.Draw(), S_OK);
  ASSERT_EQ(rig.context->EnableClipMask(1), S_OK);
  ASSERT_EQ(rig.Draw(), S_OK);
  // Counts the channels that the unmasked draw changed right of the cut. If the triangle ended
  // before column 7, a white right half would prove nothing.
  int drawnRight = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      for (std::uint32_t k = 0; k < 4; ++k) {
        // A mask value of 255 must leave the blend exactly as it is, so there is no tolerance.
        if (x < 7) {
          EXPECT_EQ(rig.target.Get(x, y, k), plain.target.Get(x, y, k)) << x << "," << y;
        } else {
          EXPECT_EQ(rig.target.Get(x, y, k), 255) << x << "," << y;
          drawnRight += plain.target.Get(x, y, k) != 255;
        }
      }
    }
  }
  EXPECT_GT(drawnRight, 0) << "the path reaches the masked half";
  ASSERT_EQ(rig.context->EnableClipMask(0), S_OK);
  // The masked draw left its pixels behind, and blending translucent samples over them would not
  // match the single draw in plain.
  rig.target.Fill({255, 255, 255, 255});
  ASSERT_EQ(rig.Draw(), S_OK);
  EXPECT_EQ(rig.target.Snapshot(), plain.target.Snapshot()) << "a disabled mask is not used";
}

// The aliased and the anti-aliased rasterizers sample and blend the same
// way: pixels covered whole by both are identical.
TEST(ImagePaint, AliasedAndAntiAliasedInteriorsAgree) {
  SCoreRig smooth(false);
  SCoreRig aliased(true);
  ASSERT_EQ(smooth.Draw(), S_OK);
  ASSERT_EQ(aliased.Draw(), S_OK);
  agg::path_storage triangle;
  triangle.move_to(1.3, 1.2);
  triangle.line_to(13, 1.2);
  triangle.line_to(1.3, 9.6);
  triangle.close_polygon();
  const std::vector<std::uint8_t> full = Covers(smooth.factory, false, triangle);
  int compared = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // Pixels on the sloped edge have partial cover in the smooth draw and may differ, so they
      // are left out.
      if (full[y * kWidth + x] != 255) continue;
      ++compared;
      for (std::uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(smooth.target.Get(x, y, k), aliased.target.Get(x, y, k)) << x << "," << y;
    }
  }
  // The triangle's area is 11.7 x 8.4 / 2, about 49 pixels, so 20 leaves room for the edges. The
  // check fails if the covers came back empty and the loop compared nothing.
  EXPECT_GT(compared, 20);
}

}  // namespace
}  // namespace KorvTest
