// The raster context: settings, binding rules and failure states, clearing,
// path drawing, image compositing, the clip mask and the factory.
#include <agg_pixfmt_rgb.h>
#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "AppendMappedSegments.h"
#include "CRasterContext.h"
#include "CRasterImage.h"
#include "CScanlineRasterizer.h"
#include "ESegmentType.h"
#include "RasterContextTestSupport.h"

using namespace Korv;
using namespace KorvTest;

// The rasterizer library instantiates the context over Bgra32 targets: the
// tests below link its members from there instead of compiling them again.
extern template class Korv::CRasterContext<agg::pixfmt_bgra32, Korv::ERasterPixelFormat::Bgra32>;

namespace {

using CBgraContext = CRasterContext<agg::pixfmt_bgra32, ERasterPixelFormat::Bgra32>;

// Common starting point of the tests below: one factory, and helpers that each return a new object
// carrying one reference the caller has to give back. The helpers check with EXPECT because ASSERT
// can only leave a function returning void. Each test declares its fixture first, so the factory
// is released after the objects it made.
struct SFixture {
  SFixture() { EXPECT_EQ(CreateRasterizer(&factory), S_OK); }
  // Returns a context with neither target nor rasterizer bound. Callers store it straight into an
  // SRef's p, which takes over the reference without an AddRef.
  IRasterContext* Context(const std::string& name) {
    const SPixelFormat f = Format(name);
    IRasterContext* context = nullptr;
    EXPECT_EQ(factory->CreateRasterContext(&f, &context), S_OK);
    return context;
  }
  IScanlineRasterizer* Scanline(EScanlineRasterizerKind kind = EScanlineRasterizerKind::AntiAliased) {
    IScanlineRasterizer* s = nullptr;
    EXPECT_EQ(factory->CreateScanlineRasterizer(kind, &s), S_OK);
    return s;
  }
  // The wrapped anti-aliased rasterizer belongs to the recording, which releases it in its
  // destructor. The recording itself starts at one reference, so the caller ends with Release, not
  // delete.
  CRecordingRasterizer* Recording() { return new CRecordingRasterizer(Scanline()); }
  // An empty list gives a path without vertices for tests that fill it themselves. It has to skip
  // AddPolygon, which reads xy[0] and xy[1] without looking at the size.
  IRasterPath* Path(const std::vector<double>& xy) {
    IRasterPath* path = nullptr;
    EXPECT_EQ(factory->CreateRasterPath(&path), S_OK);
    if (!xy.empty()) AddPolygon(path, xy);
    return path;
  }
  SRef<IRasterizer> factory;
};

// A gray 8-bit context over a target of its own, filling with white, that
// hands what it would rasterize to a recording rasterizer. The context goes
// before the recording it holds.
struct SRecordedGrayDraw {
  // Target and recording are initialised first because the body binds them. The order there
  // matters: a context without a target answers SetScanlineRasterizer with E_PENDING and keeps
  // nothing, so the target is set before the recording. Afterwards the recording has two
  // references, this struct's and the context's.
  SRecordedGrayDraw(SFixture& fx, unsigned width, unsigned height)
      : target(fx.factory.get(), "Gray8", width, height, 1), recording(fx.Recording()) {
    context.p = fx.Context("Gray8");
    EXPECT_EQ(context->SetTarget(target.image), S_OK);
    EXPECT_EQ(context->SetScanlineRasterizer(recording), S_OK);
    white.p = MakeSolid(fx.factory.get(), {255}, "Gray8");
    context->SetPaint(white.get(), EDrawPathMode::Fill);
  }
  // A copy would release the raw recording pointer a second time, so copying is ruled out.
  SRecordedGrayDraw(const SRecordedGrayDraw&) = delete;
  SRecordedGrayDraw& operator=(const SRecordedGrayDraw&) = delete;
  // Releasing the context here makes it drop its references to the recording, the paint and the
  // image while all of them are alive. The recording's last reference then goes with the Release
  // below, and the members follow in reverse order, the target last, whose destructor checks the
  // guard bytes after all drawing is over.
  ~SRecordedGrayDraw() {
    context.p->Release();
    // Without the null the SRef member's destructor would release the context again.
    context.p = nullptr;
    recording->Release();
  }
  STarget target;
  // Holds one reference of its own. Tests read vertices, boxes and resets from it directly after a
  // draw.
  CRecordingRasterizer* recording;
  SRef<IRasterContext> context;
  SRef<IRasterPaintSolid> white;
};

// A figure's segments, the transform a fill from its points is handed and
// the context's own.
struct SSegmentsCase {
  const char* name;
  std::vector<BYTE> types;
  // One flat list that the segments consume in order: a move or line takes two values, a
  // horizontal or vertical line one, a quadratic four, a cubic six, an arc seven and a close none.
  // Move, line, arc, close therefore needs 2 + 2 + 7 = 11 values.
  std::vector<float> values;
  // Applied to the points first and world second. From points it is an argument of the fill call;
  // for a raster path it becomes the path's own transform.
  CTransformT<double> geometry;
  CTransformT<double> world;
};

// Maps x to 0.5x + 1.25 and y to 0.5y + 0.75, so (2, 2) becomes (2.25, 1.75). The coefficients are
// exact in binary, so they bring no rounding of their own into the exact comparisons.
const CTransformT<double> kPlace(0.5, 0, 0, 0.5, 1.25, 0.75);
// Maps x to x - 0.125y + 0.5 and y to 0.25x + y, so (2.25, 1.75) becomes (2.53125, 2.3125).
// Horizontal and vertical lines come out slanted, so a figure made of them is no longer an upright
// rectangle.
const CTransformT<double> kSkew(1, 0.25, -0.125, 1, 0.5, 0);

// What filling a case hands the rasterizer, and the pixels it leaves.
struct SFilledCase {
  // Filled only when the recording did the work. With the rasterizer itself bound the list stays
  // empty, so callers compare it only in the recorded runs.
  std::vector<std::pair<double, double>> vertices;
  std::vector<std::uint8_t> pixels;
};

// Fills a case on a 16 x 16 gray target, straight from its points (axisLines
// passed on) or through a raster path of its segments drawn under its
// geometry, into a recording of the anti-aliased rasterizer or into that
// rasterizer itself.
void FillCase(SFixture& fx, const SSegmentsCase& c, bool fromPoints, BOOL axisLines, bool ownRasterizer,
              SFilledCase* filled) {
  // A new context, target and recording for each call, so the two ways of filling cannot influence
  // each other through anything kept between draws.
  SRecordedGrayDraw draw(fx, 16, 16);
  SRef<IScanlineRasterizer> aa;
  if (ownRasterizer) {
    aa.p = fx.Scanline();
    // Replaces the recording bound by the constructor. The context then meets a real anti-aliased
    // rasterizer and not a wrapper, and can take whatever shortcuts it has for that class.
    ASSERT_EQ(draw.context->SetScanlineRasterizer(aa.get()), S_OK);
  }
  // Slot 0 is the transform applied to the vertices of a path; the paint transforms have other
  // slots.
  ASSERT_EQ(draw.context->SetTransform(&c.world, 0), S_OK);
  const auto count = static_cast<std::int32_t>(c.types.size());
  // The ASSERTs in both branches only leave this helper. Callers wrap it in
  // ASSERT_NO_FATAL_FAILURE so that their test stops as well and does not compare a half-filled
  // result.
  if (fromPoints) {
    ASSERT_EQ(draw.context->FillSegmentsF(c.values.data(), c.values.size(), c.types.data(), count, &c.geometry,
                                          axisLines),
              S_OK);
  } else {
    SRef<IRasterPath> path;
    path.p = fx.Path({});
    ASSERT_EQ(path->AppendSegmentsF(c.values.data(), c.values.size(), c.types.data(), count), S_OK);
    // An identity is left out on purpose: once given to the path it would be pending there and
    // send the draw through the transformed copy, where a path without one can be drawn from its
    // own store.
    if (!c.geometry.IsIdentity()) { ASSERT_EQ(path->Transform(&c.geometry, 0), S_OK); }
    ASSERT_EQ(draw.context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
  }
  // Copied out now, because the recording and the target end with this function.
  filled->vertices = draw.recording->vertices;
  filled->pixels = draw.target.Bytes();
}

// FillCase for segments that may hold arcs: from the points through
// FillSegmentsAndArcsF, else through a raster path.
void FillWithArcsCase(SFixture& fx, const SSegmentsCase& c, bool fromPoints, bool ownRasterizer,
                      SFilledCase* filled) {
  if (!fromPoints) {
    // The axisLines argument has no effect here, since the raster path branch of FillCase does not
    // read it.
    FillCase(fx, c, false, TRUE, ownRasterizer, filled);
    return;
  }
  // The same setup as in FillCase, so that a difference in the result can only come from the entry
  // point that is called.
  SRecordedGrayDraw draw(fx, 16, 16);
  SRef<IScanlineRasterizer> aa;
  if (ownRasterizer) {
    aa.p = fx.Scanline();
    ASSERT_EQ(draw.context->SetScanlineRasterizer(aa.get()), S_OK);
  }
  ASSERT_EQ(draw.context->SetTransform(&c.world, 0), S_OK);
  ASSERT_EQ(draw.context->FillSegmentsAndArcsF(c.values.data(), c.values.size(), c.types.data(),
                                               static_cast<std::int32_t>(c.types.size()), &c.geometry),
            S_OK);
  filled->vertices = draw.recording->vertices;
  filled->pixels = draw.target.Bytes();
}

// A raster image whose inner row accessor has no buffer.
class CBrokenImage final : public IRasterImage, public IAGGImage {
 public:
  // The wrapped image is borrowed without a reference and must outlive this object. The tests give
  // it an image owned by an STarget declared earlier.
  explicit CBrokenImage(IRasterImage* real) : m_real(real) {}
  // Hands out only the inner accessor, with a reference the caller must release. The cast picks
  // the IAGGImage base, whose address differs from the IRasterImage one because the class derives
  // from both.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IAGGImage)) {
      *out = static_cast<IAGGImage*>(this);
      ++refs;
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and does not delete, because the tests create these objects on the stack and read
  // the count afterwards.
  ULONG Release() override { return --refs; }
  HRESULT SetBuffer(void*, std::uint64_t, const SBitmapSize*, std::uint64_t, const SPixelFormat*) override {
    return E_NOTIMPL;
  }
  // Size, stride and format are those of the real image, so checks on them pass and the one thing
  // left to fail is the missing rendering buffer.
  HRESULT GetBuffer(void** d, std::uint64_t* s) override { return m_real->GetBuffer(d, s); }
  HRESULT GetSize(SBitmapSize* s) override { return m_real->GetSize(s); }
  HRESULT GetStride(std::uint64_t* s) override { return m_real->GetStride(s); }
  HRESULT GetPixelFormat(SPixelFormat* f) override { return m_real->GetPixelFormat(f); }
  HRESULT Attach(void*, std::uint64_t, std::uint32_t, std::uint32_t, std::int32_t) override { return E_NOTIMPL; }
  // Reports success together with a null buffer. A caller that looks only at the result code would
  // go on to use the null pointer, so the context has to test both.
  HRESULT GetRenderingBuffer(agg::rendering_buffer** buffer) override {
    *buffer = nullptr;
    return S_OK;
  }
  ULONG refs = 1;

 private:
  IRasterImage* m_real;
};

}  // namespace

// Works on the concrete class and without a target, so each setter can be checked through its
// getter. Out-of-range numbers are either clamped and accepted, as for opacity, or refused with
// E_INVALIDARG, as for enumerations and slots.
TEST(RasterContext, SetterTables) {
  const SPixelFormat f = Format("Bgra8");
  SRef<CBgraContext> context;
  context.p = new CBgraContext(&f);
  // Defaults.
  EXPECT_EQ(context->FillRule(), EFillRule::EvenOdd);
  EXPECT_EQ(context->FillOpacity(), 1.0);
  EXPECT_TRUE(context->PathTransform().is_identity());
  EXPECT_TRUE(context->FillTransform().is_identity());
  EXPECT_EQ(context->MiterLimit(), 10.0);
  EXPECT_EQ(context->DashCount(), 0u);
  // Opacity.
  EXPECT_EQ(context->SetOpacity(1.5, 0), S_OK);
  EXPECT_EQ(context->FillOpacity(), 1.0);
  // NaN ends up as 0 and is still accepted. A clamp made only of comparisons can let it through,
  // because each comparison with NaN is false.
  EXPECT_EQ(context->SetOpacity(std::nan(""), 0), S_OK);
  EXPECT_EQ(context->FillOpacity(), 0.0);
  // The last argument picks the slot: 0 is the fill, 1 the stroke. The 2 below is refused, and the
  // fill opacity keeps the 0 set before.
  EXPECT_EQ(context->SetOpacity(-0.2, 1), S_OK);
  EXPECT_EQ(context->StrokeOpacity(), 0.0);
  EXPECT_EQ(context->SetOpacity(0.5, 2), E_INVALIDARG);
  EXPECT_EQ(context->FillOpacity(), 0.0);
  // Paints.
  CKindPaint paint(0);
  CKindPaint other(0);
  // Both slots take the paint and each holds a reference of its own, so the count goes from 1 to
  // 3.
  EXPECT_EQ(context->SetPaint(&paint, EDrawPathMode::FillAndStroke), S_OK);
  EXPECT_EQ(paint.refs, 3u);
  // Mode None is accepted but names no slot, so the earlier fill paint stays.
  EXPECT_EQ(context->SetPaint(&other, EDrawPathMode::None), S_OK);
  EXPECT_EQ(context->FillPaint(), &paint);
  EXPECT_EQ(context->SetPaint(&other, static_cast<EDrawPathMode>(4)), E_INVALIDARG);
  // Null empties only the slot the mode names. The fill gives up its reference, 3 to 2, while the
  // stroke keeps the paint.
  EXPECT_EQ(context->SetPaint(nullptr, EDrawPathMode::Fill), S_OK);
  EXPECT_EQ(context->FillPaint(), nullptr);
  EXPECT_EQ(context->StrokePaint(), &paint);
  EXPECT_EQ(paint.refs, 2u);
  // Empties the last slot. This is also needed for the end of the test: the paints are declared
  // after the context and destroyed before it, so a reference still held would be released on a
  // dead object.
  EXPECT_EQ(context->SetPaint(nullptr, EDrawPathMode::Stroke), S_OK);
  EXPECT_EQ(paint.refs, 1u);
  // Dashes.
  const double dashes[] = {1, 2, 3};
  // An odd count is made even by repeating the last entry, so 1, 2, 3 becomes 1, 2, 3, 3. Dashes
  // and gaps then pair up.
  EXPECT_EQ(context->SetStrokeDashArray(dashes, 3), S_OK);
  ASSERT_EQ(context->DashCount(), 4u);
  EXPECT_EQ(std::vector<double>(context->Dashes(), context->Dashes() + 4), (std::vector<double>{1, 2, 3, 3}));
  // A count of zero clears the array even though the pointer is not null.
  EXPECT_EQ(context->SetStrokeDashArray(dashes, 0), S_OK);
  EXPECT_EQ(context->DashCount(), 0u);
  // The same rule on a longer array: 45 entries become 46.
  std::vector<double> many(45, 1.5);
  EXPECT_EQ(context->SetStrokeDashArray(many.data(), many.size()), S_OK);
  EXPECT_EQ(context->DashCount(), 46u);
  // Enumerations.
  EXPECT_EQ(context->SetStrokeLineJoin(static_cast<ELineJoin>(3)), E_INVALIDARG);
  EXPECT_EQ(context->SetStrokeLineJoin(ELineJoin::Round), S_OK);
  EXPECT_EQ(context->LineJoin(), ELineJoin::Round);
  EXPECT_EQ(context->SetStrokeStartCap(static_cast<ELineCap>(4)), E_INVALIDARG);
  // Caps are refused on both sides of their range, 4 above and -1 here below. A check of the upper
  // bound alone on a signed value would let -1 pass.
  EXPECT_EQ(context->SetStrokeEndCap(static_cast<ELineCap>(-1)), E_INVALIDARG);
  EXPECT_EQ(context->SetStrokeDashCap(ELineCap::Triangle), S_OK);
  EXPECT_EQ(context->SetFillRule(static_cast<EFillRule>(2)), E_INVALIDARG);
  EXPECT_EQ(context->SetFillRule(EFillRule::NonZero), S_OK);
  EXPECT_EQ(context->FillRule(), EFillRule::NonZero);
  // Transforms.
  const CTransformT<double> m(2, 0, 0, 3, 4, 5);
  EXPECT_EQ(context->SetTransform(nullptr, 0), E_POINTER);
  EXPECT_EQ(context->SetTransform(&m, 4), E_INVALIDARG);
  // Slot 2 is the fill transform. The matrix's m22 of 3 is read back as AGG's sy and its dx of 4
  // as tx, while the path transform in slot 0 is still the identity.
  EXPECT_EQ(context->SetTransform(&m, 2), S_OK);
  EXPECT_EQ(context->FillTransform().sy, 3.0);
  EXPECT_EQ(context->FillTransform().tx, 4.0);
  EXPECT_TRUE(context->PathTransform().is_identity());
  EXPECT_EQ(CBgraContext::CopyTransform(nullptr, &m), E_POINTER);
  // Clear colour.
  const std::uint8_t cmyk[] = {1, 2, 3, 4};
  // Four bytes per pixel, just as many as the context's own format, so it is the layout that is
  // refused and not the length.
  const SPixelFormat cmykFormat = Format("Cmyk8");
  EXPECT_EQ(context->SetClearColor(cmyk, 4, &cmykFormat), E_INVALIDARG);
  EXPECT_EQ(context->SetClearColor(nullptr, 4, &f), E_POINTER);
}

// Follows what a context holds at each stage of being set up by reading the reference counts of a
// recording rasterizer and a plug-in that live outside it. The context is released by hand near
// the end so that the counts can be read after it is gone.
TEST(RasterContext, BindingRules) {
  SFixture fx;
  SRef<IRasterContext> context;
  context.p = fx.Context("Bgra8");
  CRecordingRasterizer* recording = fx.Recording();
  // Unbound: nothing kept.
  EXPECT_EQ(context->SetScanlineRasterizer(recording), E_PENDING);
  EXPECT_EQ(recording->refs, 1u);
  EXPECT_EQ(context->SetScanlineRasterizer(nullptr), E_POINTER);
  EXPECT_EQ(context->SetTarget(nullptr), E_POINTER);
  // A rectangle that would be valid on the target bound later, so that E_PENDING can only come
  // from the missing target.
  SRasterRect all{0, 0, 4, 4};
  EXPECT_EQ(context->ClearRect(&all), E_PENDING);
  // A plug-in before the target is held but answers E_PENDING.
  class CPlugin final : public IBlenderPlugin {
   public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // The plug-in is a local object, so its count may reach any value without destroying it.
    ULONG Release() override { return --refs; }
    HRESULT BeginObject(std::uint32_t, std::uint32_t, std::uint32_t) override { return S_OK; }
    HRESULT BeginSpan(POINT, std::uint32_t) override { return S_OK; }
    // Counts one call for each span and writes neither pixels nor state. The colour checked after
    // the draw therefore comes from the context's own blend.
    HRESULT BlendSpan(const void*, std::uint32_t, const std::uint32_t*, std::uint32_t, SBlendSpanState*) override {
      ++spans;
      return S_OK;
    }
    HRESULT BlendLayer(POINT, const SBlendLayerRect*, std::int32_t, const void*, std::uint64_t, const SPixelFormat*,
                       SBlendLayerSize, std::uint64_t, IUnknown*, BYTE*) override {
      return S_OK;
    }
    HRESULT GetResult(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetColorFormat(const SPixelFormat*) override { return S_OK; }
    ULONG refs = 1;
    int spans = 0;
  } plugin;
  EXPECT_EQ(context->SetBlenderPlugin(&plugin), E_PENDING);
  EXPECT_EQ(plugin.refs, 2u);
  // The format refusal: a Gray8 image under a Bgra32 context, nothing held.
  {
    STarget gray(fx.factory.get(), "Gray8", 4, 4, 1);
    // The count is compared with its value before the call, so the check does not depend on how
    // many references the image has to begin with.
    const ULONG before = RefCount(gray.image);
    EXPECT_EQ(context->SetTarget(gray.image), E_INVALIDARG);
    EXPECT_EQ(RefCount(gray.image), before);
  }
  STarget target(fx.factory.get(), "Bgra8", 4, 3, 4, 0x11);
  EXPECT_EQ(context->SetTarget(target.image), S_OK);
  // Attaching the same plug-in again is accepted now that a target is bound. The count is still 2
  // further down, so the earlier reference was not kept in addition.
  EXPECT_EQ(context->SetBlenderPlugin(&plugin), S_OK);
  EXPECT_EQ(context->SetScanlineRasterizer(recording), S_OK);
  // Binding the rasterizer hands it one clip box, the size of the target. Later draws rely on that
  // box and do not set it themselves.
  ASSERT_EQ(recording->boxes.size(), 1u);
  EXPECT_EQ(recording->boxes[0].Width, 4);
  EXPECT_EQ(recording->boxes[0].Height, 3);
  // A draw with a plug-in attached: its spans reach the plug-in, which leaves
  // the normal blend to the context.
  SRef<IRasterPaintSolid> red;
  red.p = MakeSolid(fx.factory.get(), {255, 0, 0, 255}, "Rgba8");
  context->SetPaint(red.get(), EDrawPathMode::Fill);
  SRef<IRasterPath> path;
  // The square from 0 to 3 covers rows 0, 1 and 2 of the target with one unbroken run each, which
  // makes the three spans counted below.
  path.p = fx.Path(SquareXY(0, 3));
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
  EXPECT_EQ(plugin.spans, 3);
  EXPECT_EQ(target.At(1, 1, 4)[2], 255);
  // Null clears the member: the next draw bypasses the adaptor, which keeps
  // its reference until the context goes.
  EXPECT_EQ(context->SetBlenderPlugin(nullptr), S_OK);
  EXPECT_EQ(plugin.refs, 2u);
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
  // Still three: the second draw did not reach the plug-in, yet it succeeded and left the pixel
  // red. Byte 2 is red in the Bgra8 layout.
  EXPECT_EQ(plugin.spans, 3);
  EXPECT_EQ(target.At(1, 1, 4)[2], 255);
  // The plug-in is declared after the context and would be destroyed before it at the end of the
  // scope. Releasing the context here lets it drop its references while both objects are still
  // alive.
  context.p->Release();
  context.p = nullptr;
  EXPECT_EQ(plugin.refs, 1u);
  EXPECT_EQ(recording->refs, 1u);
  recording->Release();
}

// Moves one context through a target of another size, a target that fails, and a clip mask that
// fails. After each it checks what is still usable, then counts that no reference is left over.
TEST(RasterContext, FailedTargetAndResize) {
  SFixture fx;
  SRef<IRasterContext> context;
  context.p = fx.Context("Bgra8");
  STarget small(fx.factory.get(), "Bgra8", 4, 4, 4);
  STarget large(fx.factory.get(), "Bgra8", 8, 6, 4);
  // All bytes are 255, so this mask hides nothing. It is as large as the small target but cannot
  // cover the 8 x 6 one, which is why a change of size has to drop it.
  STarget mask(fx.factory.get(), "Alpha8", 4, 4, 1, 255);
  CRecordingRasterizer* recording = fx.Recording();
  ASSERT_EQ(context->SetTarget(small.image), S_OK);
  ASSERT_EQ(context->SetScanlineRasterizer(recording), S_OK);
  ASSERT_EQ(context->SetClipMask(mask.image, 2, nullptr), S_OK);
  ASSERT_EQ(context->EnableClipMask(1), S_OK);
  // Another size: the rasterizer's box is renewed and the clip mask dropped.
  ASSERT_EQ(context->SetTarget(large.image), S_OK);
  // The first box came from binding the rasterizer, the second from the change of target. Without
  // the renewal the rasterizer would go on clipping to 4 x 4.
  ASSERT_EQ(recording->boxes.size(), 2u);
  EXPECT_EQ(recording->boxes[1].Width, 8);
  EXPECT_EQ(recording->boxes[1].Height, 6);
  EXPECT_EQ(context->EnableClipMask(1), E_PENDING);
  // Reaches far past the 8 x 6 target, so ClearRect has to cut it. The check then looks at the
  // last pixel, (7, 5), where blue is byte 0.
  SRasterRect all{0, 0, 100, 100};
  const std::uint8_t blue[] = {0, 0, 255, 255};
  const SPixelFormat rgba = Format("Rgba8");
  ASSERT_EQ(context->SetClearColor(blue, 4, &rgba), S_OK);
  EXPECT_EQ(context->ClearRect(&all), S_OK);
  EXPECT_EQ(large.At(7, 5, 4)[0], 255);
  // A target whose buffer cannot be had: held, but nothing draws through the
  // old pipeline until a SetTarget succeeds.
  CBrokenImage broken(large.image);
  EXPECT_EQ(context->SetTarget(&broken), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  // The count shows that the failed target is held all the same, so it has to be replaced before
  // this stack object ends.
  EXPECT_EQ(broken.refs, 2u);
  EXPECT_EQ(context->ClearRect(&all), E_PENDING);
  SRef<IRasterPath> path;
  path.p = fx.Path(SquareXY(0, 3));
  // No fill paint is set, which on a ready context would mean S_OK with nothing drawn. E_PENDING
  // here shows that the broken binding is noticed before the paints are looked at.
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), E_PENDING);
  // Binding a good target again releases the broken one and makes the context draw once more,
  // without a new rasterizer being set.
  ASSERT_EQ(context->SetTarget(large.image), S_OK);
  EXPECT_EQ(broken.refs, 1u);
  EXPECT_EQ(context->ClearRect(&all), S_OK);
  // A failed clip mask leaves it off and refuses EnableClipMask(1).
  STarget largeMask(fx.factory.get(), "Alpha8", 8, 6, 1, 255);
  ASSERT_EQ(context->SetClipMask(largeMask.image, 2, nullptr), S_OK);
  ASSERT_EQ(context->EnableClipMask(1), S_OK);
  CBrokenImage brokenMask(largeMask.image);
  EXPECT_EQ(context->SetClipMask(&brokenMask, 2, nullptr), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  // The good mask that was enabled before the failure is not brought back: clipping stays off
  // until a mask is set successfully and enabled again.
  EXPECT_EQ(context->EnableClipMask(1), E_PENDING);
  ASSERT_EQ(context->SetClipMask(largeMask.image, 2, nullptr), S_OK);
  EXPECT_EQ(context->EnableClipMask(1), S_OK);
  EXPECT_EQ(brokenMask.refs, 1u);
  // Every held object is released once with the context.
  const ULONG smallRefs = RefCount(small.image);
  const ULONG largeRefs = RefCount(large.image);
  context.p->Release();
  context.p = nullptr;
  EXPECT_EQ(RefCount(small.image), smallRefs);
  EXPECT_EQ(RefCount(large.image), largeRefs - 1);
  EXPECT_EQ(RefCount(largeMask.image), 1u);
  EXPECT_EQ(recording->refs, 1u);
  recording->Release();
}

// Clears with rectangles inside, across and beyond a 4 x 4 target and compares all 16 bytes, so a
// pixel cleared by mistake fails the case just as a missed one does.
TEST(RasterDraw, ClearRect) {
  SFixture fx;
  struct Case {
    SRasterRect rect;
    std::vector<std::pair<int, int>> pixels;
  };
  std::vector<std::pair<int, int>> all;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) all.push_back({x, y});
  // A zero width or height clears nothing, but a negative one reaches to the edge of the target: x
  // 2 with width -1 clears columns 2 and 3, and y 3 with height -1 clears row 3. Positive sizes
  // are cut to the target, and a start at column 4 leaves nothing. With a corner at -2147483648
  // and sizes of -1 a plain 32-bit sum of position and size would overflow, yet the whole target
  // must be cleared.
  const Case cases[] = {
      {{-5, -5, 10, 10}, all},
      {{1, 1, 2, 2}, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
      {{1, 1, 0, 2}, {}},
      {{1, 1, 2, 0}, {}},
      {{2, 0, -1, 1}, {{2, 0}, {3, 0}}},
      {{0, 3, 1, -1}, {{0, 3}}},
      {{-2147483647 - 1, -2147483647 - 1, -1, -1}, all},
      {{4, 0, 5, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height);
    SRef<IRasterContext> context;
    context.p = fx.Context("Alpha8");
    STarget target(fx.factory.get(), "Alpha8", 4, 4, 1);
    ASSERT_EQ(context->SetTarget(target.image), S_OK);
    // Differs from the zero background and from full alpha, so neither untouched pixels nor a
    // default colour can pass for it.
    const std::uint8_t value = 0x80;
    const SPixelFormat alpha = Format("Alpha8");
    ASSERT_EQ(context->SetClearColor(&value, 1, &alpha), S_OK);
    EXPECT_EQ(context->ClearRect(&c.rect), S_OK);
    std::vector<std::uint8_t> expected(16, 0);
    for (auto [x, y] : c.pixels) expected[y * 4 + x] = 0x80;
    EXPECT_EQ(target.Bytes(), expected);
  }
}

// Writes a colour given in the target's own layout to each of the supported formats, which must
// store its bytes unchanged. A last part gives the colour in another layout and expects it
// converted.
TEST(RasterDraw, ClearRectAllLayouts) {
  SFixture fx;
  for (const SFormatCase& f : kFormatCases) {
    SCOPED_TRACE(f.name);
    SRef<IRasterContext> context;
    context.p = fx.Context(f.name);
    STarget target(fx.factory.get(), f.name, 3, 2, f.bytesPerPixel, 0x33);
    ASSERT_EQ(context->SetTarget(target.image), S_OK);
    // The clear colour in the target's own layout: bytes 1, 2, 3, ...
    std::vector<std::uint8_t> pixel(f.bytesPerPixel);
    // Runs from 0x41 up to 0x48 for the eight-byte formats. The bytes differ from each other and
    // from the 0x33 background, so swapped, lost and unwritten channels all show.
    for (unsigned i = 0; i < f.bytesPerPixel; ++i) pixel[i] = static_cast<std::uint8_t>(0x41 + i);
    ASSERT_EQ(context->SetClearColor(pixel.data(), pixel.size(), &target.format), S_OK);
    // Cut to the 3 x 2 target this leaves the pixels (1, 1) and (2, 1). Row 0 and column 0 must
    // keep the background.
    const SRasterRect rect{1, 1, 5, 5};
    ASSERT_EQ(context->ClearRect(&rect), S_OK);
    for (unsigned y = 0; y < 2; ++y) {
      for (unsigned x = 0; x < 3; ++x) {
        const std::uint8_t* p = target.At(x, y, f.bytesPerPixel);
        for (unsigned i = 0; i < f.bytesPerPixel; ++i) {
          // The alpha-only colour is read as the value: the pixel gets it.
          const std::uint8_t want = (x >= 1 && y >= 1) ? pixel[i] : 0x33;
          EXPECT_EQ(p[i], want) << x << "," << y << " byte " << i;
        }
      }
    }
  }
  // Red on Bgr24 is written 00 00 FF.
  SRef<IRasterContext> context;
  context.p = fx.Context("Bgr8");
  STarget target(fx.factory.get(), "Bgr8", 1, 1, 3);
  ASSERT_EQ(context->SetTarget(target.image), S_OK);
  // Four bytes for a three-byte target: the channels are reordered and the alpha has no place to
  // go.
  const std::uint8_t red[] = {255, 0, 0, 255};
  const SPixelFormat rgba = Format("Rgba8");
  ASSERT_EQ(context->SetClearColor(red, 4, &rgba), S_OK);
  const SRasterRect rect{0, 0, 1, 1};
  ASSERT_EQ(context->ClearRect(&rect), S_OK);
  EXPECT_EQ(target.Bytes(), (std::vector<std::uint8_t>{0, 0, 255}));
}

// Goes through the checks of DrawPath in the order they apply: first the bindings, then the path
// pointer, then the mode, then the paints. The recording's reset count tells whether a call got as
// far as the rasterizer.
TEST(RasterDraw, DrawPathRules) {
  SFixture fx;
  SRef<IRasterContext> context;
  context.p = fx.Context("Gray8");
  STarget target(fx.factory.get(), "Gray8", 6, 6, 1);
  SRef<IRasterPath> path;
  path.p = fx.Path(SquareXY(1, 3));
  EXPECT_EQ(context->DrawPath(nullptr, EDrawPathMode::None), E_PENDING);
  ASSERT_EQ(context->SetTarget(target.image), S_OK);
  // A target alone is not enough: without a scanline rasterizer the draw is still pending.
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), E_PENDING);
  CRecordingRasterizer* recording = fx.Recording();
  ASSERT_EQ(context->SetScanlineRasterizer(recording), S_OK);
  EXPECT_EQ(context->DrawPath(nullptr, EDrawPathMode::None), E_POINTER);
  // Mode None on a ready context is a success that does no work, unlike the unknown mode 4 that
  // follows.
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::None), S_OK);
  EXPECT_EQ(context->DrawPath(path.get(), static_cast<EDrawPathMode>(4)), E_INVALIDARG);
  EXPECT_EQ(recording->resets, 0);
  // No fill paint: nothing drawn.
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
  // The target has 6 x 6 pixels of one byte, hence 36 zeros.
  EXPECT_EQ(target.Bytes(), std::vector<std::uint8_t>(36, 0));
  SRef<IRasterPaintSolid> white;
  white.p = MakeSolid(fx.factory.get(), {255}, "Gray8");
  ASSERT_EQ(context->SetPaint(white.get(), EDrawPathMode::FillAndStroke), S_OK);
  // A stroke with a positive thickness is answered with E_NOTIMPL, but the fill comes first and
  // its pixels stay. The square from 1 to 3 covers pixels 1 and 2 on each axis, so (2, 2) is full
  // and (3, 3) is untouched.
  ASSERT_EQ(context->SetStrokeThickness(2), S_OK);
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::FillAndStroke), E_NOTIMPL);
  EXPECT_GE(target.At(1, 1, 1)[0], 240);
  EXPECT_EQ(target.At(2, 2, 1)[0], 255);
  EXPECT_EQ(target.At(3, 3, 1)[0], 0);
  EXPECT_EQ(recording->lastRule, 1u);  // even-odd by default
  ASSERT_EQ(context->SetFillRule(EFillRule::NonZero), S_OK);
  // With no thickness there is nothing to stroke, so the same call succeeds. The rasterizer is
  // told rule 0 for non-zero, where even-odd was 1.
  ASSERT_EQ(context->SetStrokeThickness(0), S_OK);
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::FillAndStroke), S_OK);
  EXPECT_EQ(recording->lastRule, 0u);
  // Taken as a baseline: a stroke of zero thickness must return without resetting the rasterizer.
  const int resets = recording->resets;
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Stroke), S_OK);
  EXPECT_EQ(recording->resets, resets);
  // A kind-4 paint fails the draw without being asked for an interface.
  CKindPaint bad(4);
  ASSERT_EQ(context->SetPaint(&bad, EDrawPathMode::Fill), S_OK);
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), E_INVALIDARG);
  EXPECT_EQ(bad.queries, 0);
  // An image paint without an image, and a foreign kind-3 paint without the
  // interface: E_NOINTERFACE, target byte-identical.
  SRef<IRasterPaintImage> image;
  const SPixelFormat gray = Format("Gray8");
  ASSERT_EQ(fx.factory->CreateImagePaint(&gray, &image), S_OK);
  ASSERT_EQ(context->SetPaint(image.get(), EDrawPathMode::Fill), S_OK);
  // Taken after the earlier fills, so an unwanted write over the square would show as a change.
  const auto before = target.Bytes();
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), E_NOINTERFACE);
  EXPECT_EQ(target.Bytes(), before);
  CKindPaint foreign(3);
  ASSERT_EQ(context->SetPaint(&foreign, EDrawPathMode::Fill), S_OK);
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), E_NOINTERFACE);
  // Empties both slots while the two local paints are alive. Their counts returning to 1 shows
  // that the failed draws kept nothing.
  ASSERT_EQ(context->SetPaint(nullptr, EDrawPathMode::FillAndStroke), S_OK);
  EXPECT_EQ(bad.refs, 1u);
  EXPECT_EQ(foreign.refs, 1u);
  context.p->Release();
  context.p = nullptr;
  recording->Release();
}

