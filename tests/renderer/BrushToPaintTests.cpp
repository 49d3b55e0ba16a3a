// Brushes to raster paints: colour formats, gradients, image requests and
// reduction, visual-brush tiles, and the faults of markup-given sizes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CException.h"
#include "CGraphicsTreeRendererFill.h"
#include "IColorMatchedBitmap.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushVisual.h"
#include "IDataGradientStop.h"
#include "IDataGradientStops.h"
#include "RendererTestSupport.h"

namespace Korv::Testing {
namespace {

const double kDpi[2] = {96, 96};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A brush of any kind number, transform identity.
class CKindBrush final : public CUnknownImplT<IDataBrush, IID_IDataBrush> {
 public:
  explicit CKindBrush(int kind) : m_kind(kind) {}
  HRESULT SetTransform(const CTransformT<double>*) override { return S_OK; }
  CTransformT<double> GetTransform() override { return {}; }
  EBrushType GetType() override { return static_cast<EBrushType>(m_kind); }
  HRESULT SetOpacity(double) override { return S_OK; }
  double GetOpacity() override { return 1; }
  HRESULT CopyBaseTo(IDataBrush*) override { return E_NOTIMPL; }
  BOOL IsTranslucent() override { return FALSE; }
  HRESULT Clone(IDataBrush**) override { return E_NOTIMPL; }

 private:
  int m_kind;
};

class BrushToPaint : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateGraphicsTreeFactory(&factory), S_OK); }

  CComPtr<IDataBrushImage> ImageBrush(IColorMatchedBitmap* image, SRect box, SRect port,
                                      ETileMode mode = ETileMode::None) {
    CComPtr<IDataBrushImage> brush;
    EXPECT_EQ(factory->CreateImageBrush(&brush), S_OK);
    EXPECT_EQ(brush->SetImage(image), S_OK);
    EXPECT_EQ(brush->SetViewbox(&box), S_OK);
    EXPECT_EQ(brush->SetViewport(&port), S_OK);
    EXPECT_EQ(brush->SetTileMode(mode), S_OK);
    return brush;
  }

  // A visual of one red unit square.
  CComPtr<IDataBrushVisual> VisualBrush(SRect box, SRect port, bool withVisual = true) {
    CComPtr<IDataBrushVisual> brush;
    EXPECT_EQ(factory->CreateVisualBrush(&brush), S_OK);
    EXPECT_EQ(brush->SetViewbox(&box), S_OK);
    EXPECT_EQ(brush->SetViewport(&port), S_OK);
    if (withVisual) {
      visual = MakeTree(factory);
      visual.Append(FillPath(factory, RectPath(factory, 0, 0, 1, 1), SolidBrush(factory, 1, 0, 0)));
      EXPECT_EQ(brush->SetVisual(visual.nav), S_OK);
    }
    return brush;
  }

  CComPtr<IGraphicsTreeFactory> factory;
  STree visual;
};

