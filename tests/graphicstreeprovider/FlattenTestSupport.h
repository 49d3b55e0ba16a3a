// Aids of the transparency flattening tests: colours that match without a
// profile transform, solid and gradient brushes, rectangle paths, a processor
// made directly, and a render of a tree into a white BGR24 bitmap.
#pragma once

#include <cmath>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "COpacityGraphicsTreeProcessor.h"
#include "IBitmap.h"
#include "IDataFontContainer.h"
#include "IDataGlyph.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataGradientStop.h"
#include "IDataGradientStops.h"
#include "IGraphicsTreeRenderer.h"
#include "PixelRule.h"
#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {

// Channels are straight, not premultiplied: Color() passes these four bytes on in this order with
// the alpha at index 3, so {255, 0, 0, 128} means full red at about half alpha.
struct SRgba {
  std::uint8_t r, g, b, a;
};

// A colour that hands out whatever value and format the test gives it.
class CRawColor final : public CFakeColorMatchedT<IColorMatchedColor, IID_IColorMatchedColor> {
 public:
  // The bytes and the format are stored as given, with no check that they agree. A test can thus
  // build a value shorter than its format demands, or an alpha index past the last channel.
  CRawColor(std::vector<std::uint8_t> bytes, const SPixelFormat& format) : m_bytes(std::move(bytes)), m_format(format) {}
  // FALSE whatever the alpha says, so a test that expects such a colour to be found transparent
  // passes only if the processor reads the stored bytes.
  BOOL IsTranslucent() override { return FALSE; }
  HRESULT SetColor(const void*, std::size_t, const SPixelFormat*) override { return E_NOTIMPL; }
  // The pointer handed out is into this object's own vector, so it is valid only while the colour
  // lives. SetColor refuses every call, so the vector is not resized after construction.
  HRESULT GetColor(const void** data, std::size_t* size, SPixelFormat* format) override {
    *data = m_bytes.data();
    *size = m_bytes.size();
    *format = m_format;
    return S_OK;
  }
  HRESULT GetMatchedColor(const SPixelFormat*, const void**, std::size_t*) override { return E_NOTIMPL; }
  HRESULT GetPixelFormat(SPixelFormat* format) override {
    *format = m_format;
    return S_OK;
  }

 private:
  std::vector<std::uint8_t> m_bytes;
  SPixelFormat m_format;
};

// Fixture whose helpers build input trees through the factory, run the processor on them and read
// the results back. The helpers that return a value check with EXPECT rather than ASSERT, because
// ASSERT can only be used in functions returning void; a failed step is therefore reported and the
// helper goes on. Colours and processor both take their services from Cache() and Profile(), so a
// suite that overrides these changes both sides together.
class FlattenTest : public TreeProcessorsTest {
 protected:
  // The colour cache and default profile of the colours made here and of the
  // processor: the recording ones, unless a suite has real ones.
  virtual IColorCache* Cache() { return cache; }
  virtual ILockStream* Profile() { return defaultProfile; }