// One context drawing under transforms that change between draws, back and
// forth and by one value: each draw uses the transform set for it.
TEST(RasterDraw, PathTransformChangesBetweenDraws) {
  SFixture fx;
  SRecordedGrayDraw draw(fx, 2, 2);
  IRasterContext* const context = draw.context.get();
  CRecordingRasterizer* const recording = draw.recording;
  SRef<IRasterPath> path;
  // Starts empty and gets its two vertices straight through the path's AGG storage. They are left
  // open, without a close command, so the recording sees exactly these two.
  path.p = fx.Path({});
  void* inner = nullptr;
  // This adds a reference to the path that the Release at the end of the test gives back.
  ASSERT_EQ(path->QueryInterface(IID_IAGGPath, &inner), S_OK);
  agg::path_storage* storage = nullptr;
  static_cast<IAGGPath*>(inner)->GetPathStorage(&storage);
  storage->move_to(3, 5);
  storage->line_to(1, 1);
  struct Step {
    CTransformT<double> transform;
    double x, y;  // the first vertex drawn
  };
  // The expected values are the first vertex, (3, 5), mapped by each row: swapping the axes gives
  // (5, 3), a shift of -2 in y gives (3, 3). If a result kept from an earlier draw were reused
  // when only one of the six values has changed, the 0.5 shift would still show (3, 5).
  const Step steps[] = {
      {CTransformT<double>(), 3, 5},
      {CTransformT<double>(2, 0, 0, 2, 0, 0), 6, 10},
      {CTransformT<double>(), 3, 5},
      {CTransformT<double>(1, 0, 0, 1, 0.5, 0), 3.5, 5},
      {CTransformT<double>(1, 0, 0, 1, 0.5, 0), 3.5, 5},
      {CTransformT<double>(1, 0, 0, 1, 0, 0), 3, 5},
      {CTransformT<double>(1, 0, 0, 1, 0, -2), 3, 3},
      {CTransformT<double>(0, 1, 1, 0, 0, 0), 5, 3},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(context->SetTransform(&steps[i].transform, 0), S_OK);
    EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
    // Two vertices in each round, though nothing clears the list here: the context resets the
    // rasterizer for each draw and the recording empties its list then.
    ASSERT_EQ(recording->vertices.size(), 2u);
    EXPECT_EQ(recording->vertices[0].first, steps[i].x);
    EXPECT_EQ(recording->vertices[0].second, steps[i].y);
  }
  static_cast<IAGGPath*>(inner)->Release();
}