TEST_F(BrushToPaint, SolidOnTargetWithoutAlphaGetsStraightAlphaLast) {
  struct SCase {
    const char* name;
    SPixelFormat target;
    SPixelFormat expected;
  };
  const SPixelFormat bgra = Predefined(EPredefinedPixelFormat::BGRA32);
  const SCase cases[] = {
      {"Bgr24", Predefined(EPredefinedPixelFormat::BGR24), bgra},
      {"Bgra32", bgra, bgra},
      {"Premultiplied", Bgra32Premultiplied(), Bgra32Premultiplied()},
      {"Gray8", Predefined(EPredefinedPixelFormat::Gray8),
       SPixelFormat{2, 1, EChannelType::UInt8, EAlphaMode::Straight, 1, EColorModel::Gray, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphicsTreeRendererFill fill;
    fill.SetTarget(kDpi, c.target);
    CComPtr<CTestColor> color;
    fill.SetBrush(SolidBrush(factory, 1, 0.5, 0, 0.25, &color));
    CComPtr<IRasterPaintSolid> solid;
    ASSERT_NE(fill.GetPaint(), nullptr);
    ASSERT_EQ(fill.GetPaint()->QueryInterface(IID_IRasterPaintSolid, reinterpret_cast<void**>(&solid)), S_OK);
    const void* bytes = nullptr;
    std::uint64_t size = 0;
    SPixelFormat format{};
    ASSERT_EQ(solid->GetColor(&bytes, &size, &format), S_OK);
    EXPECT_EQ(format, c.expected);
    EXPECT_EQ(color->lastTarget, c.expected);
    EXPECT_EQ(size, c.expected.ChannelCount);
    EXPECT_EQ(static_cast<const std::uint8_t*>(bytes)[c.expected.AlphaIndex], 64) << "alpha 0.25";
    // The paint is cached until the brush is set again.
    EXPECT_EQ(fill.GetPaint(), fill.GetPaint());
    EXPECT_EQ(color->matchCalls, 1);
  }
}

// Objects filled with one colour share one solid paint while the colour and
// the target format stay; another colour or format makes its own, and the
// end of a draw (or a reset) forgets it, so a colour changed between draws
// is matched again.
TEST_F(BrushToPaint, OneColourSharesItsSolidPaintWithinADraw) {
  const SPixelFormat bgr = Predefined(EPredefinedPixelFormat::BGR24);
  const SPixelFormat gray = Predefined(EPredefinedPixelFormat::Gray8);
  CComPtr<CTestColor> red;
  CComPtr<CTestColor> blue;
  CComPtr<IDataBrushSolid> redBrush = SolidBrush(factory, 1, 0, 0, 1, &red);
  CComPtr<IDataBrushSolid> sameRed;
  ASSERT_EQ(factory->CreateSolidBrush(&sameRed), S_OK);
  ASSERT_EQ(sameRed->SetColor(red), S_OK);
  CComPtr<IDataBrushSolid> blueBrush = SolidBrush(factory, 0, 0, 1, 1, &blue);
  CGraphicsTreeRendererFill fill;
  fill.SetTarget(kDpi, bgr);
  const auto paintOf = [&](IDataBrush* brush) {
    fill.SetBrush(brush);
    return CComPtr<IRasterPaint>(fill.GetPaint());
  };
  const auto bytesOf = [](IRasterPaint* paint) {
    CComPtr<IRasterPaintSolid> solid;
    EXPECT_EQ(paint->QueryInterface(IID_IRasterPaintSolid, reinterpret_cast<void**>(&solid)), S_OK);
    const void* bytes = nullptr;
    std::uint64_t size = 0;
    SPixelFormat format{};
    EXPECT_EQ(solid->GetColor(&bytes, &size, &format), S_OK);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    return std::vector<std::uint8_t>(first, first + size);
  };
  using Bytes = std::vector<std::uint8_t>;
  const CComPtr<IRasterPaint> first = paintOf(redBrush);
  EXPECT_EQ(bytesOf(first), (Bytes{0, 0, 255, 255}));
  EXPECT_EQ(paintOf(sameRed), first) << "another brush of the same colour";
  EXPECT_EQ(red->matchCalls, 1);
  const CComPtr<IRasterPaint> other = paintOf(blueBrush);
  EXPECT_NE(other, first);
  EXPECT_EQ(bytesOf(other), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(bytesOf(first), (Bytes{0, 0, 255, 255})) << "a shared paint is never changed";
  EXPECT_EQ(bytesOf(paintOf(sameRed)), (Bytes{0, 0, 255, 255}));
  fill.SetTarget(kDpi, gray);
  EXPECT_EQ(bytesOf(paintOf(redBrush)), (Bytes{85, 255})) << "another target format";
  EXPECT_EQ(red->lastTarget.ColorModel, EColorModel::Gray);
  fill.SetTarget(kDpi, bgr);
  EXPECT_EQ(bytesOf(paintOf(redBrush)), (Bytes{0, 0, 255, 255}));
  red->Set(0, 1, 0, 1);
  fill.DropKeptImages();
  EXPECT_EQ(bytesOf(paintOf(sameRed)), (Bytes{0, 255, 0, 255})) << "matched again after the draw";
  red->Set(0, 0, 0, 0.5);
  fill.Reset();
  EXPECT_EQ(bytesOf(paintOf(redBrush)), (Bytes{0, 0, 0, 128})) << "matched again after a reset";
}

// A solid paint that only the fill still holds takes the next colour (and
// format) in place; one that anyone else holds is never changed, and the next
// colour gets a paint of its own. A raster context given to GetPaint as the
// holder lets go of its fill paint before a paint of another colour is made;
// one not given keeps it. Either way the next paint carries the next colour,
// and the colour before it is matched again when it comes back.
TEST_F(BrushToPaint, LastSolidPaintTakesTheNextColourOnlyWhenHeldByTheFillAlone) {
  enum class EHeld { No, ByCaller, ByGivenContext, ByOtherContext };
  struct SCase {
    const char* name;
    EHeld held;
    SPixelFormat second;  // the target while the second colour is made
    std::vector<std::uint8_t> blueBytes;
    bool reused;
  };
  const SPixelFormat bgr = Predefined(EPredefinedPixelFormat::BGR24);
  const SPixelFormat gray = Predefined(EPredefinedPixelFormat::Gray8);
  const std::vector<std::uint8_t> blueBgra = {255, 0, 0, 255};
  const std::vector<std::uint8_t> blueGray = {85, 255};
  const SCase cases[] = {
      {"alone", EHeld::No, bgr, blueBgra, true},
      {"alone, another format", EHeld::No, gray, blueGray, true},
      {"held by the caller", EHeld::ByCaller, bgr, blueBgra, false},
      {"held by the caller, another format", EHeld::ByCaller, gray, blueGray, false},
      {"held by the context given", EHeld::ByGivenContext, bgr, blueBgra, true},
      {"held by the context given, another format", EHeld::ByGivenContext, gray, blueGray, true},
      {"held by a context not given", EHeld::ByOtherContext, bgr, blueBgra, false},
  };
  const auto bytesOf = [](IRasterPaint* paint, SPixelFormat* format) {
    CComPtr<IRasterPaintSolid> solid;
    EXPECT_EQ(paint->QueryInterface(IID_IRasterPaintSolid, reinterpret_cast<void**>(&solid)), S_OK);
    const void* bytes = nullptr;
    std::uint64_t size = 0;
    EXPECT_EQ(solid->GetColor(&bytes, &size, format), S_OK);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    return std::vector<std::uint8_t>(first, first + size);
  };
  using Bytes = std::vector<std::uint8_t>;
  CComPtr<IRasterizer> rasterizer;
  ASSERT_EQ(CreateRasterizer(&rasterizer), S_OK);
  const SPixelFormat bgra = Predefined(EPredefinedPixelFormat::BGRA32);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<CTestColor> red;
    CComPtr<CTestColor> blue;
    CComPtr<IDataBrushSolid> redBrush = SolidBrush(factory, 1, 0, 0, 1, &red);
    CComPtr<IDataBrushSolid> blueBrush = SolidBrush(factory, 0, 0, 1, 1, &blue);
    CComPtr<IRasterContext> context;
    ASSERT_EQ(rasterizer->CreateRasterContext(&bgra, &context), S_OK);
    IRasterContext* const holder = c.held == EHeld::ByGivenContext ? context.p : nullptr;
    CGraphicsTreeRendererFill fill;
    fill.SetTarget(kDpi, bgr);
    fill.SetBrush(redBrush);
    IRasterPaint* const first = fill.GetPaint(holder);
    ASSERT_NE(first, nullptr);
    CComPtr<IRasterPaint> held;
    if (c.held == EHeld::ByCaller) held = first;
    if (c.held == EHeld::ByGivenContext || c.held == EHeld::ByOtherContext) {
      ASSERT_EQ(context->SetPaint(first, EDrawPathMode::Fill), S_OK);
    }
    fill.SetTarget(kDpi, c.second);
    fill.SetBrush(blueBrush);
    IRasterPaint* const second = fill.GetPaint(holder);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second == first, c.reused);
    SPixelFormat format{};
    EXPECT_EQ(bytesOf(second, &format), c.blueBytes);
    EXPECT_EQ(format, fill.GetColorFormat());
    if (!c.reused) {
      // The first paint is still held (by the caller or the context) as it was.
      EXPECT_EQ(bytesOf(first, &format), (Bytes{0, 0, 255, 255})) << "a held paint is never changed";
    }
    EXPECT_EQ(fill.GetPaint(holder), second) << "cached until the brush is set again";
    fill.SetBrush(blueBrush);
    EXPECT_EQ(fill.GetPaint(holder), second) << "the same colour shares the paint";
    EXPECT_EQ(blue->matchCalls, 1);
    fill.SetTarget(kDpi, bgr);
    fill.SetBrush(redBrush);
    EXPECT_EQ(bytesOf(fill.GetPaint(holder), &format), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(red->matchCalls, 2) << "the colour before the last is matched again";
  }
}

TEST_F(BrushToPaint, BrushTransformAndCache) {
  CGraphicsTreeRendererFill fill;
  CComPtr<IDataBrushSolid> brush = SolidBrush(factory, 0, 0, 1);
  const CTransformT<double> own(2, 0, 0, 2, 5, 5);
  ASSERT_EQ(brush->SetTransform(&own), S_OK);
  fill.SetWorldTransform(CTransformT<double>(1, 0, 0, 1, 100, 0));
  fill.SetBrush(brush);
  IRasterPaint* first = fill.GetPaint();
  EXPECT_EQ(fill.GetPaintTransform(), own) << "a solid paint keeps the brush transform";
  fill.SetBrush(brush);
  EXPECT_NE(fill.GetPaint(), nullptr);
  (void)first;
  fill.SetBrush(nullptr);
  EXPECT_EQ(fill.GetPaint(), nullptr);
  EXPECT_EQ(fill.GetPaintTransform(), own) << "no brush keeps the old paint transform";
  EXPECT_EQ(fill.CreatePaint(nullptr), nullptr);
}

TEST_F(BrushToPaint, UnknownKindIsNotSupported) {
  CGraphicsTreeRendererFill fill;
  CComPtr<IDataBrush> odd;
  odd.Attach(new CKindBrush(5));
  EXPECT_EQ(Catch([&] { fill.CreatePaint(odd); }), static_cast<HRESULT>(0x80070032));
  // A brush that claims a kind it does not implement.
  CComPtr<IDataBrush> liar;
  liar.Attach(new CKindBrush(0));
  EXPECT_EQ(Catch([&] { fill.CreatePaint(liar); }), E_NOINTERFACE);
}

TEST_F(BrushToPaint, ColorPaintNeedsAWholePixel) {
  CGraphicsTreeRendererFill fill;
  const SPixelFormat bgra = Predefined(EPredefinedPixelFormat::BGRA32);
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(Catch([&] { fill.CreateColorPaint(bytes, 3, &bgra); }), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(Catch([&] { fill.CreateColorPaint(nullptr, 4, &bgra); }), E_POINTER);
  EXPECT_EQ(Catch([&] { fill.CreateColorPaint(bytes, 4, nullptr); }), E_POINTER);
  CComPtr<IRasterPaint> paint;
  paint.Attach(fill.CreateColorPaint(bytes, 4, &bgra));
  ERasterPaintKind kind = ERasterPaintKind::Image;
  ASSERT_EQ(paint->GetKind(&kind), S_OK);
  EXPECT_EQ(kind, ERasterPaintKind::Solid);
}

TEST_F(BrushToPaint, GradientStopsInOrderUnclamped) {
  CComPtr<IDataGradientStops> stops;
  ASSERT_EQ(factory->CreateGradientStops(&stops), S_OK);
  const double offsets[] = {-0.5, 0.25, 1.5};
  for (double offset : offsets) {
    CComPtr<IDataGradientStop> stop;
    ASSERT_EQ(factory->CreateGradientStop(&stop), S_OK);
    ASSERT_EQ(stop->SetOffset(offset), S_OK);
    CComPtr<CTestColor> color;
    color.Attach(new CTestColor(offset < 0 ? 1 : 0, 0, offset > 1 ? 1 : 0, 1));
    ASSERT_EQ(stop->SetColor(color), S_OK);
    ASSERT_EQ(stops->AddStop(stop), S_OK);
  }
  CComPtr<IDataBrushLinearGradient> linear;
  ASSERT_EQ(factory->CreateLinearGradientBrush(&linear), S_OK);
  ASSERT_EQ(linear->SetGradientStops(stops), S_OK);
  ASSERT_EQ(linear->SetSpreadMethod(EGradientSpreadMethod::Reflect), S_OK);
  const SPoint start(1, 2), end(30, 40);
  ASSERT_EQ(linear->SetStartPoint(&start), S_OK);
  ASSERT_EQ(linear->SetEndPoint(&end), S_OK);
  const CTransformT<double> own(2, 0, 0, 1, 0, 0);
  ASSERT_EQ(linear->SetTransform(&own), S_OK);
  CGraphicsTreeRendererFill fill;
  fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGR24));
  const CTransformT<double> world(1, 0, 0, 1, 7, 0);
  fill.SetWorldTransform(world);
  fill.SetBrush(linear);
  IRasterPaint* paint = fill.GetPaint();
  ASSERT_NE(paint, nullptr);
  CComPtr<IRasterPaintLinear> raster;
  ASSERT_EQ(paint->QueryInterface(IID_IRasterPaintLinear, reinterpret_cast<void**>(&raster)), S_OK);
  SPoint s, e;
  ASSERT_EQ(raster->GetPoints(&s, &e), S_OK);
  EXPECT_EQ(s.x, 1);
  EXPECT_EQ(e.y, 40) << "points stay in brush space";
  CTransformT<double> expected = own;
  expected.Multiply(world);
  EXPECT_EQ(fill.GetPaintTransform(), expected);
  auto* gradient = dynamic_cast<IRasterPaintGradient*>(raster.p);
  ASSERT_NE(gradient, nullptr);
  std::uint32_t count = 0;
  ASSERT_EQ(gradient->GetStopCount(&count), S_OK);
  ASSERT_EQ(count, 3u);
  for (std::uint32_t i = 0; i < count; ++i) {
    double offset = 0;
    const void* color = nullptr;
    std::uint64_t size = 0;
    SPixelFormat format{};
    ASSERT_EQ(gradient->GetStop(i, &offset, &color, &size, &format), S_OK);
    EXPECT_EQ(offset, offsets[i]) << "stop " << i;
    EXPECT_EQ(size, 4u) << "BGR24 stops carry straight alpha";
  }
  EGradientSpreadMethod spread{};
  ASSERT_EQ(gradient->GetSpreadMethod(&spread), S_OK);
  EXPECT_EQ(spread, EGradientSpreadMethod::Reflect);

  // The radial paint receives the ellipse in brush space, the same stops.
  CComPtr<IDataBrushRadialGradient> radial;
  ASSERT_EQ(factory->CreateRadialGradientBrush(&radial), S_OK);
  ASSERT_EQ(radial->SetGradientStops(stops), S_OK);
  const SPoint center(10, 20), origin(11, 21), radii(5, 3);
  ASSERT_EQ(radial->SetCenter(&center), S_OK);
  ASSERT_EQ(radial->SetGradientOrigin(&origin), S_OK);
  ASSERT_EQ(radial->SetRadii(&radii), S_OK);
  fill.SetBrush(radial);
  CComPtr<IRasterPaintRadial> ellipse;
  ASSERT_EQ(fill.GetPaint()->QueryInterface(IID_IRasterPaintRadial, reinterpret_cast<void**>(&ellipse)), S_OK);
  SPoint c, o;
  double rx = 0, ry = 0;
  ASSERT_EQ(ellipse->GetEllipse(&c, &o, &rx, &ry), S_OK);
  EXPECT_EQ(c.x, 10);
  EXPECT_EQ(o.y, 21);
  EXPECT_EQ(rx, 5);
  EXPECT_EQ(ry, 3);
  // A gradient without stops: the stop iterator's refusal.
  CComPtr<IDataBrushLinearGradient> bare;
  ASSERT_EQ(factory->CreateLinearGradientBrush(&bare), S_OK);
  EXPECT_NE(Catch([&] { fill.CreatePaint(bare); }), S_OK);
}

TEST_F(BrushToPaint, ImageRequestFormat) {
  const SPixelFormat bgr24 = Predefined(EPredefinedPixelFormat::BGR24);
  const SPixelFormat rgb24 = Predefined(EPredefinedPixelFormat::RGB24);
  const SPixelFormat bgra = Predefined(EPredefinedPixelFormat::BGRA32);
  const SPixelFormat gray8 = Predefined(EPredefinedPixelFormat::Gray8);
  const SPixelFormat cmyk{4, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::CMYK, 0};
  const SPixelFormat floatRgb{3, 4, EChannelType::Float, EAlphaMode::None, 0, EColorModel::RGB, 0};
  const SPixelFormat grayA{2, 1, EChannelType::UInt8, EAlphaMode::Straight, 1, EColorModel::Gray, 0};
  struct SCase {
    const char* name;
    SPixelFormat image, target, expected;
  };
  const SCase cases[] = {
      {"AlphaOnlyTargetAsksItsOwnFormat", bgra, AlphaOnly8(), AlphaOnly8()},
      {"RgbAgainstBgrKeepsItsOwn", rgb24, bgra, rgb24},
      {"SameModelKeepsItsOwn", bgr24, bgra, bgr24},
      {"CmykOnBgrTakesTheTargetModel", cmyk, bgr24, bgr24},
      {"GrayOnBgraDropsTheAlphaSlot",
       gray8, bgra, SPixelFormat{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR, 0}},
      {"GrayAlphaOnBgrGainsAnAlphaSlot",
       grayA, bgr24, SPixelFormat{4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR, 0}},
      {"FloatBecomesSixteenBit",
       floatRgb, bgr24, SPixelFormat{3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::RGB, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<CTestImage> image;
    image.Attach(new CTestImage(c.image, 8, 8));
    CGraphicsTreeRendererFill fill;
    fill.SetTarget(kDpi, c.target);
    CComPtr<IRasterPaint> paint;
    paint.Attach(fill.CreatePaint(ImageBrush(image, SRect(0, 0, 8, 8), SRect(0, 0, 8, 8))));
    EXPECT_EQ(image->requests, 1);
    EXPECT_EQ(image->requested, c.expected);
  }
}

TEST_F(BrushToPaint, ImagePaintTakesThePixelViewbox) {
  CComPtr<CTestImage> image;
  image.Attach(new CTestImage(Predefined(EPredefinedPixelFormat::BGRA32), 40, 40, 192));
  CGraphicsTreeRendererFill fill;
  fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGR24));
  fill.SetWorldTransform(CTransformT<double>(1, 0, 0, 1, 3, 4));
  CComPtr<IRasterPaint> paint;
  // The viewbox is in 1/96 inch: at 192 dpi 10 units are 20 pixels.
  paint.Attach(fill.CreatePaint(ImageBrush(image, SRect(1.2, 0, 10, 10), SRect(0, 0, 20, 20), ETileMode::Tile)));
  ASSERT_NE(paint, nullptr);
  CComPtr<IRasterPaintImage> raster;
  ASSERT_EQ(paint->QueryInterface(IID_IRasterPaintImage, reinterpret_cast<void**>(&raster)), S_OK);
  SRasterRect source;
  SRect tile;
  ETileMode mode{};
  ASSERT_EQ(raster->GetSourceRect(&source), S_OK);
  ASSERT_EQ(raster->GetTileRect(&tile), S_OK);
  ASSERT_EQ(raster->GetTileMode(&mode), S_OK);
  EXPECT_EQ(source.x, 2);  // 2.4 + 0.5 truncated
  EXPECT_EQ(source.width, 20);
  EXPECT_DOUBLE_EQ(tile.X, 2.4);
  EXPECT_EQ(mode, ETileMode::Tile);
  // Pixel viewbox onto the viewport (scale 1), then the world translation.
  CTransformT<double> t = fill.GetPaintTransform();
  double x = 2.4, y = 0;
  t.TransformPoint(x, y);
  EXPECT_NEAR(x, 3, 1e-12);
  EXPECT_NEAR(y, 4, 1e-12);
}

struct SReduceCase {
  const char* name;
  ETileMode mode;
  double port;          // viewport side for a 200-pixel viewbox
  std::uint32_t kept;   // side of the bitmap the paint reads
};

TEST_F(BrushToPaint, ReductionThresholds) {
  const SReduceCase cases[] = {
      {"UntiledTenfoldKept", ETileMode::None, 20, 200},
      {"UntiledFifteenfoldKept", ETileMode::None, 200.0 / 15, 200},
      {"UntiledTwentyfoldToTwoTwentieths", ETileMode::None, 10, 20},
      {"TiledFourfoldKept", ETileMode::Tile, 50, 200},
      {"TiledFivefoldToTwoFifths", ETileMode::FlipXY, 40, 80},
  };
  for (const SReduceCase& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<CTestImage> image;
    image.Attach(new CTestImage(Predefined(EPredefinedPixelFormat::BGRA32), 200, 200));
    CGraphicsTreeRendererFill fill;
    fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGRA32));
    CComPtr<IRasterPaint> paint;
    paint.Attach(fill.CreatePaint(ImageBrush(image, SRect(0, 0, 200, 200), SRect(0, 0, c.port, c.port), c.mode)));
    ASSERT_NE(paint, nullptr);
    ASSERT_NE(fill.GetKeptBitmap(), nullptr);
    SBitmapSize size{};
    ASSERT_EQ(fill.GetKeptBitmap()->GetSize(&size), S_OK);
    EXPECT_EQ(size.Width, c.kept);
    EXPECT_EQ(size.Height, c.kept);
    // Whatever was kept, the paint's tile still maps onto the viewport.
    CComPtr<IRasterPaintImage> raster;
    ASSERT_EQ(paint->QueryInterface(IID_IRasterPaintImage, reinterpret_cast<void**>(&raster)), S_OK);
    SRect tile;
    ASSERT_EQ(raster->GetTileRect(&tile), S_OK);
    CTransformT<double> t = fill.GetPaintTransform();
    double x = tile.X + tile.Width, y = tile.Y + tile.Height;
    t.TransformPoint(x, y);
    EXPECT_NEAR(x, c.port, 1e-9);
    EXPECT_NEAR(y, c.port, 1e-9);
  }
}

