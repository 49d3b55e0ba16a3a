// The glyphs node: defaults and fields, resolving outlines through a recording
// face, and bounds from the records' outlines.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CGlyphPlacementBlock.h"
#include "CPointBuffer.h"
#include "FontStub.h"
#include "PathStrokeTestSupport.h"
#include "SBounds.h"
#include "SGlyphIndex.h"
#include "atl/CComBSTR.h"

namespace Korv::Testing {
namespace {

// A face that gives every record the outline the test chose, counting builds.
class CRecordingFace final : public CFontStub {
 public:
  // The call is counted before the failure check, so a build that fails still adds to the count.
  // The outlines go straight into the records that the run's own glyph data hands out, so the run
  // finds them there afterwards.
  HRESULT BuildGlyphOutlines(IGraphicGlyphs* run) override {
    ++builds;
    // An armed failure works once: it is cleared before the return, so the next call builds
    // normally without the test touching the face again.
    if (FAILED(failNext)) {
      const HRESULT hr = failNext;
      failNext = S_OK;
      return hr;
    }
    CComPtr<IDataGlyph> data;
    const HRESULT hr = run->GetGlyphData(&data);
    if (FAILED(hr)) return hr;
    SGlyphIndex* records = nullptr;
    std::uint64_t count = 0;
    if (FAILED(data->GetGlyphs(&records, &count))) return E_FAIL;
    // The loop stops at the shorter of the two lists. With one outline for two glyphs the second
    // record is left untouched, which is how a test gets a run with a missing outline.
    for (std::uint64_t i = 0; i < count && i < outlines.size(); ++i) records[i].outline = outlines[i];
    return S_OK;
  }

  int builds = 0;
  HRESULT failNext = S_OK;
  // Outline i goes to record i. Fill this before the run first resolves its glyphs, because it is
  // read during the build.
  std::vector<CComPtr<IDataPath>> outlines;

 private:
  [[no_unique_address]] CLiveCountT<CRecordingFace> m_live;
};

// Builds runs whose outlines the test picks itself, so that bounds can be worked out by hand.
// MakeRun joins text, glyph data and a recording face; Outline makes the paths that the face hands
// out.
class GlyphsNode : public GraphicsTreeTest {
 protected:
  CComPtr<IGraphicGlyphs> Make() {
    CComPtr<IGraphicGlyphs> glyphs;
    EXPECT_EQ(factory->CreateGlyphs(&glyphs), S_OK);
    return glyphs;
  }
  // A run over text with a face that hands out the given outlines.
  CComPtr<IGraphicGlyphs> MakeRun(const char16_t* text, std::vector<CComPtr<IDataPath>> outlines) {
    // The steps use EXPECT rather than ASSERT because a function that returns a value cannot
    // contain ASSERT.
    CComPtr<IGraphicGlyphs> run = Make();
    CComPtr<IDataGlyph> data;
    EXPECT_EQ(factory->CreateGlyphData(&data), S_OK);
    CComBSTR value(text);
    EXPECT_EQ(data->SetUnicodeString(value), S_OK);
    EXPECT_EQ(run->SetGlyphData(data), S_OK);
    CComPtr<CRecordingFace> face;
    // Attach takes over the new object's first reference without adding one. A plain assignment
    // would add a second reference that nobody releases.
    face.Attach(new CRecordingFace());
    face->outlines = std::move(outlines);
    EXPECT_EQ(run->SetFont(face), S_OK);
    // Kept so that a test can arm a failure or read the build count later. Each MakeRun call
    // overwrites it, so it belongs to the newest run.
    lastFace = face;
    return run;
  }
  // A null rect is passed on to the geometry helper; the tests use that for glyphs that draw
  // nothing, such as spaces. The own transform is the outline's placement, applied before the one
  // given to a bounds call.
  CComPtr<IDataPath> Outline(const SRect* rect, CTransformT<double> own = {}) {
    CComPtr<IDataPath> path = MakeDataPath(factory, MakeRectGeometry(rect));
    EXPECT_EQ(path->SetTransform(&own), S_OK);
    return path;
  }
  void TearDown() override {
    // Members are destroyed after TearDown has run, so without this release the face would still
    // be held while the base class tears down.
    lastFace.Release();
    GraphicsTreeTest::TearDown();
  }