// Coordinates are held within -1e6 and 1e6 before they reach the rasterizer. The test also checks
// that this is done on the side and not in the caller's path.
TEST(RasterDraw, PathClamping) {
  SFixture fx;
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> points;
    CTransformT<double> transform;
    std::vector<std::pair<double, double>> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CTransformT<double> identity;
  const CTransformT<double> twice(2, 0, 0, 2, 0, 0);
  // NaN goes to the lower limit. In the last case 600000 lies within the limit and only its
  // double, 1200000, does not, so the clamp has to come after the transform.
  const Case cases[] = {
      {"large", {{5e6, -3}, {1, 1}}, identity, {{1e6, -3}, {1, 1}}},
      {"nan", {{nan, 7}, {1, 1}}, identity, {{-1e6, 7}, {1, 1}}},
      {"below", {{-5e6, 1e7}, {1, 1}}, identity, {{-1e6, 1e6}, {1, 1}}},
      {"scaled", {{600000, 0}, {1, 2}}, twice, {{1e6, 0}, {2, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRecordedGrayDraw draw(fx, 2, 2);
    IRasterContext* const context = draw.context.get();
    CRecordingRasterizer* const recording = draw.recording;
    context->SetTransform(&c.transform, 0);
    SRef<IRasterPath> path;
    path.p = fx.Path({});
    void* inner = nullptr;
    ASSERT_EQ(path->QueryInterface(IID_IAGGPath, &inner), S_OK);
    agg::path_storage* storage = nullptr;
    static_cast<IAGGPath*>(inner)->GetPathStorage(&storage);
    storage->move_to(c.points[0].first, c.points[0].second);
    storage->line_to(c.points[1].first, c.points[1].second);
    const unsigned before = storage->total_vertices();
    EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
    // Checked without leaving the test, which is why the loop below has its own bound of 2: a
    // wrong count must not index past the expected points, and the Release at the end is still
    // reached.
    EXPECT_EQ(recording->vertices.size(), 2u);
    for (std::size_t i = 0; i < recording->vertices.size() && i < 2; ++i) {
      EXPECT_EQ(recording->vertices[i].first, c.expected[i].first);
      EXPECT_EQ(recording->vertices[i].second, c.expected[i].second);
    }
    // The caller's path is unchanged.
    double x = 0, y = 0;
    storage->vertex(0, &x, &y);
    EXPECT_EQ(storage->total_vertices(), before);
    // NaN is not equal to itself, so the comparison is skipped for that case.
    if (!std::isnan(c.points[0].first)) { EXPECT_EQ(x, c.points[0].first); }
    // A second path after a stop command is neither changed nor read.
    storage->vertices().add_vertex(0, 0, agg::path_cmd_stop);
    storage->move_to(7e6, 7e6);
    storage->line_to(1, 1);
    // Vertices behind the stop would make the count four. Their coordinates lie past the limit
    // too, so a scan that did not end at the stop would see them.
    EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
    EXPECT_EQ(recording->vertices.size(), 2u);
    static_cast<IAGGPath*>(inner)->Release();
  }
}

// A path drawn from its own store (identity, inside the limits) and the same
// path drawn through the transformed copy (a pending identity matrix) hand the
// rasterizer the same flattened vertices, the pixels the same coverage; draws
// that need the copy and draws that do not may follow each other in any order.
TEST(RasterDraw, PathDrawnAsStoredMatchesItsCopy) {
  SFixture fx;
  const double values[] = {0.25, 0.5, 5.5, 0.75, 7.5, 3, 7.75, 7.5, 0.5, 7.25, 2, 2, 3.5, 1};
  const BYTE types[] = {SegmentMove, SegmentLine, SegmentCBez, SegmentQBez, SegmentClose};
  // Two coordinates lie past the limit, so this path needs the clamped copy although no transform
  // is involved.
  const double far[] = {-3e6, 1, 4, 4e6, 5, 1};
  const BYTE farTypes[] = {SegmentMove, SegmentLine, SegmentLine, SegmentClose};
  const CTransformT<double> identity;
  // Giving the path an identity matrix changes no coordinate but leaves a transform pending, and
  // that is enough to send the draw through the copy.
  auto makePath = [&](SRef<IRasterPath>& path, const double* v, std::size_t n, const BYTE* t, int count,
                      bool pendingIdentity) {
    path.p = fx.Path({});
    EXPECT_EQ(path->AppendSegments(v, n, t, count), S_OK);
    if (pendingIdentity) {
      EXPECT_EQ(path->Transform(&identity, 0), S_OK);
    }
  };
  SRef<IRasterPath> stored, copied, clamped;
  makePath(stored, values, std::size(values), types, 5, false);
  makePath(copied, values, std::size(values), types, 5, true);
  makePath(clamped, far, std::size(far), farTypes, 4, false);
  const std::vector<std::pair<double, double>> farExpected = {{-1e6, 1}, {4, 1e6}, {5, 1}};

  std::vector<std::pair<double, double>> reference;
  std::vector<std::uint8_t> referencePixels;
  // Each round uses a new context and opens with a different kind of path, then runs the same
  // sequence. Stored, copied and clamped paths thereby follow one another in several orders on one
  // context, where a leftover copy or flag would show.
  for (IRasterPath* first : {copied.get(), stored.get(), clamped.get()}) {
    SRecordedGrayDraw draw(fx, 8, 8);
    IRasterContext* const context = draw.context.get();
    CRecordingRasterizer* const recording = draw.recording;
    ASSERT_EQ(context->SetTransform(&identity, 0), S_OK);
    for (IRasterPath* path : {first, stored.get(), clamped.get(), copied.get(), stored.get()}) {
      // Emptied by hand as well, so that an earlier draw's vertices cannot pass for those of a
      // draw that adds none.
      recording->vertices.clear();
      ASSERT_EQ(context->DrawPath(path, EDrawPathMode::Fill), S_OK);
      if (path == clamped.get()) {
        EXPECT_EQ(recording->vertices, farExpected);
        continue;
      }
      ASSERT_GT(recording->vertices.size(), 6u) << "the curves are flattened";
      // The first round opens with the copied path, so the reference comes from the copy and the
      // stored path is measured against it.
      if (reference.empty()) reference = recording->vertices;
      EXPECT_EQ(recording->vertices, reference) << (path == stored.get() ? "stored" : "copied");
    }
  }
  // Pixels: the shape drawn once from its store and once through the copy.
  auto pixelsOf = [&](IRasterPath* path) {
    SRecordedGrayDraw draw(fx, 8, 8);
    EXPECT_EQ(draw.context->SetTransform(&identity, 0), S_OK);
    EXPECT_EQ(draw.context->DrawPath(path, EDrawPathMode::Fill), S_OK);
    return draw.target.Bytes();
  };
  const std::vector<std::uint8_t> pixels = pixelsOf(stored.get());
  // At least five pixels must be partly covered. Otherwise the comparison after it could pass on
  // full and empty pixels alone and say nothing about the edges.
  EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v > 0 && v < 255; }), 4);
  EXPECT_EQ(pixels, pixelsOf(copied.get()));
}

