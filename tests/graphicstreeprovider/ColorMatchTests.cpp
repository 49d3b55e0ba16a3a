// Colour matching: what a selector is asked, in order; the first profile
// under a URI wins; each visual tree is matched once per run; the fixed
// variant reaches every colour and bitmap of fills and strokes, and leaves
// masks alone.
#include <functional>
#include <map>
#include <string>

#include "../fonts/TestFontBuilder.h"
#include "IBitmap.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataGradientStopIterator.h"
#include "IGraphicGlyphs.h"
#include "IResourceCache.h"
#include "PageTestSupport.h"
#include "TestImages.h"
#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {
namespace {

// One scripted reply of the selector below. An empty uri still reaches the caller as a zero-length
// BSTR, so it tests the check on the text rather than the check on the pointer.
struct SAnswer {
  std::int32_t intent;
  std::vector<std::uint8_t> profile;  // empty: no stream
  std::u16string uri;
};

// Logs every call as a line and answers from a table by call number (the last
// row repeats).
class CRecordingSelector final : public CUnknownImplT<IObjectColorMatchSelector, IID_IObjectColorMatchSelector> {
 public:
  // The three numbers become one line, such as "type 0,1,4", which
  // TheSelectorIsAskedPerObjectInOrder compares as text. Changing the wording here means changing
  // the expected list there.
  HRESULT SetObjectType(std::uint32_t kind, std::uint32_t part, std::uint32_t brush) override {
    log.push_back("type " + std::to_string(kind) + "," + std::to_string(part) + "," + std::to_string(brush));
    return S_OK;
  }
  // The format must not be null, since it is read at once. Only channel count, bytes per channel
  // and colour model are logged, so two formats that differ elsewhere give the same line.
  HRESULT SetPixelFormat(const SPixelFormat* format) override {
    log.push_back("format " + std::to_string(format->ChannelCount) + "x" + std::to_string(format->BytesPerChannel) +
                  " model " + std::to_string(static_cast<int>(format->ColorModel)));
    return S_OK;
  }
  // Unlike the two setters, this call leaves no line in the log. It is counted in asked instead,
  // so tests check the number of questions apart from their text.
  HRESULT GetDestinationProfile(std::int32_t* intent, ISequentialStream** profile, BSTR* uri) override {
    // With two rows, calls 0, 1 and 2 get rows 0, 1 and 1. The table must hold at least one row:
    // on an empty one size() - 1 wraps round to the largest value and the index is out of range.
    const SAnswer& answer = answers[std::min(asked, answers.size() - 1)];
    ++asked;
    *intent = answer.intent;
    // With no bytes the out pointer is not written at all, so the caller sees whatever it put
    // there before the call.
    if (!answer.profile.empty()) {
      CComPtr<ILockStream> stream = StreamOf(answer.profile);
      LARGE_INTEGER start{};
      // Rewinding makes the caller read the profile from its first byte, wherever filling the
      // stream left the position. Detach then hands this method's reference to the caller without
      // releasing it.
      stream->Seek(start, STREAM_SEEK_SET, nullptr);
      *profile = stream.Detach();
    }
    *uri = SysAllocString(answer.uri.c_str());
    return S_OK;
  }

  // With a single row every question gets intent 1 and the same URI, which Target() reports as
  // "/p/one.icc/1". Tests that need other replies replace the table before their run.
  std::vector<SAnswer> answers = {{1, {7, 7}, u"/p/one.icc"}};
  // Both the call counter and the index into answers. It is not reset between runs, so a table of
  // several rows lines up with the questions only in a selector's first run.
  std::size_t asked = 0;
  std::vector<std::string> log;