  CComPtr<CRecordingFace> lastFace;
};

TEST_F(GlyphsNode, FreshNodeAndItsFields) {
  CComPtr<IGraphicGlyphs> run = Make();
  EXPECT_EQ(run->GetType(), EGraphicType::Glyphs);
  EXPECT_EQ(run->GetBidiLevel(), 0u);
  EXPECT_EQ(run->GetStyleSimulations(), 0u);
  EXPECT_FALSE(run->IsSideways());
  EXPECT_EQ(run->GetFontRenderingEmSize(), 96.0);
  EXPECT_EQ(run->GetOrigin().x, 0.0);
  // A junk non-null start value proves that GetFont writes null itself. With no font set the call
  // still succeeds, unlike GetGlyphData below, which reports E_PENDING.
  IDataFont* font = reinterpret_cast<IDataFont*>(1);
  EXPECT_EQ(run->GetFont(&font), S_OK);
  EXPECT_EQ(font, nullptr);
  IDataGlyph* data = nullptr;
  EXPECT_EQ(run->GetGlyphData(&data), E_PENDING);
  EXPECT_EQ(run->SetFont(nullptr), E_POINTER);
  EXPECT_EQ(run->SetGlyphData(nullptr), E_POINTER);
  EXPECT_EQ(run->Reserved(nullptr), E_NOTIMPL);
  EXPECT_EQ(run->Reserved(&data), E_NOTIMPL);
  EXPECT_EQ(run->ResolveGlyphs(), E_PENDING);

  // Simulations, sideways flag and bidi level are set together and then changed one at a time, to
  // show that a write to one leaves its neighbours alone.
  ASSERT_EQ(run->SetStyleSimulations(3), S_OK);
  ASSERT_EQ(run->SetIsSideways(TRUE), S_OK);
  EXPECT_EQ(run->SetBidiLevel(255), S_OK);
  // 255 is the highest level taken. 256 is refused, not cut to 0, and the stored 255 stays.
  EXPECT_EQ(run->SetBidiLevel(256), E_INVALIDARG);
  EXPECT_EQ(run->GetBidiLevel(), 255u);
  EXPECT_EQ(run->GetStyleSimulations(), 3u) << "the level leaves the other bits";
  EXPECT_TRUE(run->IsSideways());
  ASSERT_EQ(run->SetStyleSimulations(2), S_OK);
  EXPECT_EQ(run->GetStyleSimulations(), 2u);
  // 7 is accepted but reads back as 4, and the bidi level is still 255 afterwards.
  ASSERT_EQ(run->SetStyleSimulations(7), S_OK);
  EXPECT_EQ(run->GetStyleSimulations(), 4u);
  EXPECT_EQ(run->GetBidiLevel(), 255u);
  ASSERT_EQ(run->SetOriginX(3.5), S_OK);
  ASSERT_EQ(run->SetOriginY(-2), S_OK);
  EXPECT_EQ(run->GetOrigin().x, 3.5);
  EXPECT_EQ(run->GetOrigin().y, -2.0);
  ASSERT_EQ(run->SetFontRenderingEmSize(12), S_OK);
  EXPECT_EQ(run->GetFontRenderingEmSize(), 12.0);
}

TEST_F(GlyphsNode, FontUriIsCopiedToItsFirstNul) {
  CComPtr<IGraphicGlyphs> run = Make();
  BSTR none = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(run->GetFontUri(&none), S_OK);
  EXPECT_EQ(none, nullptr);
  CComBSTR empty(u"");
  // An empty string and a null one are refused alike, so a URI that was set has at least one
  // character.
  EXPECT_EQ(run->SetFontUri(empty), E_INVALIDARG);
  EXPECT_EQ(run->SetFontUri(nullptr), E_INVALIDARG);
  const char16_t withNul[] = {u'A', u'r', 0, u'x'};
  // The length constructor keeps all four characters, including the embedded NUL; building from a
  // plain pointer would stop at "Ar" and test nothing.
  CComBSTR uri(4, withNul);
  ASSERT_EQ(run->SetFontUri(uri), S_OK);
  CComBSTR read;
  ASSERT_EQ(run->GetFontUri(&read), S_OK);
  // The string is built from the BSTR's stored length, not up to a NUL, so a leftover tail would
  // show up as extra characters.
  EXPECT_EQ(std::u16string(read, read.Length()), u"Ar");
  EXPECT_EQ(run->GetFontUri(nullptr), E_POINTER);
}

TEST_F(GlyphsNode, OutlinesAreBuiltOnceAndRetriedAfterAFailure) {
  SRect box(0, 0, 1, 1);
  CComPtr<IGraphicGlyphs> run = MakeRun(u"a", {Outline(&box)});
  // A plain pointer is enough here, as the fixture's lastFace holds a reference until TearDown.
  CRecordingFace* face = lastFace;
  face->failNext = E_OUTOFMEMORY;
  EXPECT_EQ(run->ResolveGlyphs(), E_OUTOFMEMORY);
  EXPECT_EQ(run->ResolveGlyphs(), S_OK) << "tried again";
  EXPECT_EQ(run->ResolveGlyphs(), S_OK);
  const CTransformT<double> m;
  SRect out;
  BOOL has = FALSE;
  // Measuring needs the outlines too, yet it reuses those already resolved. The builds are the
  // failed first call and the good second one; the third resolve and this measure add none.
  ASSERT_EQ(run->GetGlyphsBounds(&m, FALSE, &out, &has), S_OK);
  EXPECT_EQ(face->builds, 2) << "one build after the failed one";
}

TEST_F(GlyphsNode, BoundsAreTheUnionOfTheOutlinesUnderTheirTransforms) {
  SRect a(0, 0, 2, 3);
  SRect b(0, 0, 1, 1);
  const CTransformT<double> shift(1, 0, 0, 1, 10, 0);
  const CTransformT<double> m(2, 0, 0, 2, 1, 1);
  CComPtr<IGraphicGlyphs> run = MakeRun(u"ab", {Outline(&a), Outline(&b, shift)});
  SRect out;
  BOOL has = FALSE;
  // Under m, a covers (1, 1) to (5, 7). b is first shifted by 10 and then scaled, covering (21, 1)
  // to (23, 3). The union runs from (1, 1) to (23, 7), so it is 22 wide and 6 high.
  ASSERT_EQ(run->GetBounds(nullptr, &m, FALSE, &out, &has), S_OK);
  EXPECT_TRUE(has);
  ExpectRect(out, 1, 1, 22, 6);

  // A clip beside the run: no bounds.
  ASSERT_EQ(run->SetClip(MakeClip(EClipGeometry::Rect, SRect(100, 100, 1, 1))), S_OK);
  // The clip goes through m as well and lands at (201, 201) to (203, 203), far from the run. The
  // call still succeeds; the empty result is told by the flag alone.
  ASSERT_EQ(run->GetBounds(nullptr, &m, TRUE, &out, &has), S_OK);
  EXPECT_FALSE(has);
  // A clip across it cuts it.
  ASSERT_EQ(run->SetClip(MakeClip(EClipGeometry::Rect, SRect(0, 0, 5, 5))), S_OK);
  // Under m this clip covers (1, 1) to (11, 11). It cuts the right edge from 23 to 11 and leaves
  // the bottom at 7, hence 10 by 6.
  ASSERT_EQ(run->GetBounds(nullptr, &m, TRUE, &out, &has), S_OK);
  EXPECT_TRUE(has);
  ExpectRect(out, 1, 1, 10, 6);
}

TEST_F(GlyphsNode, SpacesOnlyHaveNoBoundsAndMissingOutlinesFail) {
  CComPtr<IGraphicGlyphs> spaces = MakeRun(u"  ", {Outline(nullptr), Outline(nullptr)});
  const CTransformT<double> m;
  SRect out;
  // Starts as TRUE so that the FALSE below must have been written by the call.
  BOOL has = TRUE;
  ASSERT_EQ(spaces->GetGlyphsBounds(&m, FALSE, &out, &has), S_OK);
  EXPECT_FALSE(has);

  SRect box(0, 0, 1, 1);
  CComPtr<IGraphicGlyphs> partial = MakeRun(u"ab", {Outline(&box)});
  // One glyph has an outline and the other has none. The measure fails as a whole instead of
  // returning the bounds of the glyph it could measure.
  EXPECT_EQ(partial->GetGlyphsBounds(&m, FALSE, &out, &has), E_FAIL);
  // The same broken run now gives E_POINTER, so null arguments are checked before the missing
  // outline is noticed.
  EXPECT_EQ(partial->GetGlyphsBounds(nullptr, FALSE, &out, &has), E_POINTER);
  EXPECT_EQ(partial->GetGlyphsBounds(&m, FALSE, nullptr, &has), E_POINTER);
  EXPECT_EQ(partial->GetGlyphsBounds(&m, FALSE, &out, nullptr), E_POINTER);
}

TEST_F(GlyphsNode, MeasuredBoundsAreHandedOutOnceForTheSameTransformAndOutline) {
  SRect a(0, 0, 2, 3);
  SRect b(1, 1, 4, 1);
  SRect fine(0.1, 0, 1, 1);
  CGlyphPlacementBlock* block = CGlyphPlacementBlock::Create(3);
  const CTransformT<double> place(0.5, 0, 0, 0.5, 3, 4);
  CComPtr<IDataPath> first = block->Add(MakeRectGeometry(&a), place, 1);
  CComPtr<IDataPath> second = block->Add(MakeRectGeometry(&b), CTransformT<double>(2, 0, 0, 1, 0, 0), 1);
  CComPtr<IDataPath> third = block->Add(MakeRectGeometry(&fine), place, 1);
  // The test's own reference goes away while the outlines are still in use; from here on they must
  // keep alive whatever they need of the block.
  block->Release();
  CComPtr<IDataPath> plain = Outline(&a);
  CComPtr<IGraphicGlyphs> run = MakeRun(u"abcd", {first, second, third, plain});
  const CTransformT<double> m(2, 0, 0, 2, 1, 1);
  SRect out(9, 9, 9, 9);
  // The kept bounds are a by-product of GetGlyphsBounds. Before such a measure S_FALSE means "none
  // kept", which is not an error.
  EXPECT_EQ(run->TakeGlyphBounds(first, &m, &out), S_FALSE) << "nothing measured yet";
  EXPECT_EQ(run->TakeGlyphBounds(nullptr, &m, &out), E_POINTER);
  EXPECT_EQ(run->TakeGlyphBounds(first, nullptr, &out), E_POINTER);
  EXPECT_EQ(run->TakeGlyphBounds(first, &m, nullptr), E_POINTER);
  BOOL has = FALSE;

  // Each outline's own bounds under its placement x m, as its geometry measures them.
  auto measured = [&](IDataPath* outline) {
    // Multiply appends m, so a point goes through the placement first and then m. The reverse
    // order would scale the wrong offsets.
    CTransformT<double> composed = outline->GetTransform();
    composed.Multiply(m);
    CComPtr<IPointBuffer> geometry;
    EXPECT_EQ(outline->GetGeometry(&geometry), S_OK);
    SRect r;
    EXPECT_EQ(geometry->GetBounds(&composed, &r), S_OK);
    return r;
  };
  ASSERT_EQ(run->GetGlyphsBounds(&m, FALSE, &out, &has), S_OK);
  for (IDataPath* outline : {first.p, second.p}) {
    const SRect expected = measured(outline);
    // The comparison is exact, not within a tolerance: a kept rect has to equal what a direct
    // measure would have given.
    ASSERT_EQ(run->TakeGlyphBounds(outline, &m, &out), S_OK);
    EXPECT_EQ(out.X, expected.X);
    EXPECT_EQ(out.Y, expected.Y);
    EXPECT_EQ(out.Width, expected.Width);
    EXPECT_EQ(out.Height, expected.Height);
    EXPECT_EQ(run->TakeGlyphBounds(outline, &m, &out), S_FALSE) << "handed out once";
  }
  // The placement halves and moves by (3, 4); m doubles and adds 1. Together x becomes x + 7 and y
  // becomes y + 9, so the 2 by 3 rect keeps its size and moves to (7, 9).
  ExpectRect(measured(first), 7, 9, 2, 3);
  EXPECT_EQ(run->TakeGlyphBounds(third, &m, &out), S_FALSE) << "0.1 x 2 + 3 is no float";
  EXPECT_EQ(run->TakeGlyphBounds(plain, &m, &out), S_FALSE) << "not a run's own outline";

  // Another transform, even one that differs in a zero's sign only, finds none.
  ASSERT_EQ(run->GetGlyphsBounds(&m, FALSE, &out, &has), S_OK);
  // -0.0 == 0.0 is true for doubles, so comparing the entries by value would wrongly take this for
  // m.
  const CTransformT<double> negativeZero(2, -0.0, 0, 2, 1, 1);
  EXPECT_EQ(run->TakeGlyphBounds(first, &negativeZero, &out), S_FALSE);
  // A later measure under another transform replaces the kept ones.
  ASSERT_EQ(run->GetGlyphsBounds(&negativeZero, FALSE, &out, &has), S_OK);
  EXPECT_EQ(run->TakeGlyphBounds(first, &m, &out), S_FALSE);
  EXPECT_EQ(run->TakeGlyphBounds(second, &negativeZero, &out), S_OK);

  // A transform or geometry set on an outline drops what it kept.
  ASSERT_EQ(run->GetGlyphsBounds(&m, FALSE, &out, &has), S_OK);
  // The transform set here equals the one first already has. The kept bounds go because of the
  // call itself, not because a value changed.
  ASSERT_EQ(first->SetTransform(&place), S_OK);
  EXPECT_EQ(run->TakeGlyphBounds(first, &m, &out), S_FALSE);
  ASSERT_EQ(second->SetGeometry(MakeRectGeometry(&a)), S_OK);
  EXPECT_EQ(run->TakeGlyphBounds(second, &m, &out), S_FALSE);
}

// Glyphs sharing a float outline: each glyph's kept bounds, and the run's,
// are the outline's own measure under each whole transform, bit for bit, at
// offsets that move exactly and at ones that do not (near the axes), with a
// turned glyph and another outline between them.
TEST_F(GlyphsNode, GlyphsSharingAnOutlineKeepTheirOwnMeasure) {
  // Each entry is a segment type with its coordinates; the size is passed in bytes and the count
  // in floats. A close has no coordinates and passes null.
  auto floatGeometry = [](const std::vector<std::pair<int, std::vector<float>>>& segments) {
    CComPtr<IPointBuffer> buffer;
    EXPECT_EQ(CreatePointBuffer(0, &buffer), S_OK);
    for (const auto& [type, values] : segments) {
      EXPECT_EQ(buffer->AddSegment(values.empty() ? nullptr : values.data(), values.size() * sizeof(float),
                                   values.size(), type),
                S_OK);
    }
    return buffer;
  };
  // Four curves meet at points that touch x = 0.3 and 1.7 and y = 0 and 1.3, and the last one ends
  // where the first began.
  CComPtr<IPointBuffer> ring = floatGeometry({{SegmentMove, {1.1f, 0}},
                                              {SegmentQBez, {1.7f, 0, 1.7f, 0.6f}},
                                              {SegmentQBez, {1.7f, 1.3f, 1.1f, 1.3f}},
                                              {SegmentQBez, {0.3f, 1.3f, 0.3f, 0.6f}},
                                              {SegmentQBez, {0.3f, 0, 1.1f, 0}},
                                              {SegmentClose, {}}});
  CComPtr<IPointBuffer> bar = floatGeometry({{SegmentMove, {-2.5f, -1}}, {SegmentLine, {3.7f, 2}}});
  // 0.0068359375 is 7/1024, so em is exactly 7/64, or 0.109375. The scale itself brings in no
  // rounding; that comes from the float coordinates and the offsets.
  const double em = 0.0068359375 * 16;
  // The fifth glyph is turned without a change of size, since 0.8 and 0.6 squared add up to 1. The
  // seventh sits about a million units out, where little precision is left for the fraction.
  const std::vector<std::pair<IPointBuffer*, CTransformT<double>>> glyphs = {
      {ring, CTransformT<double>(em, 0, 0, em, 100.3, 200.7)},
      {ring, CTransformT<double>(em, 0, 0, em, 107.9, 200.7)},
      {bar, CTransformT<double>(em, 0, 0, em, 115.1, 200.7)},
      {ring, CTransformT<double>(em, 0, 0, em, 0.01, 0.02)},
      {ring, CTransformT<double>(em * 0.8, em * 0.6, -em * 0.6, em * 0.8, 130.2, 200.7)},
      {bar, CTransformT<double>(em, 0, 0, em, 0, 0)},
      {ring, CTransformT<double>(em, 0, 0, em, 1e6 + 0.3, -4e5 - 0.7)},
      {ring, CTransformT<double>(em, 0, 0, em, 123.456, 200.7)}};
  CGlyphPlacementBlock* block = CGlyphPlacementBlock::Create(glyphs.size());
  std::vector<CComPtr<IDataPath>> outlines;
  for (const auto& [geometry, place] : glyphs) outlines.push_back(block->Add(geometry, place, 1));
  block->Release();
  // One letter per glyph. The vector is passed by value, so the test keeps its own list to ask for
  // the kept bounds below.
  CComPtr<IGraphicGlyphs> run = MakeRun(u"abcdefgh", outlines);
  for (const CTransformT<double>& m : {CTransformT<double>(1.3333333333333333, 0, 0, 1.3333333333333333, 0, 0),
                                       CTransformT<double>(1, 0, 0, -1, 50.5, 1000.25),
                                       CTransformT<double>(2, 0, 0, 2, -300.1, -500.3)}) {
    // The expected values come from measuring each geometry directly, without the run, and joining
    // the results.
    SBounds expected;
    std::vector<SRect> each;
    for (const auto& [geometry, place] : glyphs) {
      CTransformT<double> composed = place;
      composed.Multiply(m);
      SRect r;
      ASSERT_EQ(geometry->GetBounds(&composed, &r), S_OK);
      each.push_back(r);
      expected.AddRect(r);
    }
    SRect out;
    BOOL has = FALSE;
    ASSERT_EQ(run->GetGlyphsBounds(&m, FALSE, &out, &has), S_OK);
    EXPECT_TRUE(has);
    const SRect whole(expected.Left, expected.Top, expected.Right - expected.Left, expected.Bottom - expected.Top);
    // A byte comparison is stricter than ==, as it also tells 0 from -0. The width and height
    // above are formed by subtracting edges, so a different way of rounding would fail here.
    EXPECT_EQ(std::memcmp(&out, &whole, sizeof out), 0);
    for (std::size_t i = 0; i < outlines.size(); ++i) {
      // A width of -1 is no real measure, so a rect that was never written cannot pass.
      SRect kept(-1, -1, -1, -1);
      ASSERT_EQ(run->TakeGlyphBounds(outlines[i], &m, &kept), S_OK) << "glyph " << i;
      EXPECT_EQ(std::memcmp(&kept, &each[i], sizeof kept), 0) << "glyph " << i;
    }
  }
}

TEST_F(GlyphsNode, TranslucencyFromOpacityMaskAndFill) {
  CComPtr<IGraphicGlyphs> run = Make();
  EXPECT_FALSE(run->IsTranslucent());
  // The run's own opacity is untouched here, so the translucency reported below comes from the
  // fill colour.
  ASSERT_EQ(run->SetColor(MakeColor(true)), S_OK);
  EXPECT_TRUE(run->HasFill());
  BOOL translucent = FALSE;
  ASSERT_EQ(run->HasTranslucency(nullptr, &translucent), S_OK);
  EXPECT_TRUE(translucent);
  CComPtr<IGraphicGlyphs> faded = Make();
  // The other cause by itself: this run has no fill, and an opacity below 1 is enough.
  ASSERT_EQ(faded->SetOpacity(0.9), S_OK);
  EXPECT_TRUE(faded->IsTranslucent());
}

}  // namespace
}  // namespace Korv::Testing