// A 300 x 210 image placed by a world transform whose rows are the device
// vectors of one image pixel along image x and image y. Tiled, so an axis is
// reduced when one device pixel spans more than 4 of its image pixels: to 2/f
// of its size for a span of f, the converter rounding sides up. Each image axis
// must be reduced by its own span, whatever the device axes it lies along.
struct SAxisReduceCase {
  const char* name;
  CTransformT<double> world;
  std::uint32_t width, height;  // the kept bitmap
};

TEST_F(BrushToPaint, ReductionFollowsTheImageAxes) {
  const SAxisReduceCase cases[] = {
      // x spans 16 (37.5 -> 38 pixels), y spans 12.5 (33.6 -> 34).
      {"UnequalScalesUpright", CTransformT<double>(1.0 / 16, 0, 0, 0.08, 0, 0), 38, 34},
      {"UnequalScalesHalfTurn", CTransformT<double>(-1.0 / 16, 0, 0, -0.08, 300, 300), 38, 34},
      // Image x runs down the device, image y to the left.
      {"UnequalScalesQuarterTurn", CTransformT<double>(0, 1.0 / 16, -0.08, 0, 300, 0), 38, 34},
      // x spans 2 (kept whole), y spans 16 (26.25 -> 27).
      {"QuarterTurnOneAxisKept", CTransformT<double>(0, 0.5, -1.0 / 16, 0, 300, 0), 300, 27},
      // The axes 16 degrees apart: x along (4, 3) spans 16, y along (3, 4)
      // spans 12.5, though a device pixel reaches across 53 and 49.5.
      {"Sheared", CTransformT<double>(0.05, 0.0375, 0.048, 0.064, 10, 20), 38, 34},
      // Shear of image y only: x spans 16, y along (1, 1) spans 8 / sqrt 2
      // (74.25 -> 75).
      {"ShearedOneAxis", CTransformT<double>(1.0 / 16, 0, 1.0 / 8, 1.0 / 8, 0, 0), 38, 75},
  };
  for (const SAxisReduceCase& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<CTestImage> image;
    image.Attach(new CTestImage(Predefined(EPredefinedPixelFormat::BGRA32), 300, 210));
    CGraphicsTreeRendererFill fill;
    fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGRA32));
    fill.SetWorldTransform(c.world);
    CComPtr<IRasterPaint> paint;
    paint.Attach(fill.CreatePaint(ImageBrush(image, SRect(0, 0, 300, 210), SRect(0, 0, 300, 210), ETileMode::Tile)));
    ASSERT_NE(paint, nullptr);
    ASSERT_NE(fill.GetKeptBitmap(), nullptr);
    SBitmapSize size{};
    ASSERT_EQ(fill.GetKeptBitmap()->GetSize(&size), S_OK);
    EXPECT_EQ(size.Width, c.width);
    EXPECT_EQ(size.Height, c.height);
    // The reduced tile still lands where the whole image would.
    CComPtr<IRasterPaintImage> raster;
    ASSERT_EQ(paint->QueryInterface(IID_IRasterPaintImage, reinterpret_cast<void**>(&raster)), S_OK);
    SRect tile;
    ASSERT_EQ(raster->GetTileRect(&tile), S_OK);
    const CTransformT<double>& t = fill.GetPaintTransform();
    const double corners[3][4] = {{tile.X, tile.Y, 0, 0},
                                  {tile.X + tile.Width, tile.Y, 300, 0},
                                  {tile.X, tile.Y + tile.Height, 0, 210}};
    for (const auto& corner : corners) {
      double x = corner[0], y = corner[1];
      t.TransformPoint(x, y);
      double ex = corner[2], ey = corner[3];
      c.world.TransformPoint(ex, ey);
      EXPECT_NEAR(x, ex, 1e-9);
      EXPECT_NEAR(y, ey, 1e-9);
    }
  }
}