  // An 8-bit straight RGBA colour that carries the default profile, so that
  // matching it is a plain conversion.
  CComPtr<IColorMatchedColor> Color(SRgba c) {
    const std::uint8_t bytes[4] = {c.r, c.g, c.b, c.a};
    return ColorOf(bytes, 4, Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB));
  }
  // For values in formats other than 8-bit RGBA. The value is set first and the profile added
  // after it, and the profile is the same one the processor gets from Processor(), which is what
  // makes matching a plain conversion.
  CComPtr<IColorMatchedColor> ColorOf(const void* bytes, std::size_t size, const SPixelFormat& format) {
    CComPtr<IColorMatchedColor> color;
    EXPECT_EQ(factory->CreateColorMatchedColor(Cache(), defaultUri, Profile(), converter, &color), S_OK);
    EXPECT_EQ(color->SetColor(bytes, size, &format), S_OK);
    EXPECT_EQ(color->AddProfile(defaultUri, Profile()), S_OK);
    return color;
  }
  CComPtr<IDataBrush> Solid(SRgba c, double opacity = 1) {
    CComPtr<IDataBrushSolid> brush;
    EXPECT_EQ(factory->CreateSolidBrush(&brush), S_OK);
    EXPECT_EQ(brush->SetColor(Color(c)), S_OK);
    EXPECT_EQ(brush->SetOpacity(opacity), S_OK);
    // The result takes its own reference through the base interface, so the brush outlives the
    // local pointer that is released here.
    return CComPtr<IDataBrush>(brush.p);
  }
  // A horizontal linear gradient from a to b over [x0, x1] (absolute units).
  CComPtr<IDataBrush> Linear(SRgba a, SRgba b, double x0, double x1) {
    CComPtr<IDataBrushLinearGradient> brush;
    EXPECT_EQ(factory->CreateLinearGradientBrush(&brush), S_OK);
    const SPoint start(x0, 0), end(x1, 0);
    EXPECT_EQ(brush->SetStartPoint(&start), S_OK);
    EXPECT_EQ(brush->SetEndPoint(&end), S_OK);
    EXPECT_EQ(brush->SetGradientStops(Stops({{0, a}, {1, b}})), S_OK);
    return CComPtr<IDataBrush>(brush.p);
  }
  // The gradient origin is put on the centre and both radii are equal, so the colours run in
  // concentric circles: inner at offset 0 in the centre, outer at offset 1 on the circle of the
  // given radius.
  CComPtr<IDataBrush> Radial(SRgba inner, SRgba outer, SPoint centre, double radius) {
    CComPtr<IDataBrushRadialGradient> brush;
    EXPECT_EQ(factory->CreateRadialGradientBrush(&brush), S_OK);
    const SPoint radii(radius, radius);
    EXPECT_EQ(brush->SetCenter(&centre), S_OK);
    EXPECT_EQ(brush->SetGradientOrigin(&centre), S_OK);
    EXPECT_EQ(brush->SetRadii(&radii), S_OK);
    EXPECT_EQ(brush->SetGradientStops(Stops({{0, inner}, {1, outer}})), S_OK);
    return CComPtr<IDataBrush>(brush.p);
  }
  // Stops are added in list order, without sorting or range checks on the offsets. An empty list
  // gives an empty collection, not null.
  CComPtr<IDataGradientStops> Stops(const std::vector<std::pair<double, SRgba>>& list) {
    CComPtr<IDataGradientStops> stops;
    EXPECT_EQ(factory->CreateGradientStops(&stops), S_OK);
    for (const auto& [offset, color] : list) {
      CComPtr<IDataGradientStop> stop;
      EXPECT_EQ(factory->CreateGradientStop(&stop), S_OK);
      EXPECT_EQ(stop->SetOffset(offset), S_OK);
      EXPECT_EQ(stop->SetColor(Color(color)), S_OK);
      EXPECT_EQ(stops->AddStop(stop), S_OK);
    }
    return stops;
  }
  // A rectangle path filled with brush, appended to parent.
  CComPtr<IGraphicPath> Rect(IGraphicsTreeNavigator* nav, IGraphic* parent, SRect rect, IDataBrush* brush,
                             double opacity = 1) {
    CComPtr<IGraphicPath> path;
    EXPECT_EQ(factory->CreatePath(&path), S_OK);
    CComPtr<IDataPath> data = RectData(rect);
    EXPECT_EQ(data->SetFillRule(0), S_OK);
    EXPECT_EQ(path->SetData(data), S_OK);
    if (brush != nullptr) { EXPECT_EQ(path->SetFill(brush), S_OK); }
    EXPECT_EQ(path->SetOpacity(opacity), S_OK);
    if (nav != nullptr) { EXPECT_EQ(nav->AppendChild(parent, path), S_OK); }
    return path;
  }
  CComPtr<IGraphicPath> Rect(IGraphicsTreeNavigator* nav, IGraphic* parent, SRect rect, SRgba c,
                             double opacity = 1) {
    return Rect(nav, parent, rect, Solid(c), opacity);
  }
  // AddCanvas has already put the canvas under parent when the opacity and transform are set, so
  // calls to this helper and to Rect() decide the order of siblings in the input tree.
  CComPtr<IGraphicCanvas> Canvas(IGraphicsTreeNavigator* nav, IGraphic* parent, double opacity = 1,
                                 const CTransformT<double>& transform = CTransformT<double>()) {
    CComPtr<IGraphicCanvas> canvas = AddCanvas(nav, parent);
    EXPECT_EQ(canvas->SetOpacity(opacity), S_OK);
    EXPECT_EQ(canvas->SetTransform(&transform), S_OK);
    return canvas;
  }
  CComPtr<IDataPath> ClipRect(SRect rect) {
    CComPtr<IDataPath> clip = RectData(rect);
    EXPECT_EQ(clip->SetFillRule(0), S_OK);
    return clip;
  }

  // Returns null, with face untouched, when the font file is absent or empty, so callers must test
  // the result before using either. Otherwise face holds font 0 of the container and the tree
  // returned is new.
  CComPtr<IGraphicsTreeNavigator> LoadFontTree(CComPtr<IDataFont>& face) {
    std::ifstream file(KORV_DEJAVU_SANS_FILE, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    CComPtr<IDataFontContainer> container;
    CComBSTR uri(u"/Resources/Fonts/dejavu.ttf");
    EXPECT_EQ(factory->CreateFontContainer(&container, uri, StreamOf(bytes), 1), S_OK);
    EXPECT_EQ(container->GetFont(0, &face), S_OK);
    return NewTree();
  }
  // The run has no fill and is in no tree yet; the caller sets the one and appends it for the
  // other. x and y are the origin of the run, not the corner of its box.
  CComPtr<IGraphicGlyphs> Run(IDataFont* face, const std::u16string& text, double x, double y, double em) {
    CComPtr<IGraphicGlyphs> run;
    EXPECT_EQ(factory->CreateGlyphs(&run), S_OK);
    CComPtr<IDataGlyph> glyphs;
    EXPECT_EQ(factory->CreateGlyphData(&glyphs), S_OK);
    CComBSTR value(text.c_str());
    EXPECT_EQ(glyphs->SetUnicodeString(value), S_OK);
    EXPECT_EQ(run->SetGlyphData(glyphs), S_OK);
    EXPECT_EQ(run->SetFont(face), S_OK);
    EXPECT_EQ(run->SetFontRenderingEmSize(em), S_OK);
    EXPECT_EQ(run->SetOriginX(x), S_OK);
    EXPECT_EQ(run->SetOriginY(y), S_OK);
    return run;
  }

  // Goes through the virtual Cache() and Profile(), as ColorOf() does. Giving the processor other
  // services than the colours were made with would turn plain conversions into real profile
  // transforms.
  std::unique_ptr<COpacityGraphicsTreeProcessor> Processor(IGraphicsTreeNavigator* tree) {
    return std::make_unique<COpacityGraphicsTreeProcessor>(tree, factory, Cache(), defaultUri, Profile(), converter,
                                                           0);
  }
  // Runs the processor; the failure's HRESULT, or S_OK with *out set.
  HRESULT Flatten(IGraphicsTreeNavigator* tree, CComPtr<IGraphicsTreeNavigator>& out,
                  std::uint64_t imageLimit = PagePixelLimit, std::uint64_t runLimit = PagePixelLimit) {
    try {
      auto processor = Processor(tree);
      processor->SetPixelLimits(imageLimit, runLimit);
      processor->Run();
      out = processor->DetachOutput();
      return S_OK;
    } catch (const CException& e) {
      return e.hr;
    }
  }
  // A failure is reported here but still returns null, so a test that goes on to use the tree
  // relies on the run having succeeded.
  CComPtr<IGraphicsTreeNavigator> Flattened(IGraphicsTreeNavigator* tree) {
    CComPtr<IGraphicsTreeNavigator> out;
    EXPECT_EQ(Flatten(tree, out), S_OK);
    return out;
  }

  // The stored bytes of a node's solid fill (empty when it is not solid).
  static std::vector<std::uint8_t> SolidBytes(IGraphic* node, SPixelFormat* format = nullptr) {
    CComPtr<IGraphicPath> path = As<IGraphicPath>(node, IID_IGraphicPath);
    CComPtr<IDataBrush> fill;
    if (!path || FAILED(path->GetFill(&fill)) || !fill || fill->GetType() != EBrushType::Solid) return {};
    CComPtr<IColorMatchedColor> color;
    EXPECT_EQ(As<IDataBrushSolid>(fill, IID_IDataBrushSolid)->GetColor(&color), S_OK);
    const void* data = nullptr;
    std::size_t size = 0;
    SPixelFormat f{};
    EXPECT_EQ(color->GetColor(&data, &size, &f), S_OK);
    if (format != nullptr) *format = f;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copied, because the data belongs to the colour, and the local reference to that is released
    // on return.
    return std::vector<std::uint8_t>(bytes, bytes + size);
  }
  // The node must be a path. A path without a fill gives -1, a value outside the brush kinds, so
  // that it compares unequal to each of them.
  static EBrushType FillKind(IGraphic* node) {
    CComPtr<IDataBrush> fill;
    EXPECT_EQ(As<IGraphicPath>(node, IID_IGraphicPath)->GetFill(&fill), S_OK);
    return fill ? fill->GetType() : static_cast<EBrushType>(-1);
  }
};