// A transform given to the path is applied to its vertices before the
// context's, exactly as when the path's store was transformed first (two in a
// row one after the other), the result clamped after both; the path reads as
// transformed afterwards and drawing it again hands over the same vertices.
TEST(RasterDraw, PathTransformGoesBeforeTheContextTransform) {
  SFixture fx;
  using Matrix = CTransformT<double>;
  struct Case {
    const char* name;
    std::vector<Matrix> pathTransforms;
    Matrix context;
  };
  // Swapping the order of the two matrices changes the result: for x = 0.1, scaling by 3 and then
  // shifting by 0.1 gives 0.4, shifting first gives 0.6. In the last case x = 1.7 becomes 680000
  // under the path's matrix, still within the limit, and 2040000 under the context's, which is
  // clamped to 1e6.
  const Case cases[] = {
      {"none", {}, Matrix(2, 0, 0, 3, 1, 1)},
      {"scale then shift", {Matrix(3, 0, 0, 3, 0, 0)}, Matrix(1, 0, 0, 1, 0.1, 0.7)},
      {"shift then scale", {Matrix(1, 0, 0, 1, 0.1, 0.7)}, Matrix(3, 0, 0, 3, 0, 0)},
      {"shear and rounding", {Matrix(0.1, 0.3, -0.7, 1.1, 1.0 / 3, 0.2)}, Matrix(1.3, -0.2, 0.4, 0.9, 0.05, 0.6)},
      {"two in a row", {Matrix(0, 1, -1, 0, 0.5, 0), Matrix(0.7, 0, 0, 1.9, 0.25, 0.125)}, Matrix()},
      {"identity kept", {Matrix()}, Matrix(1, 0, 0, 1, 0.3, 0.3)},
      {"clamped after both", {Matrix(4e5, 0, 0, 1, 0, 0)}, Matrix(3, 0, 0, 1, 0, 0)},
  };
  // The negative zero is there for the sign check further down.
  const std::vector<std::pair<double, double>> points = {{0.1, 0.2}, {1.7, 0.3}, {1.2, 1.9}, {-0.0, 1.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the store transformed in place and then copied gives.
    std::vector<std::pair<double, double>> expected;
    for (auto [x, y] : points) {
      // The matrices are applied one after another and not multiplied together first. A combined
      // matrix could round differently in the last bit, and the results are compared exactly.
      for (const Matrix& m : c.pathTransforms) agg::trans_affine(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy).transform(&x, &y);
      agg::trans_affine(c.context.m11, c.context.m12, c.context.m21, c.context.m22, c.context.dx, c.context.dy)
          .transform(&x, &y);
      expected.emplace_back(std::clamp(x, -1e6, 1e6), std::clamp(y, -1e6, 1e6));
    }
    SRecordedGrayDraw draw(fx, 3, 3);
    IRasterContext* const context = draw.context.get();
    CRecordingRasterizer* const recording = draw.recording;
    ASSERT_EQ(context->SetTransform(&c.context, 0), S_OK);
    SRef<IRasterPath> path;
    path.p = fx.Path({});
    std::vector<double> values;
    for (const auto& [x, y] : points) {
      values.push_back(x);
      values.push_back(y);
    }
    const BYTE types[] = {0, 2, 2, 2};
    ASSERT_EQ(path->AppendSegments(values.data(), values.size(), types, 4), S_OK);
    for (const Matrix& m : c.pathTransforms) ASSERT_EQ(path->Transform(&m, 0), S_OK);
    // The second pass catches a draw that writes the transformed vertices back or applies the
    // path's matrix again to a store that already has it.
    for (int draw = 0; draw < 2; ++draw) {
      SCOPED_TRACE(draw);
      recording->vertices.clear();
      EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
      ASSERT_EQ(recording->vertices.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(recording->vertices[i].first, expected[i].first) << i;
        EXPECT_EQ(recording->vertices[i].second, expected[i].second) << i;
        // An equality test takes -0.0 and 0.0 for the same number, so the sign is compared
        // separately.
        EXPECT_EQ(std::signbit(recording->vertices[i].first), std::signbit(expected[i].first)) << i;
      }
    }
    // The store reads as transformed by the path's matrices alone.
    void* inner = nullptr;
    ASSERT_EQ(path->QueryInterface(IID_IAGGPath, &inner), S_OK);
    agg::path_storage* storage = nullptr;
    ASSERT_EQ(static_cast<IAGGPath*>(inner)->GetPathStorage(&storage), S_OK);
    ASSERT_EQ(storage->total_vertices(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      auto [x, y] = points[i];
      // Neither the context's matrix nor the clamp belongs here: the path must not show what a
      // draw did to its copy.
      for (const Matrix& m : c.pathTransforms) agg::trans_affine(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy).transform(&x, &y);
      double sx = 0, sy = 0;
      storage->vertex(static_cast<unsigned>(i), &sx, &sy);
      EXPECT_EQ(sx, x) << i;
      EXPECT_EQ(sy, y) << i;
    }
    // A segment appended after a transform follows the transformed ones (a
    // horizontal line keeps the transformed last y) and is not transformed.
    const double h[] = {5};
    const BYTE hType[] = {3};
    if (!c.pathTransforms.empty()) {
      // Makes a transform pending again. GetPathStorageDeferred returns the store together with
      // the matrix that has not been applied yet, while GetPathStorage, used above, gives a store
      // that already reads as transformed.
      ASSERT_EQ(path->Transform(&c.pathTransforms[0], 0), S_OK);
      agg::path_storage* again = nullptr;
      const agg::trans_affine* pending = nullptr;
      ASSERT_EQ(static_cast<IAGGPath*>(inner)->GetPathStorageDeferred(&again, &pending), S_OK);
      ASSERT_NE(pending, nullptr);
      // Appending a horizontal line needs the last vertex's y, so the pending matrix must be
      // worked into the store first. After that none is pending, and the new x stays exactly 5.
      ASSERT_EQ(path->AppendSegments(h, 1, hType, 1), S_OK);
      ASSERT_EQ(static_cast<IAGGPath*>(inner)->GetPathStorageDeferred(&again, &pending), S_OK);
      EXPECT_EQ(pending, nullptr);
      ASSERT_EQ(again->total_vertices(), points.size() + 1);
      double lx = 0, ly = 0, hx = 0, hy = 0;
      again->vertex(static_cast<unsigned>(points.size() - 1), &lx, &ly);
      again->vertex(static_cast<unsigned>(points.size()), &hx, &hy);
      EXPECT_EQ(hx, 5);
      EXPECT_EQ(hy, ly);
    }
    static_cast<IAGGPath*>(inner)->Release();
  }
}

// The curves of a path are flattened the same whatever was drawn before it:
// a context that drew other curved paths hands the rasterizer the vertices a
// new context does.
TEST(RasterDraw, CurvesFlattenAlikeAfterEarlierDraws) {
  // Records the vertices of two curved paths, each on a context of its own, and then draws both in
  // turn on a single context, which must produce the same lists.
  SFixture fx;
  const double quad[] = {0.5, 0.5, 9.5, 0.5, 9.5, 9.5, 1, 9};
  const double cubic[] = {1, 8, 3, -4, 12, 20, 9, 1, 2, 2, 0.5, 0.25};
  const BYTE quadTypes[] = {0, 2, 6, 1};
  const BYTE cubicTypes[] = {0, 5, 7, 1};
  const auto makePath = [&](bool first) {
    IRasterPath* path = fx.Path({});
    if (first) {
      EXPECT_EQ(path->AppendSegments(quad, 8, quadTypes, 4), S_OK);
    } else {
      EXPECT_EQ(path->AppendSegments(cubic, 12, cubicTypes, 4), S_OK);
    }
    return path;
  };
  const auto record = [&](IRasterContext* context, CRecordingRasterizer* recording, IRasterPath* path) {
    recording->vertices.clear();
    EXPECT_EQ(context->DrawPath(path, EDrawPathMode::Fill), S_OK);
    return recording->vertices;
  };
  // Shared by all the contexts of this test. Only vertices are compared, so pixels left by earlier
  // draws do not matter.
  STarget target(fx.factory.get(), "Gray8", 12, 12, 1);
  // Returns a context and, through the argument, its recording, each with a reference the caller
  // has to release.
  const auto open = [&](CRecordingRasterizer** recording) {
    IRasterContext* context = fx.Context("Gray8");
    EXPECT_EQ(context->SetTarget(target.image), S_OK);
    *recording = fx.Recording();
    EXPECT_EQ(context->SetScanlineRasterizer(*recording), S_OK);
    return context;
  };
  SRef<IRasterPaintSolid> white;
  white.p = MakeSolid(fx.factory.get(), {255}, "Gray8");
  SRef<IRasterPath> a;
  a.p = makePath(true);
  SRef<IRasterPath> b;
  b.p = makePath(false);
  // The scaling makes the context transform the curves, so state left in that step is tested along
  // with the flattening.
  const Korv::CTransformT<double> scale(1.5, 0, 0, 1.25, 0.3, 0.1);
  std::vector<std::pair<double, double>> alone[2];
  for (int which = 0; which < 2; ++which) {
    CRecordingRasterizer* recording = nullptr;
    SRef<IRasterContext> fresh;
    fresh.p = open(&recording);
    fresh->SetPaint(white.get(), EDrawPathMode::Fill);
    ASSERT_EQ(fresh->SetTransform(&scale, 0), S_OK);
    alone[which] = record(fresh.get(), recording, which == 0 ? a.get() : b.get());
    EXPECT_GT(alone[which].size(), 8u) << "the curves are flattened";
    // Gives back only this function's reference. The context still holds its own, so the recording
    // lives until the context goes at the end of the round.
    recording->Release();
  }
  CRecordingRasterizer* recording = nullptr;
  SRef<IRasterContext> used;
  used.p = open(&recording);
  used->SetPaint(white.get(), EDrawPathMode::Fill);
  ASSERT_EQ(used->SetTransform(&scale, 0), S_OK);
  // The order a, b, b, a puts each path after the other one and b after itself, and comes back to
  // the first.
  EXPECT_EQ(record(used.get(), recording, a.get()), alone[0]);
  EXPECT_EQ(record(used.get(), recording, b.get()), alone[1]);
  EXPECT_EQ(record(used.get(), recording, b.get()), alone[1]);
  EXPECT_EQ(record(used.get(), recording, a.get()), alone[0]);
  recording->Release();
}

// One context through a row of path transforms, each of them as if it were
// the first: one within the identity test's tolerance leaves the vertices
// untouched, any other maps them.
TEST(RasterDraw, EachDrawUsesThePathTransformItWasGiven) {
  SFixture fx;
  using Matrix = CTransformT<double>;
  // The fourth matrix differs from the identity by 1e-15 in one factor. That is several units in
  // the last place for 1.75, so if it were applied the exact comparison would fail. The repeated
  // rows check that an unchanged transform still takes effect on the second draw.
  const Matrix row[] = {Matrix(),
                        Matrix(2, 0, 0, 2, 0, 0),
                        Matrix(2, 0, 0, 2, 0, 0),
                        Matrix(1 + 1e-15, 0, 0, 1, 0, 0),
                        Matrix(1, 0, 0, 1, 0.5, 0),
                        Matrix(),
                        Matrix(1, 0, 0, 1, 0, -0.25),
                        Matrix(1, 0, 0, 1, 0, -0.25)};
  SRecordedGrayDraw draw(fx, 4, 4);
  IRasterContext* const context = draw.context.get();
  CRecordingRasterizer* const recording = draw.recording;
  SRef<IRasterPath> path;
  // The polygon is closed, but the close command is not a vertex, so the recording holds three
  // points.
  path.p = fx.Path({0.25, 0.5, 1.75, 0.5, 1.0, 1.5});
  for (std::size_t i = 0; i < std::size(row); ++i) {
    SCOPED_TRACE(i);
    const Matrix& m = row[i];
    ASSERT_EQ(context->SetTransform(&m, 0), S_OK);
    recording->vertices.clear();
    EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
    const agg::trans_affine affine(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    const double points[][2] = {{0.25, 0.5}, {1.75, 0.5}, {1.0, 1.5}};
    ASSERT_EQ(recording->vertices.size(), std::size(points));
    for (std::size_t k = 0; k < std::size(points); ++k) {
      double x = points[k][0], y = points[k][1];
      // Rows 0, 3 and 5 are the two identities and the one within tolerance, for which the stored
      // points are expected as they are.
      if (i != 0 && i != 3 && i != 5) affine.transform(&x, &y);
      EXPECT_EQ(recording->vertices[k].first, x) << k;
      EXPECT_EQ(recording->vertices[k].second, y) << k;
    }
  }
}

// Copies a 2 x 2 opaque image to a target, freely, through a clip mask and onto a bottom-up
// target. No scanline rasterizer is bound at any point, so DrawImage has to work without one.
TEST(RasterDraw, DrawImage) {
  SFixture fx;
  SRef<IRasterContext> context;
  context.p = fx.Context("Bgra8");
  STarget target(fx.factory.get(), "Bgra8", 3, 2, 4, 0);
  STarget source(fx.factory.get(), "Bgra8", 2, 2, 4, 0);
  for (unsigned i = 0; i < 4; ++i) {
    std::uint8_t* p = source.Pixels() + 4 * i;
    p[0] = 10;
    p[1] = 20;
    p[2] = 30;
    p[3] = 255;
  }
  const SRasterRect all{0, 0, 2, 2};
  // Places the image on columns 1 and 2. Pixel (0, 0) stays empty, (1, 0) gets blue 10 and (2, 1)
  // gets red 30.
  const POINT origin{1, 0};
  EXPECT_EQ(context->DrawImage(source.image, &all, &origin, 1.0), E_POINTER);  // no target
  EXPECT_EQ(context->DrawImage(nullptr, &all, &origin, 1.0), E_POINTER);
  ASSERT_EQ(context->SetTarget(target.image), S_OK);
  ASSERT_EQ(context->DrawImage(source.image, &all, &origin, 1.0), S_OK);
  EXPECT_EQ(target.At(0, 0, 4)[0], 0);
  EXPECT_EQ(target.At(1, 0, 4)[0], 10);
  EXPECT_EQ(target.At(2, 1, 4)[2], 30);
  // Through the clip mask: a zero mask byte keeps the pixel.
  STarget mask(fx.factory.get(), "Alpha8", 3, 2, 1, 255);
  // Hides only pixel (0, 0); the other mask bytes are 255.
  mask.Pixels()[0] = 0;
  STarget fresh(fx.factory.get(), "Bgra8", 3, 2, 4, 0);
  // The target comes before the mask, because a mask is checked against the target and refused
  // with E_PENDING while there is none.
  ASSERT_EQ(context->SetTarget(fresh.image), S_OK);
  ASSERT_EQ(context->SetClipMask(mask.image, 2, nullptr), S_OK);
  ASSERT_EQ(context->EnableClipMask(1), S_OK);
  const POINT zero{0, 0};
  ASSERT_EQ(context->DrawImage(source.image, &all, &zero, 1.0), S_OK);
  EXPECT_EQ(fresh.At(0, 0, 4)[0], 0);
  EXPECT_EQ(fresh.At(1, 0, 4)[0], 10);
  ASSERT_EQ(context->EnableClipMask(0), S_OK);
  // The same draw with the mask switched off reaches the pixel that was hidden, which shows that
  // the mask and not the image kept it at 0.
  ASSERT_EQ(context->DrawImage(source.image, &all, &zero, 1.0), S_OK);
  EXPECT_EQ(fresh.At(0, 0, 4)[0], 10);
  // A bottom-up target is refused and left untouched.
  SRef<IRasterContext> other;
  other.p = fx.Context("Bgra8");
  // The last argument makes the row step negative. Binding such a target is accepted and only
  // DrawImage refuses it, so the fill value 7 must survive in all its bytes.
  STarget upside(fx.factory.get(), "Bgra8", 3, 2, 4, 7, true);
  ASSERT_EQ(other->SetTarget(upside.image), S_OK);
  const auto before = upside.Bytes();
  EXPECT_NE(other->DrawImage(source.image, &all, &zero, 1.0), S_OK);
  EXPECT_EQ(upside.Bytes(), before);
}

TEST(ClipMask, Rules) {
  SFixture fx;
  SRef<IRasterContext> context;
  context.p = fx.Context("Gray8");
  STarget target(fx.factory.get(), "Gray8", 4, 4, 1);
  STarget mask(fx.factory.get(), "Alpha8", 4, 4, 1, 255);
  EXPECT_EQ(context->EnableClipMask(1), E_PENDING);
  // The flag itself is checked before the state: 2 is an invalid argument although no mask is set
  // either.
  EXPECT_EQ(context->EnableClipMask(2), E_INVALIDARG);
  EXPECT_EQ(context->SetClipMask(nullptr, 2, nullptr), E_POINTER);
  EXPECT_EQ(context->SetClipMask(mask.image, 2, nullptr), E_PENDING);
  EXPECT_EQ(context->EnableClipMask(1), E_PENDING);
  ASSERT_EQ(context->SetTarget(target.image), S_OK);
  // Refusals: two bytes per pixel, too small.
  STarget wide(fx.factory.get(), "Graya8", 4, 4, 2);
  // One row short of the target, which is enough for a refusal. The 5 x 5 mask further down is
  // larger than needed and accepted, in Gray8 as well as in Alpha8.
  STarget smallMask(fx.factory.get(), "Alpha8", 4, 3, 1);
  EXPECT_EQ(context->SetClipMask(wide.image, 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(context->SetClipMask(smallMask.image, 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(context->EnableClipMask(1), E_PENDING);
  EXPECT_EQ(RefCount(wide.image), 1u);
  STarget grayMask(fx.factory.get(), "Gray8", 5, 5, 1, 255);
  EXPECT_EQ(context->SetClipMask(grayMask.image, 2, nullptr), S_OK);
  ASSERT_EQ(context->SetClipMask(mask.image, 2, nullptr), S_OK);
  ASSERT_EQ(context->EnableClipMask(1), S_OK);
  SRef<IScanlineRasterizer> scanline;
  scanline.p = fx.Scanline();
  ASSERT_EQ(context->SetScanlineRasterizer(scanline.get()), S_OK);
  // Mask bytes 0 leave pixels untouched; 255 lets the fill through.
  mask.Pixels()[1 * 4 + 1] = 0;
  // Pixel (x, y) is byte y * 4 + x, so this is (2, 2) at about half. The bytes change after
  // SetClipMask and still take effect, so the mask is read from the caller's memory when drawing.
  mask.Pixels()[2 * 4 + 2] = 128;
  SRef<IRasterPaintSolid> white;
  // With 200 as the colour a mask byte of 128 should give about 200 * 128 / 255 = 100. The bounds
  // of 90 and 110 leave room for rounding in the coverage and the blend.
  white.p = MakeSolid(fx.factory.get(), {200}, "Gray8");
  context->SetPaint(white.get(), EDrawPathMode::Fill);
  SRef<IRasterPath> path;
  path.p = fx.Path(SquareXY(0, 4));
  ASSERT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
  EXPECT_EQ(target.At(1, 1, 1)[0], 0);
  EXPECT_EQ(target.At(1, 2, 1)[0], 200);
  EXPECT_GT(target.At(2, 2, 1)[0], 90);
  EXPECT_LT(target.At(2, 2, 1)[0], 110);
  // Only the switch changes here; the mask bytes stay. Pixel (1, 1), which the mask had kept at 0,
  // is now filled.
  ASSERT_EQ(context->EnableClipMask(0), S_OK);
  ASSERT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
  EXPECT_EQ(target.At(1, 1, 1)[0], 200);
}

TEST(RasterizerFactory, Creation) {
  // The made-up addresses here and below are markers that are never followed. This one must be
  // overwritten on success; those given to the refused calls must come back unchanged, which shows
  // that a failing call does not touch its output.
  IRasterizer* factory = reinterpret_cast<IRasterizer*>(0x1);
  EXPECT_EQ(CreateRasterizer(nullptr), E_POINTER);
  ASSERT_EQ(CreateRasterizer(&factory), S_OK);
  EXPECT_EQ(RefCount(factory), 1u);
  void* unknown = nullptr;
  EXPECT_EQ(factory->QueryInterface(IID_IRasterizer, &unknown), S_OK);
  static_cast<IUnknown*>(unknown)->Release();
  const SPixelFormat bgra = Format("Bgra8");
  // The same channels with premultiplied alpha, for which there is no context.
  const SPixelFormat premul = Format("Bgra8 premul");
  EXPECT_EQ(factory->CreateRasterContext(&bgra, nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateRasterContext(nullptr, nullptr), E_POINTER);
  IRasterContext* context = reinterpret_cast<IRasterContext*>(0x2);
  EXPECT_EQ(factory->CreateRasterContext(&premul, &context), E_INVALIDARG);
  EXPECT_EQ(context, reinterpret_cast<IRasterContext*>(0x2));
  IScanlineRasterizer* scanline = reinterpret_cast<IScanlineRasterizer*>(0x3);
  EXPECT_EQ(factory->CreateScanlineRasterizer(static_cast<EScanlineRasterizerKind>(3), &scanline), E_INVALIDARG);
  EXPECT_EQ(scanline, reinterpret_cast<IScanlineRasterizer*>(0x3));
  EXPECT_EQ(factory->CreateRasterImage(&bgra, nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateRasterPath(nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateSolidPaint(nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateImagePaint(&bgra, nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateLinearGradientPaint(nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateRadialGradientPaint(nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateScanlineRasterizer(EScanlineRasterizerKind::AntiAliased, nullptr), E_POINTER);
  // Each object comes with one reference: one Release destroys it (the
  // sanitizer reports a leak otherwise).
  ASSERT_EQ(factory->CreateRasterContext(&bgra, &context), S_OK);
  EXPECT_EQ(RefCount(context), 1u);
  // Only the anti-aliased kind reports 0 for IsAliased; the hairline kind counts as aliased too.
  for (EScanlineRasterizerKind kind : {EScanlineRasterizerKind::AntiAliased, EScanlineRasterizerKind::Aliased,
                                       EScanlineRasterizerKind::Hairline}) {
    ASSERT_EQ(factory->CreateScanlineRasterizer(kind, &scanline), S_OK);
    EXPECT_EQ(scanline->IsAliased(), kind == EScanlineRasterizerKind::AntiAliased ? 0 : 1);
    EXPECT_EQ(scanline->Release(), 0u);
  }
  IRasterPaintLinear* linear = nullptr;
  ASSERT_EQ(factory->CreateLinearGradientPaint(&linear), S_OK);
  EXPECT_EQ(linear->Release(), 0u);
  IRasterPaintRadial* radial = nullptr;
  ASSERT_EQ(factory->CreateRadialGradientPaint(&radial), S_OK);
  EXPECT_EQ(radial->Release(), 0u);
  // A straight BGRA context writes blue, green, red, alpha.
  {
    // The context still refers to this image when the block ends, but the pixels go with the
    // target. Nothing may be drawn on the context after the block; it is only released.
    STarget target(factory, "Bgra8", 1, 1, 4);
    ASSERT_EQ(context->SetTarget(target.image), S_OK);
    const std::uint8_t colour[] = {10, 20, 30, 40};  // r, g, b, a
    const SPixelFormat rgba = Format("Rgba8");
    ASSERT_EQ(context->SetClearColor(colour, 4, &rgba), S_OK);
    const SRasterRect rect{0, 0, 1, 1};
    ASSERT_EQ(context->ClearRect(&rect), S_OK);
    // The colour bytes are reordered but not multiplied by the alpha of 40, as the format is a
    // straight one.
    EXPECT_EQ(target.Bytes(), (std::vector<std::uint8_t>{30, 20, 10, 40}));
  }
  EXPECT_EQ(context->Release(), 0u);
  EXPECT_EQ(factory->Release(), 0u);
}

// The raster path is the reference: filling the same segments from float points must hand over
// equal vertices and leave equal pixels. The second half lists what the direct call declines, so
// that a caller can fall back to a path.
TEST(RasterContext, ArcsFilledFromFloatPointsAsTheirRasterPathIs) {
  SFixture fx;
  const BYTE M = SegmentMove, L = SegmentLine, H = SegmentLineH, V = SegmentLineV, C = SegmentCBez,
             A = SegmentElliptArc, Z = SegmentClose;
  const CTransformT<double> identity;
  // In the first case the centre (6.5, 6.25) and side point (6.5, 4.8) are 1.45 apart, the radius
  // of the arc. The degenerate case holds an arc with a zero radius, one that ends where it starts
  // at (12, 3), and one whose radii of 1 are too small for end points 9 apart.
  const std::vector<SSegmentsCase> cases = {
      // Round joins as a stroke outline holds them: centre, side point, the
      // arc to the other side point, closed.
      {"round joins",
       {M, L, A, Z, M, L, A, Z},
       {6.5f, 6.25f, 6.5f, 4.8f, 1.45f, 1.45f, 0, 0, 0, 7.9f, 6.6f, 10, 10, 10.4f, 8.7f, 1.36f, 1.36f, 0, 0, 1, 8.64f,
        10.2f},
       identity, identity},
      {"placed and skewed arcs",
       {M, A, L, A, Z},
       {2, 8, 6, 4, 30, 0, 1, 14, 8, 12, 13, 5, 5, 0, 1, 0, 3, 13},
       kPlace, kSkew},
      {"large arc under a full turn", {M, A, Z}, {4, 8, 4, 4, 0, 1, 1, 12, 8}, kSkew, identity},
      {"degenerate arcs and axis lines",
       {M, A, H, A, V, A, Z},
       {3, 3, 0, 2, 0, 0, 0, 9, 3, 12, 2, 2, 0, 0, 0, 12, 3, 12, 1, 1, 0, 0, 0, 3, 12},
       identity, kPlace},
      {"arc opening a figure after a close, curves around",
       {M, C, Z, A, L, Z},
       {1, 1, 5, 0, 9, 4, 9, 9, 3, 3, 0, 0, 1, 8, 3, 2, 14},
       identity, identity},
      {"far arc", {M, A, Z}, {1, 1, 4e11f, 4e11f, 0, 0, 1, 8e11f, 1}, identity, identity},
  };
  for (const SSegmentsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded run shows where vertices differ; the run on the rasterizer itself covers the
    // handling that a wrapper hides.
    for (const bool own : {false, true}) {
      SFilledCase viaPath, viaPoints;
      ASSERT_NO_FATAL_FAILURE(FillWithArcsCase(fx, c, false, own, &viaPath));
      ASSERT_NO_FATAL_FAILURE(FillWithArcsCase(fx, c, true, own, &viaPoints));
      if (!own) {
        // Guards the comparison after it, which two empty lists would pass.
        EXPECT_FALSE(viaPoints.vertices.empty());
        EXPECT_EQ(viaPoints.vertices, viaPath.vertices);
      }
      EXPECT_EQ(viaPoints.pixels, viaPath.pixels) << (own ? "anti-aliased" : "recorded");
    }
  }
  // What FillSegmentsF refuses but an arc, and what a raster path refuses:
  // S_FALSE with nothing drawn.
  const std::vector<float> many(16, 4.0f);
  for (const std::vector<BYTE>& types : std::vector<std::vector<BYTE>>{
           {M, SegmentSCBez}, {M, A, SegmentSCBez}, {M, 0x3F}, {M, A, 0x3F}}) {
    SRecordedGrayDraw draw(fx, 16, 16);
    EXPECT_EQ(draw.context->FillSegmentsAndArcsF(many.data(), many.size(), types.data(),
                                                 static_cast<std::int32_t>(types.size()), &identity),
              S_FALSE);
    // No reset means that the segments were examined before the rasterizer was touched, so a
    // refused call leaves no half-built shape behind.
    EXPECT_EQ(draw.recording->resets, 0);
  }
  {
    SRecordedGrayDraw draw(fx, 16, 16);
    // A move and an arc need 2 + 7 = 9 values and only 8 are given.
    const std::vector<BYTE> types = {M, A};
    EXPECT_EQ(draw.context->FillSegmentsAndArcsF(many.data(), 8, types.data(), 2, &identity), S_FALSE)
        << "values short";
    EXPECT_EQ(draw.recording->resets, 0);
  }
}

TEST(RasterContext, SegmentsFilledFromFloatPointsAsTheirRasterPathIs) {
  SFixture fx;
  const BYTE M = SegmentMove, L = SegmentLine, Q = SegmentQBez, C = SegmentCBez, Z = SegmentClose;
  const CTransformT<double> identity;
  // In the case without moves the first figure runs from (0, 0) to (12, 0) and (12, 6). After the
  // close the second starts at the origin again and goes to (4, 12) and (12, 12).
  const std::vector<SSegmentsCase> cases = {
      {"square of lines", {M, L, L, L, Z}, {2, 2, 10, 2, 10, 10, 2, 10}, identity, identity},
      {"placed and skewed", {M, L, L, L, Z}, {2, 2, 14, 2, 14, 14, 2, 14}, kPlace, kSkew},
      {"quadratic and cubic", {M, Q, C, Z}, {1, 1, 16, 2, 12, 12, 8, 14, 2, 14, 1, 9}, kPlace, identity},
      // A figure after a close starts again at the last move's point, a
      // drawing segment before any move at the origin.
      {"figures without moves", {L, L, Z, L, L, Z}, {12, 0, 12, 6, 4, 12, 12, 12}, identity, kSkew},
      // Far coordinates are clamped as the raster path's are.
      {"far points", {M, L, L, Z}, {1, 1, 3e12f, 2, 4, 11}, identity, kPlace},
  };
  for (const SSegmentsCase& c : cases) {
    SCOPED_TRACE(c.name);
    SFilledCase viaPath, viaPoints;
    ASSERT_NO_FATAL_FAILURE(FillCase(fx, c, false, FALSE, false, &viaPath));
    ASSERT_NO_FATAL_FAILURE(FillCase(fx, c, true, FALSE, false, &viaPoints));
    EXPECT_FALSE(viaPoints.vertices.empty());
    EXPECT_EQ(viaPoints.vertices, viaPath.vertices);
    EXPECT_EQ(viaPoints.pixels, viaPath.pixels);
  }
  // The square is filled inside and nowhere else.
  {
    // The cases above only show that two ways agree, so one shape is checked against known pixels.
    // The square ends at 10, which leaves pixel 10 outside on both axes.
    SRecordedGrayDraw draw(fx, 16, 16);
    const std::vector<BYTE> types = {M, L, L, L, Z};
    const std::vector<float> values = {2, 2, 10, 2, 10, 10, 2, 10};
    ASSERT_EQ(draw.context->FillSegmentsF(values.data(), values.size(), types.data(), 5, &identity), S_OK);
    EXPECT_EQ(*draw.target.At(5, 5, 1), 255);
    EXPECT_EQ(*draw.target.At(1, 5, 1), 0);
    EXPECT_EQ(*draw.target.At(10, 10, 1), 0);
  }
  // Kinds taken only through a raster path, and what a raster path refuses:
  // S_FALSE with nothing drawn.
  const std::vector<float> many(16, 4.0f);
  // Horizontal and vertical lines are in this list because the axisLines argument is left out of
  // the call; with TRUE they are taken.
  const std::vector<std::vector<BYTE>> refused = {
      {M, SegmentLineH}, {M, SegmentLineV}, {M, SegmentSCBez}, {M, SegmentElliptArc}, {M, 0x3F}};
  for (const auto& types : refused) {
    SRecordedGrayDraw draw(fx, 16, 16);
    EXPECT_EQ(draw.context->FillSegmentsF(many.data(), many.size(), types.data(), 2, &identity), S_FALSE);
    EXPECT_EQ(draw.recording->resets, 0);
  }
  {
    SRecordedGrayDraw draw(fx, 16, 16);
    // These need 2 + 2 + 4 = 8 values. The first call gives 7, and the calls after it give 8 so
    // that each fails for its own reason alone.
    const std::vector<BYTE> types = {M, L, Q};
    EXPECT_EQ(draw.context->FillSegmentsF(many.data(), 7, types.data(), 3, &identity), S_FALSE) << "values short";
    EXPECT_EQ(draw.context->FillSegmentsF(many.data(), 8, types.data(), -1, &identity), S_FALSE);
    EXPECT_EQ(draw.context->FillSegmentsF(nullptr, 8, types.data(), 3, &identity), S_FALSE);
    EXPECT_EQ(draw.context->FillSegmentsF(many.data(), 8, nullptr, 3, &identity), S_FALSE);
    // Missing points or types mean S_FALSE, as a refused list does, but a missing matrix is an
    // error of the caller.
    EXPECT_EQ(draw.context->FillSegmentsF(many.data(), 8, types.data(), 3, nullptr), E_POINTER);
    EXPECT_EQ(draw.recording->resets, 0);
    EXPECT_EQ(draw.target.Bytes(), std::vector<std::uint8_t>(draw.target.Size(), 0));
  }
  // Without a target there is nothing to fill.
  SRef<IRasterContext> unbound;
  unbound.p = fx.Context("Gray8");
  // A valid list of six values, so that E_PENDING can only come from the context having nothing
  // bound.
  const std::vector<BYTE> square = {M, L, L, Z};
  EXPECT_EQ(unbound->FillSegmentsF(many.data(), many.size(), square.data(), 4, &identity), E_PENDING);
}

// A rasterizer whose clip box was widened past the target after it was set:
// the spans reaching past the target's sides are cut to it, and nothing
// outside the target is written: the pixels AGG's solid scanline renderer,
// clipped to the target, gives of that rasterizer's coverage. Fills within
// the columns and past either side, opaque and translucent, outlines long
// and short.
TEST(RasterContext, SpansPastTheTargetCutWhateverTheRasterizerClips) {
  SFixture fx;
  const BYTE M = SegmentMove, L = SegmentLine, Q = SegmentQBez, Z = SegmentClose;
  const CTransformT<double> identity;
  constexpr unsigned kWidth = 21;
  constexpr unsigned kHeight = 12;
  constexpr std::uint8_t kBackground = 0x5C;
  // Reaches past the target on all sides, so the rasterizer produces spans that the context itself
  // must cut.
  const SRect wide(-40, -40, 120, 120);
  struct SCase {
    const char* name;
    std::vector<BYTE> types;
    std::vector<float> values;
  };
  // The shapes cross the sides by different amounts. One ends at 21.75 on a target 21 columns wide
  // and so spills into a single column; another starts at -0.5 and covers only part of the column
  // before the first.
  const std::vector<SCase> cases = {
      {"within the columns", {M, L, L, L, Z}, {3, 1.5f, 15.25f, 2, 12, 9.5f, 4.5f, 8}},
      {"past the left side", {M, L, L, L, Z}, {-6, 1.5f, 9.25f, 2, 8, 9.5f, -3.5f, 10}},
      {"past the right side", {M, L, L, L, Z}, {5, 0.5f, 29.25f, 3, 26, 9.5f, 9.5f, 11}},
      {"a column past the right side", {M, L, L, Z}, {10, 1, 21.75f, 5, 12, 10}},
      {"just past the left side", {M, L, L, Z}, {-0.5f, 4, 9, 1, 7, 11}},
      {"past both sides, curved",
       {M, Q, L, Q, L, L, L, L, Z},
       {-7, 1, 10, -2, 31, 4, 28, 7, 10, 14, -4, 9, -8, 6, -6, 4, -7.5f, 2, -7, 1.5f}},
  };
  const std::vector<std::vector<std::uint8_t>> colours = {{200, 30, 90, 255}, {20, 160, 240, 140}};
  for (const SCase& c : cases) {
    for (const auto& colour : colours) {
      SCOPED_TRACE(c.name);
      const auto count = static_cast<std::int32_t>(c.types.size());
      SRef<IRasterContext> context;
      context.p = fx.Context("Bgr8");
      STarget target(fx.factory.get(), "Bgr8", kWidth, kHeight, 3, kBackground);
      ASSERT_EQ(context->SetTarget(target.image), S_OK);
      SRef<IScanlineRasterizer> aa;
      aa.p = fx.Scanline();
      ASSERT_EQ(context->SetScanlineRasterizer(aa.get()), S_OK);
      // Binding gives the rasterizer the target's box, so the wide one has to be set afterwards or
      // it would be replaced.
      ASSERT_EQ(aa->SetClipBox(&wide), S_OK);
      SRef<IRasterPaintSolid> paint;
      paint.p = MakeSolid(fx.factory.get(), colour, "Rgba8");
      ASSERT_EQ(context->SetPaint(paint.get(), EDrawPathMode::Fill), S_OK);
      ASSERT_EQ(context->FillSegmentsF(c.values.data(), c.values.size(), c.types.data(), count, &identity), S_OK);
      // Catches writes before the first or after the last row. A span running past a side in
      // between would land in the neighbouring row, which the comparison of all bytes at the end
      // finds.
      EXPECT_TRUE(target.GuardsIntact());
      // The same vertices in a rasterizer of the same box, rendered by AGG.
      CMappedCurves curves;
      std::vector<CRectangleCoverage::SVertex> list;
      // Builds the flattened vertex list outside the context but with the context's own coordinate
      // limit, so that both rasterizers start from the same outline.
      ASSERT_TRUE(AppendMappedLines(list, curves, c.values.data(), c.values.size(), c.types.data(), count, nullptr,
                                    nullptr, CBgraContext::kCoordinateLimit, false));
      CScanlineRasterizerAA oracle;
      ASSERT_EQ(oracle.SetClipBox(&wide), S_OK);
      ASSERT_EQ(oracle.AddLineVertices(list.data(), static_cast<int>(list.size())), S_OK);
      std::vector<std::uint8_t> want(kWidth * kHeight * 3, kBackground);
      agg::rendering_buffer buffer(want.data(), kWidth, kHeight, kWidth * 3);
      agg::pixfmt_bgr24 format(buffer);
      // Cuts each span to the buffer, which is the behaviour the context is measured against.
      agg::renderer_base<agg::pixfmt_bgr24> renderer(format);
      // Has to come before the horizontal bounds are read and the sweep starts. False would mean
      // that there is no coverage to compare.
      ASSERT_TRUE(oracle.RewindScanlines());
      // Checks the premise of the test: in each case but the first the coverage really lies partly
      // outside the target's columns.
      EXPECT_TRUE(oracle.MinX() < 0 || oracle.MaxX() >= static_cast<std::int32_t>(kWidth) ||
                  std::string(c.name) == "within the columns");
      agg::scanline32_u8 scanline;
      scanline.reset(oracle.MinX(), oracle.MaxX());
      const agg::rgba8 drawn(colour[0], colour[1], colour[2], colour[3]);
      while (oracle.SweepScanline(&scanline)) agg::render_scanline_aa_solid(scanline, renderer, drawn);
      // A shape that drew nothing would make the final comparison pass without testing anything.
      EXPECT_NE(want, std::vector<std::uint8_t>(want.size(), kBackground));
      EXPECT_EQ(target.Bytes(), want);
    }
  }
}

// Horizontal and vertical lines carry one coordinate and take the other from the vertex before
// them. The direct fill must work out the same vertices as the raster path, whichever way the
// rasterizer then takes the shape.
TEST(RasterContext, AxisLinesFilledFromFloatPointsAsTheirRasterPathIs) {
  SFixture fx;
  const BYTE M = SegmentMove, L = SegmentLine, H = SegmentLineH, V = SegmentLineV, Q = SegmentQBez,
             C = SegmentCBez, Z = SegmentClose;
  const CTransformT<double> identity;
  // The first rectangle is read as (1.3, 2.6), (1.3, 9.7), (11.45, 9.7), (11.45, 2.6). In the
  // reopened case the second figure starts at (4, 3) again and goes to (4, 14) and (9, 14).
  // Without a move the lines run from (0, 0) to (10, 0), (10, 9) and (3, 9). The staircase has
  // nine vertices.
  const std::vector<SSegmentsCase> cases = {
      // Taken by the anti-aliased rasterizer as one rectangle.
      {"rectangle, vertical first", {M, V, H, V, Z}, {1.3f, 2.6f, 9.7f, 11.45f, 2.6f}, identity, identity},
      {"rectangle, horizontal first", {M, H, V, H, Z}, {3.1f, 1.9f, 24.2f, 20.6f, 3.1f}, kPlace, identity},
      {"rectangle closed by a line", {M, H, V, H, L, Z}, {2.5f, 2.5f, 13.25f, 7.75f, 2.5f, 2.5f, 2.5f}, identity,
       identity},
      // Lists of vertices it covers through its store.
      {"rectangle under a skew", {M, V, H, V, Z}, {2, 2, 9, 12, 2}, identity, kSkew},
      {"rectangle past the target", {M, H, V, H, Z}, {-3.5f, 4.25f, 12.5f, 30, -3.5f}, identity, identity},
      {"triangle", {M, H, L, Z}, {2.2f, 3.3f, 13.1f, 7.7f, 12.9f}, identity, identity},
      // A horizontal or vertical line keeps the other coordinate of the
      // vertex before it: a figure's start after a close, the origin before
      // any move, a curve's end.
      {"figures reopened", {M, H, V, Z, V, H, Z}, {4, 3, 12, 8, 14, 9}, identity, identity},
      {"no move", {H, V, H, Z}, {10, 9, 3}, identity, kPlace},
      {"after curves", {M, Q, H, C, V, Z}, {1, 1, 16, 2, 12, 12, 4, 8, 14, 2, 14, 1, 9, 5}, kPlace, kSkew},
      // Too many vertices for a list: a drawn path.
      {"staircase", {M, H, V, H, V, H, V, H, V, Z}, {1, 1, 4, 4, 8, 8, 12, 12, 15, 15}, identity, identity},
      // Far coordinates are clamped as the raster path's are.
      {"far lines", {M, H, V, H, Z}, {1, 1, 3e12f, 11, 1}, identity, kPlace},
  };
  for (const SSegmentsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Through a recording of what the rasterizer is handed, then through the
    // anti-aliased rasterizer itself; by a raster path, then from the points.
    for (int own = 0; own < 2; ++own) {
      SFilledCase viaPath, viaPoints;
      ASSERT_NO_FATAL_FAILURE(FillCase(fx, c, false, TRUE, own == 1, &viaPath));
      ASSERT_NO_FATAL_FAILURE(FillCase(fx, c, true, TRUE, own == 1, &viaPoints));
      if (own == 0) {
        EXPECT_FALSE(viaPoints.vertices.empty());
        EXPECT_EQ(viaPoints.vertices, viaPath.vertices);
      }
      // Applies to both runs, so that two blank targets cannot pass as equal.
      EXPECT_NE(viaPath.pixels, std::vector<std::uint8_t>(viaPath.pixels.size(), 0));
      EXPECT_EQ(viaPoints.pixels, viaPath.pixels) << (own == 1 ? "anti-aliased" : "recorded");
    }
  }
  // Without axisLines they are refused as before; with it what a raster path
  // works out itself still is.
  const std::vector<float> many(16, 4.0f);
  // The third list begins with a horizontal line that is taken on its own, and the later kind
  // still makes the whole call decline.
  for (const std::vector<BYTE>& types : std::vector<std::vector<BYTE>>{
           {M, SegmentSCBez}, {M, SegmentElliptArc}, {M, H, SegmentSCBez}, {M, 0x3F}}) {
    SRecordedGrayDraw draw(fx, 16, 16);
    EXPECT_EQ(draw.context->FillSegmentsF(many.data(), many.size(), types.data(),
                                          static_cast<std::int32_t>(types.size()), &identity, TRUE),
              S_FALSE);
    EXPECT_EQ(draw.recording->resets, 0);
  }
  {
    SRecordedGrayDraw draw(fx, 16, 16);
    // A move and two axis lines need 2 + 1 + 1 = 4 values and only 3 are given, so the last line
    // lacks its coordinate.
    const std::vector<BYTE> types = {M, H, V};
    EXPECT_EQ(draw.context->FillSegmentsF(many.data(), 3, types.data(), 3, &identity, TRUE), S_FALSE)
        << "values short";
    EXPECT_EQ(draw.recording->resets, 0);
  }
}