TEST_F(BrushToPaint, NoPaintCases) {
  CProviderScope provider;
  CComPtr<CTestImage> image;
  image.Attach(new CTestImage(Predefined(EPredefinedPixelFormat::BGRA32), 8, 8));
  struct SCase {
    const char* name;
    std::function<CComPtr<IDataBrush>()> brush;
  };
  const SRect unit(0, 0, 8, 8);
  const auto asBrush = [](auto p) { return CComPtr<IDataBrush>(p.p); };
  const SCase cases[] = {
      {"ImageWithoutImage",
       [&] {
         CComPtr<IDataBrushImage> b;
         factory->CreateImageBrush(&b);
         return asBrush(b);
       }},
      {"ImageViewboxZeroWide", [&] { return asBrush(ImageBrush(image, SRect(0, 0, 0, 8), unit)); }},
      {"ImageViewportZeroHigh", [&] { return asBrush(ImageBrush(image, unit, SRect(0, 0, 8, 0))); }},
      {"ImageSourceBeyondInt32", [&] { return asBrush(ImageBrush(image, SRect(3e9, 0, 8, 8), unit)); }},
      {"ImageSourceHuge", [&] { return asBrush(ImageBrush(image, SRect(0, 0, 1e300, 8), unit)); }},
      {"VisualWithoutVisual", [&] { return asBrush(VisualBrush(unit, unit, false)); }},
      {"VisualZeroWideViewport", [&] { return asBrush(VisualBrush(unit, SRect(0, 0, 0, 8))); }},
      {"VisualInfiniteViewport", [&] { return asBrush(VisualBrush(unit, SRect(0, 0, kInf, 8))); }},
      {"VisualZeroScale",
       [&] {
         CComPtr<IDataBrushVisual> b = VisualBrush(unit, unit);
         const CTransformT<double> flat(0, 0, 0, 1, 0, 0);
         b->SetTransform(&flat);
         return asBrush(b);
       }},
      {"VisualNaNTransform",
       [&] {
         CComPtr<IDataBrushVisual> b = VisualBrush(unit, unit);
         const CTransformT<double> bad(kNaN, 0, 0, 1, 0, 0);
         b->SetTransform(&bad);
         return asBrush(b);
       }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphicsTreeRendererFill fill;
    fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGR24));
    CComPtr<IDataBrush> brush = c.brush();
    IRasterPaint* paint = reinterpret_cast<IRasterPaint*>(1);
    EXPECT_EQ(Catch([&] { paint = fill.CreatePaint(brush); }), S_OK);
    EXPECT_EQ(paint, nullptr);
    if (paint != nullptr && paint != reinterpret_cast<IRasterPaint*>(1)) paint->Release();
  }
}