// A tree drawn aliased at one pixel per unit into a white BGR24 bitmap.
struct SImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // B, G, R
  // Rows are read as lying end to end with no padding: in an image 10 wide, pixel (2, 1) starts at
  // (1 * 10 + 2) * 3 = 36. The coordinates are not checked, and the pointer lasts only as long as
  // the pixels are unchanged.
  const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return &pixels[(std::size_t(y) * width + x) * 3]; }
};

inline SImage RenderImage(IGraphicsTreeNavigator* tree, std::uint32_t width, std::uint32_t height) {
  SImage image;
  image.width = width;
  image.height = height;
  SPixelFormat format{};
  EXPECT_EQ(GetPredefinedPixelFormat(EPredefinedPixelFormat::BGR24, &format), S_OK);
  CComPtr<IBitmap> bitmap;
  EXPECT_EQ(CreateBitmap(format, SBitmapSize{width, height}, SResolution{96, 96}, &bitmap), S_OK);
  // The bitmap is filled before rendering so that anything translucent in the tree blends with
  // white. This lets an input tree and its flattened output be compared on the same page.
  const std::uint8_t white[3] = {255, 255, 255};
  EXPECT_EQ(bitmap->Fill(white, 3), S_OK);
  CComPtr<IGraphicsTreeRenderer> renderer;
  EXPECT_EQ(CreateGraphicsTreeRenderer(&renderer), S_OK);
  EXPECT_EQ(renderer->SetAliasing(1), S_OK);
  EXPECT_EQ(renderer->RenderTree(tree, FALSE, bitmap), S_OK);
  void* data = nullptr;
  std::uint64_t size = 0;
  EXPECT_EQ(bitmap->Lock(&data, &size), S_OK);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The pixels are copied while the bitmap is locked; the pointer from Lock must not be used after
  // Unlock.
  image.pixels.assign(bytes, bytes + size);
  bitmap->Unlock();
  return image;
}

inline std::string ComparePixels(const SImage& before, const SImage& after) {
  // Must come first: the coordinates below are bounded by the size of before only, and would index
  // after wrongly if that were smaller.
  if (before.width != after.width || before.height != after.height) return "sizes differ";
  return PixelRule(
      before.width, before.height, [&](std::uint32_t x, std::uint32_t y) { return before.At(x, y); },
      [&](std::uint32_t x, std::uint32_t y) { return after.At(x, y); });
}

}  // namespace Korv::Testing