 private:
  [[no_unique_address]] CLiveCountT<CRecordingSelector> m_live;
};

// Fixture for both ways of matching: Select() drives the variant that asks the recording selector,
// while the fixed-profile tests call MatchColors directly. The helpers build brushes whose colours
// or bitmaps the test can still reach afterwards, and read back the target each one holds.
class ColorMatchProcessor : public TreeProcessorsTest {
 protected:
  void SetUp() override {
    TreeProcessorsTest::SetUp();
    ASSERT_EQ(CreateResourceCache(&resources), S_OK);
    // Attach takes the pointer without adding a reference, so the fixture's member is the owner of
    // the new object and Release in TearDown gives it up.
    selector.Attach(new CRecordingSelector());
  }
  // Undoes SetUp in reverse: the selector and the cache go first, while the base fixture's own
  // objects still exist.
  void TearDown() override {
    selector.Release();
    resources.Release();
    TreeProcessorsTest::TearDown();
  }
  // Works for solid brushes only, as it asks the brush for that interface. It serves paths whose
  // default fill is a plain colour.
  static CComPtr<IColorMatchedColor> ColorOf(IDataBrush* brush) {
    CComPtr<IColorMatchedColor> color;
    EXPECT_EQ(As<IDataBrushSolid>(brush, IID_IDataBrushSolid)->GetColor(&color), S_OK);
    return color;
  }
  // The target URI and intent an object holds, as "uri/intent".
  static std::string Target(IColorMatched* object) {
    // The result of the call is not checked. If no URI is set the pointer stays null, the loop
    // adds nothing and the text is just "/" and the intent.
    BSTR uri = nullptr;
    CComPtr<IUnknown> profile;
    object->GetTargetProfile(&uri, &profile);
    std::string text;
    // Each UTF-16 unit is cut down to one char, which keeps ASCII paths such as
    // "/Resources/other.icc" intact. Other characters would not survive the comparison.
    for (UINT i = 0; uri != nullptr && i < SysStringLen(uri); ++i) text += static_cast<char>(uri[i]);
    return text + "/" + std::to_string(static_cast<int>(object->GetRenderingIntent()));
  }
  // Returns the profile object itself so that tests can compare identity with SameObject. Equal
  // bytes in a second stream would not pass for the same profile.
  static CComPtr<IUnknown> TargetProfile(IColorMatched* object) {
    BSTR uri = nullptr;
    CComPtr<IUnknown> profile;
    object->GetTargetProfile(&uri, &profile);
    return profile;
  }
  // Builds a gradient and appends its stop colours to the caller's list without clearing it, so
  // one list can gather the stops of several gradients. The caller can then check each colour
  // after a run without walking the brush again.
  CComPtr<IDataBrush> Gradient(bool radial, std::vector<CComPtr<IColorMatchedColor>>& colors, int stops = 3) {
    CComPtr<IDataGradientStops> list;
    EXPECT_EQ(factory->CreateGradientStops(&list), S_OK);
    for (int i = 0; i < stops; ++i) {
      CComPtr<IDataGradientStop> stop;
      EXPECT_EQ(factory->CreateGradientStop(&stop), S_OK);
      // Three stops land on offsets 0, 0.5 and 1, and a single stop on 0. A count above three
      // would give offsets beyond 1.
      EXPECT_EQ(stop->SetOffset(i / 2.0), S_OK);
      colors.push_back(NewColor(static_cast<std::uint8_t>(i)));
      EXPECT_EQ(stop->SetColor(colors.back()), S_OK);
      EXPECT_EQ(list->AddStop(stop), S_OK);
    }
    if (radial) {
      CComPtr<IDataBrushRadialGradient> brush;
      EXPECT_EQ(factory->CreateRadialGradientBrush(&brush), S_OK);
      EXPECT_EQ(brush->SetGradientStops(list), S_OK);
      return CComPtr<IDataBrush>(brush.p);
    }
    CComPtr<IDataBrushLinearGradient> brush;
    EXPECT_EQ(factory->CreateLinearGradientBrush(&brush), S_OK);
    EXPECT_EQ(brush->SetGradientStops(list), S_OK);
    return CComPtr<IDataBrush>(brush.p);
  }
  // Makes an image brush over a 2 by 2 gray bitmap and also hands out the bitmap, which is the
  // object that carries the target profile. Gray is used so that the image's logged format differs
  // from that of the colours.
  CComPtr<IDataBrush> Image(CComPtr<IColorMatchedBitmap>& bitmapOut) {
    CComPtr<IColorMatchedBitmap> bitmap;
    EXPECT_EQ(factory->CreateColorMatchedBitmap(cache, defaultUri, defaultProfile, converter, &bitmap), S_OK);
    SPixelFormat gray;
    EXPECT_EQ(GetPredefinedPixelFormat(EPredefinedPixelFormat::Gray8, &gray), S_OK);
    CComPtr<IBitmap> pixels;
    EXPECT_EQ(CreateBitmap(gray, SBitmapSize{2, 2}, SResolution{96, 96}, &pixels), S_OK);
    EXPECT_EQ(bitmap->SetBitmap(pixels), S_OK);
    CComPtr<IDataBrushImage> brush;
    EXPECT_EQ(factory->CreateImageBrush(&brush), S_OK);
    EXPECT_EQ(brush->SetImage(bitmap), S_OK);
    bitmapOut = bitmap;
    return CComPtr<IDataBrush>(brush.p);
  }
  HRESULT Select(IGraphicsTreeNavigator* tree) { return provider->MatchColorsWithCache(tree, resources, selector); }