TEST_F(BrushToPaint, VisualTileOfAtLeastOnePixel) {
  CProviderScope provider;
  CGraphicsTreeRendererFill fill;
  fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGR24));
  const SRect box(0, 0, 1, 1);
  CComPtr<IDataBrushVisual> brush = VisualBrush(box, SRect(0, 0, 0.3, 0.3));
  CComPtr<IRasterPaint> paint;
  paint.Attach(fill.CreatePaint(brush));
  ASSERT_NE(paint, nullptr);
  SBitmapSize size{};
  ASSERT_EQ(fill.GetKeptBitmap()->GetSize(&size), S_OK);
  EXPECT_EQ(size.Width, 1u);
  EXPECT_EQ(size.Height, 1u);
  SPixelFormat format{};
  ASSERT_EQ(fill.GetKeptBitmap()->GetPixelFormat(&format), S_OK);
  EXPECT_EQ(format.ChannelCount, 4u) << "a BGR24 target gets a tile with alpha";
  EXPECT_EQ(format.AlphaMode, EAlphaMode::Premultiplied) << "declared premultiplied after the render";
  // The root keeps the content transform: the viewbox onto the 1-pixel tile.
  const CTransformT<double> rootTransform = visual.root->GetTransform();
  EXPECT_EQ(rootTransform, CGraphicsTreeRendererFill::GetViewboxTransform(box, SRect(0, 0, 1, 1)));
  // The red square fills the tile (the coverage sweep gives the top row of an
  // integer-edged shape 240 of 255).
  const std::vector<std::uint8_t> pixel = PixelAt(fill.GetKeptBitmap(), 0, 0);
  ASSERT_EQ(pixel.size(), 4u);
  EXPECT_NEAR(pixel[2], 255, 16);
  EXPECT_NEAR(pixel[3], 255, 16);
  EXPECT_NEAR(pixel[0], 0, 2);
  // The paint maps tile pixels onto the viewport: the tile's far corner lands at 0.3.
  CTransformT<double> t = fill.GetPaintTransform();
  double x = 1, y = 1;
  t.TransformPoint(x, y);
  EXPECT_NEAR(x, 0.3, 1e-12);
  EXPECT_NEAR(y, 0.3, 1e-12);
}

// A visual brush shown once (not tiled) whose viewport is far larger than the
// target: only the part of the tile over the target is rendered, placed where
// the whole tile would have put it; a tile that misses the target gives no
// paint. Before, the whole tile was rendered, up to the 2^28-pixel limit for
// each brush drawn on a small page.
TEST_F(BrushToPaint, UntiledVisualTileIsCutToTheTarget) {
  CProviderScope provider;
  struct SCase {
    const char* name;
    CTransformT<double> world;
    bool paints;
  };
  const SCase cases[] = {
      {"Inside", CTransformT<double>(1, 0, 0, 1, -1000, -2000), true},
      {"Rotated", CTransformT<double>(0, 1, -1, 0, 3000, -1500), true},
      {"Missed", CTransformT<double>(1, 0, 0, 1, 5000, 0), false},
  };
  constexpr std::uint32_t kTarget = 32;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphicsTreeRendererFill fill;
    fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGRA32));
    fill.SetTargetSize(SBitmapSize{kTarget, kTarget});
    fill.SetWorldTransform(c.world);
    // The visual's red unit square fills the whole 4000 x 4000 tile.
    CComPtr<IDataBrushVisual> brush = VisualBrush(SRect(0, 0, 1, 1), SRect(0, 0, 4000, 4000));
    CComPtr<IRasterPaint> paint;
    ASSERT_EQ(Catch([&] { paint.Attach(fill.CreatePaint(brush)); }), S_OK);
    ASSERT_EQ(paint != nullptr, c.paints);
    if (paint == nullptr) continue;
    SBitmapSize size{};
    ASSERT_EQ(fill.GetKeptBitmap()->GetSize(&size), S_OK);
    EXPECT_LE(size.Width, kTarget + 2);
    EXPECT_LE(size.Height, kTarget + 2);
    // Every pixel of the cut tile is the square's red.
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{size.Width - 1, size.Height / 2}}) {
      const std::vector<std::uint8_t> pixel = PixelAt(fill.GetKeptBitmap(), x, y);
      ASSERT_EQ(pixel.size(), 4u);
      EXPECT_NEAR(pixel[2], 255, 16);
      EXPECT_NEAR(pixel[0], 0, 2);
    }
    // The cut tile covers the target: its corners, taken to device pixels,
    // lie at or outside the target's corners.
    const CTransformT<double> t = fill.GetPaintTransform();
    double xs[2] = {0, static_cast<double>(size.Width)};
    double ys[2] = {0, static_cast<double>(size.Height)};
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    for (double x : xs) {
      for (double y : ys) {
        double dx = x, dy = y;
        t.TransformPoint(dx, dy);
        left = std::min(left, dx);
        right = std::max(right, dx);
        top = std::min(top, dy);
        bottom = std::max(bottom, dy);
      }
    }
    EXPECT_LE(left, 0);
    EXPECT_LE(top, 0);
    EXPECT_GE(right, kTarget);
    EXPECT_GE(bottom, kTarget);
    // The same device point shows the same tile position as the whole tile
    // would: the paint takes a device point back into the full tile's place.
    CTransformT<double> back = t;
    back.Invert();
    double px = 5, py = 7;
    back.TransformPoint(px, py);
    CTransformT<double> whole = c.world;
    whole.Invert();
    double qx = 5, qy = 7;
    whole.TransformPoint(qx, qy);  // brush space = full-tile pixels at scale 1
    const CTransformT<double> offset = t;
    double ox = 0, oy = 0;
    offset.TransformPoint(ox, oy);
    double wx = ox, wy = oy;
    whole.TransformPoint(wx, wy);  // the cut tile's origin in full-tile pixels
    EXPECT_NEAR(px + wx, qx, 1e-6);
    EXPECT_NEAR(py + wy, qy, 1e-6);
  }
}