  CComPtr<IResourceCache> resources;
  CComPtr<CRecordingSelector> selector;
};

TEST_F(ColorMatchProcessor, TheSelectorIsAskedPerObjectInOrder) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> both = AddPath(tree, root);
  ASSERT_EQ(both->SetStroke(NewStroke()), S_OK);
  std::vector<CComPtr<IColorMatchedColor>> stops;
  // The last argument, false, leaves the path without the default fill that the first path has.
  // Otherwise an object with only a stroke would add a question for its fill.
  CComPtr<IGraphicPath> linear = AddPath(tree, root, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(linear->SetFill(Gradient(false, stops)), S_OK);
  CComPtr<IGraphicPath> radialStroke = AddPath(tree, root, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(radialStroke->SetStroke(NewStroke(Gradient(true, stops, 1))), S_OK);
  CComPtr<IColorMatchedBitmap> bitmap;
  CComPtr<IGraphicPath> image = AddPath(tree, root, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(image->SetFill(Image(bitmap)), S_OK);
  CComPtr<IGraphicGlyphs> glyphs;
  ASSERT_EQ(factory->CreateGlyphs(&glyphs), S_OK);
  ASSERT_EQ(glyphs->SetColor(NewColor()), S_OK);
  ASSERT_EQ(tree->AppendChild(root, glyphs), S_OK);

  ASSERT_EQ(Select(tree), S_OK);
  const char* rgba = "format 4x1 model 0";
  // Within a triple, the first number is 1 for the glyph run and 0 for paths, the second is 1 for
  // a stroke, and the third tells the brush: 0 for a plain colour, 1 image, 3 linear, 4 radial. A
  // type line always comes before its format line.
  const std::vector<std::string> expected = {
      "type 0,0,0", rgba, "type 0,1,0", rgba,                                        // fill, then stroke
      "type 0,0,3", rgba, "type 0,0,3", rgba, "type 0,0,3", rgba,                    // three linear stops
      "type 0,1,4", rgba,                                                            // a radial stroke stop
      "type 0,0,1", "format 1x1 model 3",                                            // the image's own format
      "type 1,0,0", rgba,                                                            // the glyph run's fill
  };
  EXPECT_EQ(selector->log, expected);
  // Two for the first path, three linear stops, one radial stop, one image and one glyph run make
  // eight. A gradient is asked about per stop, not per brush.
  EXPECT_EQ(selector->asked, 8u);
  EXPECT_EQ(Target(bitmap), "/p/one.icc/1");
  for (const auto& stop : stops) EXPECT_EQ(Target(stop), "/p/one.icc/1");
}

TEST_F(ColorMatchProcessor, TheFirstProfileUnderAUriIsKept) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> first = AddPath(tree, root);
  CComPtr<IGraphicPath> second = AddPath(tree, root);
  // Same URI, but different bytes and intents. The second object must get the stream stored for
  // the first, yet keep its own intent 3: sharing covers the profile only.
  selector->answers = {{0, {1, 2, 3}, u"/p/same.icc"}, {3, {9, 9}, u"/p/same.icc"}};
  ASSERT_EQ(Select(tree), S_OK);
  CComPtr<IDataBrush> a, b;
  ASSERT_EQ(first->GetFill(&a), S_OK);
  ASSERT_EQ(second->GetFill(&b), S_OK);
  CComPtr<IUnknown> stored;
  ASSERT_EQ(resources->Get(u"/p/same.icc", &stored), S_OK);
  EXPECT_TRUE(SameObject(TargetProfile(ColorOf(a)), stored));
  EXPECT_TRUE(SameObject(TargetProfile(ColorOf(b)), stored));
  EXPECT_EQ(Target(ColorOf(a)), "/p/same.icc/0");
  EXPECT_EQ(Target(ColorOf(b)), "/p/same.icc/3");
  CComPtr<ILockStream> profile = As<ILockStream>(stored, IID_ILockStream);
  void* bytes = nullptr;
  ULONGLONG size = 0;
  ASSERT_EQ(profile->Lock(&bytes, &size), S_OK);
  // The size is asserted before the bytes are read, since index 2 exists only in the three-byte
  // profile. Length 3 and last byte 3 together show that the first answer was kept, not the
  // two-byte second one.
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(static_cast<std::uint8_t*>(bytes)[2], 3);
  profile->Unlock();
}

TEST_F(ColorMatchProcessor, BadAnswersEndTheRun) {
  // Intents 4 and -1 lie just outside the accepted range, and the last row shows that 3 is still
  // inside it. A missing stream gives E_POINTER, while an empty URI gives E_INVALIDARG.
  struct SRow {
    SAnswer answer;
    HRESULT expected;
  } rows[] = {
      {{4, {1}, u"/p/a.icc"}, E_INVALIDARG},
      {{-1, {1}, u"/p/a.icc"}, E_INVALIDARG},
      {{2, {}, u"/p/a.icc"}, E_POINTER},
      {{2, {1}, u""}, E_INVALIDARG},
      {{3, {1}, u"/p/a.icc"}, S_OK},
  };
  for (const SRow& row : rows) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    AddPath(tree, root);
    // The selector lives on across the rows and asked keeps growing, but a table of one row
    // answers every call with that row.
    selector->answers = {row.answer};
    EXPECT_EQ(Select(tree), row.expected) << row.answer.intent;
  }
}

TEST_F(ColorMatchProcessor, EachVisualTreeIsMatchedOncePerRun) {
  // Visual k holds two paths filled with visual k-1; the page uses the last
  // twice. Every visual tree holds two objects (one in the first).
  CComPtr<IGraphicsTreeNavigator> previous = SmallVisual();
  // Each level doubles the ways to reach the first visual. Matching on every use would ask 2n + 1
  // times per level, so 1, 3, 7 and up to 131071 for the last visual, and twice that for the page.
  for (int level = 1; level <= 16; ++level) {
    CComPtr<IGraphicsTreeNavigator> visual = NewTree();
    for (int use = 0; use < 2; ++use) {
      CComPtr<IGraphicPath> path = AddPath(visual, RootOf(visual), SRect(0, 0, 4, 4), false);
      ASSERT_EQ(path->SetFill(VisualBrush(previous)), S_OK);
    }
    AddPath(visual, RootOf(visual));
    previous = visual;
  }
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> page = NewTree(&root);
  for (int use = 0; use < 2; ++use) {
    CComPtr<IGraphicPath> path = AddPath(page, root, SRect(0, 0, 4, 4), false);
    ASSERT_EQ(path->SetFill(VisualBrush(previous)), S_OK);
  }
  ASSERT_EQ(Select(page), S_OK);
  // One question for the plain path in the first visual and one in each of the 16 built on it. The
  // paths filled with a visual add none of their own.
  EXPECT_EQ(selector->asked, 17u);
}

TEST_F(ColorMatchProcessor, AVisualInsideItselfIsRefused) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> page = NewTree(&root);
  CComPtr<IGraphicPath> path = AddPath(page, root, SRect(0, 0, 4, 4), false);
  ASSERT_EQ(path->SetFill(VisualBrush(page)), S_OK);
  EXPECT_EQ(Select(page), E_INVALIDARG);
  EXPECT_EQ(provider->MatchColors(page, EColorMatchingIntent::Perceptual, otherUri, otherProfile), E_INVALIDARG);
  // The page holds the path, its brush holds the page, and so the reference counts could never
  // reach zero. Removing the path breaks the circle and lets the tree be freed.
  ASSERT_EQ(page->RemoveChild(root, path), S_OK);
}