// Markup-sized viewports, transforms and viewboxes: no paint, or a tile within
// the pixel limit, and never an undefined conversion.
TEST_F(BrushToPaint, VisualFaultsGiveBoundedTiles) {
  CProviderScope provider;
  struct SCase {
    const char* name;
    SRect box, port;
    CTransformT<double> transform;
    bool paints;
  };
  const CTransformT<double> id;
  const SCase cases[] = {
      {"ThinViewport", SRect(0, 0, 1, 1), SRect(0, 0, 1, 1e-300), id, true},
      {"HugeViewport", SRect(0, 0, 1, 1), SRect(0, 0, 1e300, 1e300), id, true},
      {"InfiniteViewport", SRect(0, 0, 1, 1), SRect(0, 0, kInf, 1), id, false},
      {"NaNTransform", SRect(0, 0, 1, 1), SRect(0, 0, 4, 4), CTransformT<double>(1, 0, 0, kNaN, 0, 0), false},
      {"HugeTransform", SRect(0, 0, 1, 1), SRect(0, 0, 4, 4), CTransformT<double>(1e150, 0, 0, 1e150, 0, 0), true},
      {"ScaleOverflowsToInfinity", SRect(0, 0, 1, 1), SRect(0, 0, 4, 4),
       CTransformT<double>(1e300, 0, 0, 1e300, 0, 0), false},
      {"OverflowingTransform", SRect(0, 0, 1, 1), SRect(0, 0, 4, 4), CTransformT<double>(1e200, 1e200, 0, 1, 0, 0),
       false},
      {"HugeViewbox", SRect(0, 0, 1e12, 1e12), SRect(0, 0, 4, 4), id, true},
  };
  constexpr std::uint64_t kLimit = 1u << 12;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphicsTreeRendererFill fill;
    fill.SetTilePixelLimit(kLimit);
    fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGRA32));
    CComPtr<IDataBrushVisual> brush = VisualBrush(c.box, c.port);
    ASSERT_EQ(brush->SetTransform(&c.transform), S_OK);
    CComPtr<IRasterPaint> paint;
    ASSERT_EQ(Catch([&] { paint.Attach(fill.CreatePaint(brush)); }), S_OK);
    EXPECT_EQ(paint != nullptr, c.paints);
    if (paint != nullptr) {
      SBitmapSize size{};
      ASSERT_EQ(fill.GetKeptBitmap()->GetSize(&size), S_OK);
      EXPECT_GE(size.Width, 1u);
      EXPECT_GE(size.Height, 1u);
      EXPECT_LE(std::uint64_t{size.Width} * size.Height, kLimit);
    }
  }
}

// A tiled visual brush whose transform makes its tile far larger than the
// target (as a hostile page's matrix does) gets a tile within the budget the
// target sets, not one of the page pixel limit; a tile within the budget keeps
// its full size.
TEST_F(BrushToPaint, TiledVisualTileIsBoundedByTheTarget) {
  CProviderScope provider;
  struct SCase {
    const char* name;
    CTransformT<double> transform;
    SRect port;
    SBitmapSize expected;  // {0, 0}: only bounded
  };
  const SCase cases[] = {
      {"SkewedHuge", CTransformT<double>(2.42755208, 4294967296.0, 1e24, -0.847360234, -1e19, 894.53209),
       SRect(0, 0, 10, 10), SBitmapSize{0, 0}},
      {"Huge", CTransformT<double>(3.4e38, 0, 0, 3.4e38, 0, 0), SRect(0, 0, 10, 10), SBitmapSize{0, 0}},
      {"WithinBudget", CTransformT<double>(), SRect(0, 0, 1000, 1000), SBitmapSize{1000, 1000}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphicsTreeRendererFill fill;
    fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGRA32));
    fill.SetTargetSize(SBitmapSize{64, 64});
    EXPECT_EQ(fill.GetTilePixelBudget(), CGraphicsTreeRendererFill::TileFloorPixels);
    CComPtr<IDataBrushVisual> brush = VisualBrush(SRect(0, 0, 1, 1), c.port);
    ASSERT_EQ(brush->SetTileMode(ETileMode::Tile), S_OK);
    ASSERT_EQ(brush->SetTransform(&c.transform), S_OK);
    CComPtr<IRasterPaint> paint;
    ASSERT_EQ(Catch([&] { paint.Attach(fill.CreatePaint(brush)); }), S_OK);
    ASSERT_NE(paint, nullptr);
    SBitmapSize size{};
    ASSERT_EQ(fill.GetKeptBitmap()->GetSize(&size), S_OK);
    EXPECT_LE(std::uint64_t{size.Width} * size.Height, CGraphicsTreeRendererFill::TileFloorPixels);
    // Nor is one side longer than the side limit: a skew that leaves one
    // side a pixel wide must not give the other the whole budget.
    EXPECT_LE(std::max(size.Width, size.Height), fill.GetTileSideLimit());
    if (c.expected.Width != 0) {
      EXPECT_EQ(size.Width, c.expected.Width);
      EXPECT_EQ(size.Height, c.expected.Height);
    }
  }
  // A target larger than the floor raises the budget to its own size, and
  // the tile limit caps it.
  CGraphicsTreeRendererFill fill;
  fill.SetTargetSize(SBitmapSize{8192, 4096});
  EXPECT_EQ(fill.GetTilePixelBudget(), std::uint64_t{8192} * 4096);
  fill.SetTilePixelLimit(1u << 20);
  EXPECT_EQ(fill.GetTilePixelBudget(), std::uint64_t{1} << 20);
  // The side limit is four target sides, never below the floor.
  EXPECT_EQ(fill.GetTileSideLimit(), 4.0 * 8192);
  fill.SetTargetSize(SBitmapSize{64, 64});
  EXPECT_EQ(fill.GetTileSideLimit(), static_cast<double>(CGraphicsTreeRendererFill::TileFloorSide));
}

// Many shapes filled with one large image at one scale, or with one visual
// brush, reduce the image and render the tile once per draw (a hostile page
// repeats such a shape hundreds of times); what is kept is dropped with the
// draw, and anything that changes the result is not reused.
TEST_F(BrushToPaint, RepeatedBrushesReuseTheirImagesWithinADraw) {
  CGraphicsTreeRendererFill fill;
  fill.SetTarget(kDpi, Predefined(EPredefinedPixelFormat::BGRA32));
  fill.SetTargetSize(SBitmapSize{64, 64});
  const auto keptAfter = [&](IDataBrush* brush) {
    CComPtr<IRasterPaint> paint;
    EXPECT_EQ(Catch([&] { paint.Attach(fill.CreatePaint(brush)); }), S_OK);
    EXPECT_NE(paint, nullptr);
    return CComPtr<IBitmap>(fill.GetKeptBitmap());
  };

  CComPtr<CTestImage> image;
  image.Attach(new CTestImage(Predefined(EPredefinedPixelFormat::BGRA32), 200, 200));
  image->keepMatched = true;
  const SRect box(0, 0, 200, 200);
  const CComPtr<IBitmap> reduced = keptAfter(ImageBrush(image, box, SRect(0, 0, 10, 10)));
  ASSERT_NE(reduced, nullptr);
  SBitmapSize reducedSize{};
  ASSERT_EQ(reduced->GetSize(&reducedSize), S_OK);
  EXPECT_EQ(reducedSize.Width, 20u);  // reduced, as ReductionThresholds has it
  EXPECT_EQ(keptAfter(ImageBrush(image, box, SRect(0, 0, 10, 10))), reduced);
  EXPECT_EQ(keptAfter(ImageBrush(image, box, SRect(5, 5, 10, 10))), reduced);  // placement only
  EXPECT_NE(keptAfter(ImageBrush(image, box, SRect(0, 0, 12, 12))), reduced);  // another scale
  CComPtr<CTestImage> other;
  other.Attach(new CTestImage(Predefined(EPredefinedPixelFormat::BGRA32), 200, 200));
  other->keepMatched = true;
  EXPECT_NE(keptAfter(ImageBrush(other, box, SRect(0, 0, 10, 10))), reduced);

  CComPtr<IDataBrushVisual> first = VisualBrush(SRect(0, 0, 1, 1), SRect(0, 0, 20, 20));
  ASSERT_EQ(first->SetTileMode(ETileMode::Tile), S_OK);
  const CComPtr<IBitmap> tile = keptAfter(first);
  CComPtr<IDataBrushVisual> again;
  ASSERT_EQ(factory->CreateVisualBrush(&again), S_OK);
  const SRect unit(0, 0, 1, 1);
  const SRect port(40, 40, 20, 20);  // another place, the same tile
  ASSERT_EQ(again->SetViewbox(&unit), S_OK);
  ASSERT_EQ(again->SetViewport(&port), S_OK);
  ASSERT_EQ(again->SetTileMode(ETileMode::FlipX), S_OK);
  ASSERT_EQ(again->SetVisual(visual.nav), S_OK);
  EXPECT_EQ(keptAfter(again), tile);
  const SRect larger(0, 0, 30, 30);
  ASSERT_EQ(again->SetViewport(&larger), S_OK);
  EXPECT_NE(keptAfter(again), tile);
  fill.SetAliasing(1);
  EXPECT_NE(keptAfter(first), tile);
  fill.SetAliasing(0);

  fill.DropKeptImages();
  EXPECT_NE(keptAfter(ImageBrush(image, box, SRect(0, 0, 10, 10))), reduced);
  EXPECT_NE(keptAfter(first), tile);
}

TEST(BrushToPaintMatrix, InvertAndViewbox) {
  CTransformT<double> m(2, 1, -1, 3, 5, -7);
  CTransformT<double> inverse = m;
  inverse.Invert();
  CTransformT<double> product = m;
  product.Multiply(inverse);
  EXPECT_NEAR(product.m11, 1, 1e-12);
  EXPECT_NEAR(product.m12, 0, 1e-12);
  EXPECT_NEAR(product.m21, 0, 1e-12);
  EXPECT_NEAR(product.m22, 1, 1e-12);
  EXPECT_NEAR(product.dx, 0, 1e-12);
  EXPECT_NEAR(product.dy, 0, 1e-12);
  // Singular: scaled by the largest double, no error.
  CTransformT<double> singular(0.5, 0, 0, 0, 0, 0);
  singular.Invert();
  EXPECT_EQ(singular.m22, DBL_MAX * 0.5);
  EXPECT_EQ(singular.m11, 0);
  // Viewbox onto port; sides below 1e-30 scale by 1.
  const CTransformT<double> v = CGraphicsTreeRendererFill::GetViewboxTransform(SRect(10, 20, 5, 1e-31),
                                                                               SRect(100, 200, 50, 7));
  double x = 15, y = 20;
  v.TransformPoint(x, y);
  EXPECT_DOUBLE_EQ(x, 150);
  EXPECT_DOUBLE_EQ(y, 200);
}

}  // namespace
}  // namespace Korv::Testing