TEST_F(ColorMatchProcessor, TheFixedProfileReachesFillsAndStrokesOnly) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  // These are plain pointers without references. The colours stay alive through keep, the gradient
  // stops through stops and the image through bitmap, all of which last until the end of the test.
  std::vector<IColorMatched*> matched, untouched;
  std::vector<CComPtr<IUnknown>> keep;
  // Makes a colour and files it at once under the outcome expected for it, so that a colour cannot
  // be placed in the tree and then left out of the checks.
  auto color = [&](bool expectMatched) {
    CComPtr<IColorMatchedColor> c = NewColor();
    (expectMatched ? matched : untouched).push_back(c);
    keep.push_back(CComPtr<IUnknown>(c.p));
    return c;
  };
  // Solid fill and stroke, with a solid opacity mask.
  CComPtr<IGraphicPath> solid = AddPath(tree, root, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(solid->SetColor(color(true)), S_OK);
  CComPtr<IDataStroke> stroke = NewStroke(nullptr);
  ASSERT_EQ(stroke->SetColor(color(true)), S_OK);
  ASSERT_EQ(solid->SetStroke(stroke), S_OK);
  CComPtr<IDataBrushSolid> mask;
  ASSERT_EQ(factory->CreateSolidBrush(&mask), S_OK);
  ASSERT_EQ(mask->SetColor(color(false)), S_OK);
  ASSERT_EQ(solid->SetOpacityMask(mask), S_OK);
  // Gradient stops.
  std::vector<CComPtr<IColorMatchedColor>> stops;
  CComPtr<IGraphicPath> gradient = AddPath(tree, root, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(gradient->SetFill(Gradient(true, stops)), S_OK);
  for (const auto& stop : stops) matched.push_back(stop);
  // An image.
  CComPtr<IColorMatchedBitmap> bitmap;
  CComPtr<IGraphicPath> image = AddPath(tree, root, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(image->SetFill(Image(bitmap)), S_OK);
  matched.push_back(bitmap);
  // A visual whose own path and canvas child are reached, under a canvas.
  CComPtr<IGraphicsTreeNavigator> visual = NewTree();
  CComPtr<IGraphicCanvas> inner = AddCanvas(visual, RootOf(visual));
  CComPtr<IGraphicPath> visualPath = AddPath(visual, inner, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(visualPath->SetColor(color(true)), S_OK);
  CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, root);
  CComPtr<IGraphicPath> visualUser = AddPath(tree, canvas, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(visualUser->SetFill(VisualBrush(visual)), S_OK);
  // A canvas mask and a glyph run without a fill.
  CComPtr<IDataBrushSolid> canvasMask;
  ASSERT_EQ(factory->CreateSolidBrush(&canvasMask), S_OK);
  ASSERT_EQ(canvasMask->SetColor(color(false)), S_OK);
  ASSERT_EQ(canvas->SetOpacityMask(canvasMask), S_OK);
  // Has a mask but no fill or stroke, so the run must pass over it without failing and without
  // touching the mask's colour.
  CComPtr<IGraphicGlyphs> bare;
  ASSERT_EQ(factory->CreateGlyphs(&bare), S_OK);
  CComPtr<IDataBrushSolid> glyphMask;
  ASSERT_EQ(factory->CreateSolidBrush(&glyphMask), S_OK);
  ASSERT_EQ(glyphMask->SetColor(color(false)), S_OK);
  ASSERT_EQ(bare->SetOpacityMask(glyphMask), S_OK);
  ASSERT_EQ(tree->AppendChild(canvas, bare), S_OK);

  // The targets are noted before the run because the masks already carry one from their creation.
  // Unchanged therefore means equal to this text, not empty.
  std::vector<std::string> before;
  for (IColorMatched* object : untouched) before.push_back(Target(object));
  ASSERT_EQ(provider->MatchColors(tree, EColorMatchingIntent::AbsoluteColorimetric, otherUri, otherProfile), S_OK);
  for (IColorMatched* object : matched) {
    EXPECT_EQ(Target(object), "/Resources/other.icc/3");
    EXPECT_TRUE(SameObject(TargetProfile(object), otherProfile));
  }
  for (std::size_t i = 0; i < untouched.size(); ++i) EXPECT_EQ(Target(untouched[i]), before[i]);
  // Three plain colours, three gradient stops and one image. The count guards the loop above
  // against passing because the list was short.
  EXPECT_EQ(matched.size(), 7u);
}

// Objects sharing a colour, in runs and apart, among fills, strokes and a
// solid brush: every colour gets the fixed target, shared or not.
TEST_F(ColorMatchProcessor, TheFixedProfileReachesSharedColours) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IColorMatchedColor> a = NewColor(1);
  CComPtr<IColorMatchedColor> b = NewColor(2);
  CComPtr<IColorMatchedColor> c = NewColor(3);
  // Colour a comes twice in a row and again after b, so both an immediate repeat and a later
  // return are covered. Below, a is also used by a stroke, and c by a path and a solid brush.
  for (IColorMatchedColor* color : {a.p, a.p, b.p, a.p}) {
    CComPtr<IGraphicPath> path = AddPath(tree, root, SRect(0, 0, 1, 1), false);
    ASSERT_EQ(path->SetColor(color), S_OK);
  }
  CComPtr<IGraphicPath> stroked = AddPath(tree, root, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(stroked->SetColor(c), S_OK);
  CComPtr<IDataStroke> stroke = NewStroke(nullptr);
  ASSERT_EQ(stroke->SetColor(a), S_OK);
  ASSERT_EQ(stroked->SetStroke(stroke), S_OK);
  CComPtr<IDataBrushSolid> brush;
  ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  ASSERT_EQ(brush->SetColor(c), S_OK);
  CComPtr<IGraphicPath> brushed = AddPath(tree, root, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(brushed->SetFill(brush), S_OK);
  ASSERT_EQ(provider->MatchColors(tree, EColorMatchingIntent::AbsoluteColorimetric, otherUri, otherProfile), S_OK);
  for (IColorMatchedColor* color : {a.p, b.p, c.p}) {
    EXPECT_EQ(Target(color), "/Resources/other.icc/3");
    EXPECT_TRUE(SameObject(TargetProfile(color), otherProfile));
  }
  // A second run with another intent reaches the shared colours again.
  ASSERT_EQ(provider->MatchColors(tree, EColorMatchingIntent::Perceptual, otherUri, otherProfile), S_OK);
  // The intent part changes from 3 to 0. Should a run skip colours it has already handled, that
  // memory must not outlast the run, or these would still read 3.
  for (IColorMatchedColor* color : {a.p, b.p, c.p}) EXPECT_EQ(Target(color), "/Resources/other.icc/0");
}

// The colour-matched objects of a tree in two lists: those reached from fills
// and strokes (visual trees included), and those under opacity masks.
struct SMatchedObjects {
  // Both lists own their objects and keep repeats: an object reached twice is listed twice, so the
  // sizes count uses rather than distinct objects.
  std::vector<CComPtr<IColorMatched>> painted, masked;

  // Walks the tree depth first, each node before its children. The mask flag is passed down
  // unchanged, so everything in a visual used by a mask counts as masked too. There is no check
  // for a visual that contains itself, and such a tree would recurse without end.
  void Tree(IGraphicsTreeNavigator* tree, bool mask) {
    // A std::function is used because the lambda has to call itself by name for the children.
    std::function<void(IGraphic*)> walk = [&](IGraphic* node) {
      CComPtr<IDataBrush> opacityMask;
      EXPECT_EQ(node->GetOpacityMask(&opacityMask), S_OK);
      if (opacityMask) Brush(opacityMask, true);
      // A borrowed pointer into path or glyphs, which are declared outside the branches so that
      // they still hold the object when Fill is called. It stays null for a canvas, which adds
      // only its mask and its children.
      IFillAccess* fill = nullptr;
      CComPtr<IGraphicPath> path;
      CComPtr<IGraphicGlyphs> glyphs;
      if (SUCCEEDED(node->QueryInterface(IID_IGraphicPath, reinterpret_cast<void**>(&path))) && path) {
        fill = path;
        CComPtr<IDataStroke> stroke;
        path->GetStroke(&stroke);
        // A stroke offers the same fill access as a path, so its brush goes through the same code.
        // Stroke colours therefore enter the list before the fill colour of the same path.
        if (stroke) Fill(stroke, mask);
      } else if (SUCCEEDED(node->QueryInterface(IID_IGraphicGlyphs, reinterpret_cast<void**>(&glyphs))) && glyphs) {
        fill = glyphs;
      }
      if (fill != nullptr) Fill(fill, mask);
      for (const CComPtr<IGraphic>& child : ChildrenOf(tree, node)) walk(child);
    };
    CComPtr<IGraphic> root;
    EXPECT_EQ(tree->GetRoot(&root), S_OK);
    walk(root);
  }
  // Asks HasFill first, so an object without a fill adds nothing and is not an error.
  void Fill(IFillAccess* fill, bool mask) {
    CComPtr<IDataBrush> brush;
    if (fill->HasFill() && SUCCEEDED(fill->GetFill(&brush)) && brush) Brush(brush, mask);
  }
  // Finds the kind of brush by asking for each interface in turn and lists the colour-matched
  // objects it holds: one for a solid brush, one per gradient stop, one for an image. A visual
  // brush adds nothing itself and leads back into Tree. Any other kind is passed over silently.
  void Brush(IDataBrush* brush, bool mask) {
    std::vector<CComPtr<IColorMatched>>& list = mask ? masked : painted;
    CComPtr<IDataBrushSolid> solid;
    CComPtr<IDataBrushLinearGradient> linear;
    CComPtr<IDataBrushRadialGradient> radial;
    CComPtr<IDataBrushImage> image;
    CComPtr<IDataBrushVisual> visual;
    if (SUCCEEDED(brush->QueryInterface(IID_IDataBrushSolid, reinterpret_cast<void**>(&solid))) && solid) {
      CComPtr<IColorMatchedColor> color;
      EXPECT_EQ(solid->GetColor(&color), S_OK);
      list.push_back(CComPtr<IColorMatched>(color.p));
    } else if ((SUCCEEDED(brush->QueryInterface(IID_IDataBrushLinearGradient, reinterpret_cast<void**>(&linear))) &&
                linear) ||
               (SUCCEEDED(brush->QueryInterface(IID_IDataBrushRadialGradient, reinterpret_cast<void**>(&radial))) &&
                radial)) {
      // Both gradient kinds share this base, which is all the stop loop needs. One side is cast
      // explicitly so that the two sides of the choice have a common type.
      IDataBrushGradient* gradient = linear ? static_cast<IDataBrushGradient*>(linear.p) : radial.p;
      CComPtr<IDataGradientStopIterator> it;
      EXPECT_EQ(gradient->GetGradientStopIterator(&it), S_OK);
      for (;;) {
        CComPtr<IDataGradientStop> stop;
        // Set to zero before each call, so a Next that fails without writing the count ends the
        // loop just as the end of the list does.
        ULONG fetched = 0;
        it->Next(1, &stop, &fetched);
        if (fetched == 0) break;
        CComPtr<IColorMatchedColor> color;
        EXPECT_EQ(stop->GetColor(&color), S_OK);
        list.push_back(CComPtr<IColorMatched>(color.p));
      }
    } else if (SUCCEEDED(brush->QueryInterface(IID_IDataBrushImage, reinterpret_cast<void**>(&image))) && image) {
      CComPtr<IColorMatchedBitmap> bitmap;
      EXPECT_EQ(image->GetImage(&bitmap), S_OK);
      list.push_back(CComPtr<IColorMatched>(bitmap.p));
    } else if (SUCCEEDED(brush->QueryInterface(IID_IDataBrushVisual, reinterpret_cast<void**>(&visual))) && visual) {
      CComPtr<IGraphicsTreeNavigator> tree;
      EXPECT_EQ(visual->GetVisual(&tree), S_OK);
      if (tree) Tree(tree, mask);
    }
  }
};

TEST_F(ColorMatchProcessor, TheFixedProfileReachesEveryPaintOfAParsedPage) {
  PageTest::SDocument document;
  TestImages::PngOptions png;
  document.provider->AddPart(u"/Documents/1/Resources/a.png",
                             TestImages::Png(2, 1, png, TestImages::Bytes{255, 0, 0, 0, 0, 255}), ResourceKind_Png);
  document.provider->AddPart(u"/Documents/1/Resources/Face.ttf", KorvTest::BuildFont(KorvTest::CompleteTables()),
                             ResourceKind_Font);
  const std::string square = "Data=\"M 0,0 L 10,0 10,10 0,10 Z\"";
  // Used as a stroke below. Its inner path has both a fill and a mask, so it adds one painted and
  // one masked object, and shows that masks are left alone inside visuals as well.
  const std::string visual =
      "<VisualBrush Viewbox=\"0,0,10,10\" Viewport=\"0,0,10,10\" ViewboxUnits=\"Absolute\" "
      "ViewportUnits=\"Absolute\"><VisualBrush.Visual><Canvas><Path " + square +
      " Fill=\"#123456\"><Path.OpacityMask><SolidColorBrush Color=\"#80000000\"/></Path.OpacityMask></Path>"
      "</Canvas></VisualBrush.Visual></VisualBrush>";
  const std::string markup = PageTest::Page(
      "<Path " + square + " Fill=\"#ff0000\" Stroke=\"#00ff00\" StrokeThickness=\"2\">"
      "<Path.OpacityMask><SolidColorBrush Color=\"#80ffffff\"/></Path.OpacityMask></Path>"
      "<Path " + square + "><Path.Fill><LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" "
      "EndPoint=\"10,0\"><LinearGradientBrush.GradientStops><GradientStop Color=\"#0000ff\" Offset=\"0\"/>"
      "<GradientStop Color=\"#ffff00\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
      "</LinearGradientBrush></Path.Fill></Path>"
      "<Path " + square + "><Path.Fill><ImageBrush ImageSource=\"../Resources/a.png\" Viewbox=\"0,0,2,1\" "
      "Viewport=\"0,0,10,10\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\"/></Path.Fill>"
      "<Path.Stroke>" + visual + "</Path.Stroke></Path>"
      "<Canvas><Canvas.OpacityMask><SolidColorBrush Color=\"#40000000\"/></Canvas.OpacityMask>"
      "<Glyphs FontUri=\"../Resources/Face.ttf\" FontRenderingEmSize=\"12\" OriginX=\"0\" OriginY=\"20\" "
      "UnicodeString=\"A\"><Glyphs.OpacityMask><SolidColorBrush Color=\"#20000000\"/></Glyphs.OpacityMask>"
      "</Glyphs></Canvas>");
  CComPtr<IPageGraphics> page;
  ASSERT_EQ(document.ParsePage(markup, &page), S_OK);
  CComPtr<IGraphicsTreeNavigator> tree;
  ASSERT_EQ(page->GetGraphicsTree(&tree), S_OK);

  SMatchedObjects objects;
  // Gathered before the run through the ordinary getters. The checks below thus also show that the
  // run changes the objects the tree hands out, not copies of them.
  objects.Tree(tree, false);
  // Fill and stroke colours, two stops, the image, the visual's fill; four masks.
  ASSERT_EQ(objects.painted.size(), 6u);
  // The masks sit on the first path, on the path inside the visual, on the canvas and on the glyph
  // run. The glyph run has no fill, so it adds nothing to the painted list.
  ASSERT_EQ(objects.masked.size(), 4u);
  std::vector<std::string> masksBefore;
  for (IColorMatched* object : objects.masked) masksBefore.push_back(Target(object));

  ASSERT_EQ(provider->MatchColors(tree, EColorMatchingIntent::AbsoluteColorimetric, otherUri, otherProfile), S_OK);
  for (IColorMatched* object : objects.painted) {
    EXPECT_EQ(Target(object), "/Resources/other.icc/3");
    EXPECT_TRUE(SameObject(TargetProfile(object), otherProfile));
  }
  for (std::size_t i = 0; i < objects.masked.size(); ++i) EXPECT_EQ(Target(objects.masked[i]), masksBefore[i]);
}

}  // namespace
}  // namespace Korv::Testing
