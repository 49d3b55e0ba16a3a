// The factory: every operation's out-pointer rule, identifiers and ownership,
// the argument checks, and the factory's lifetime under the objects it made.
#include <functional>
#include <string>
#include <vector>

#include "CGraphicsTreeFactory.h"
#include "GraphicsTreeTestSupport.h"
#include "TestFontBuilder.h"
#include "IBitmapConverter.h"
#include "IColorCache.h"
#include "IColorMatchingFactory.h"
#include "ILockStream.h"
#include "atl/CComBSTR.h"

namespace Korv::Testing {
namespace {

// What the operations need besides their out-pointer, all valid.
struct SFactoryArguments {
  // These members are shared by the rows and tests. Assigning a fresh SFactoryArguments drops the
  // references in one step, which the teardown and the lifetime test rely on.
  CComPtr<IGraphicRoot> root;
  CComPtr<IPointBuffer> geometry;
  CComPtr<IColorMatchingFactory> matching;
  CComPtr<IColorCache> cache;
  // Set by the initializer, unlike the interface members, which start null and are filled in
  // SetUp.
  CComBSTR uri{u"/Resources/sRGB.icc"};
  CComPtr<ILockStream> profile;
  CComPtr<IBitmapConverter> converter;
  CComPtr<ILockStream> font;
};

using FactoryCall = std::function<HRESULT(IGraphicsTreeFactory*, SFactoryArguments&, IUnknown**)>;

// Adapts a typed operation: a null out reaches it as null, otherwise the typed
// result is passed back as IUnknown.
template <class I, class F>
FactoryCall Op(F call) {
  // The operation is captured by value, so the returned call stays usable after Op has ended.
  return [call](IGraphicsTreeFactory* factory, SFactoryArguments& args, IUnknown** out) {
    // Starts as null, so an operation that fails without writing its result hands null back to the
    // caller.
    I* typed = nullptr;
    const HRESULT hr = call(factory, args, out != nullptr ? &typed : nullptr);
    // Passes the reference on without an AddRef. The receiver, a CComPtr in the table test,
    // becomes its owner and must release it exactly once.
    if (out != nullptr) *out = typed;
    return hr;
  };
}

// One row per factory operation: a name for failure messages, the interface the result must answer
// to, and a call with a uniform signature so that one loop can test them together.
struct SFactoryRow {
  const char* name;
  // The object must return the very pointer it was handed out as when asked for this identifier.
  const IID* iid;
  bool made;  // false: the class comes with the next issue; E_NOTIMPL after the checks
  FactoryCall call;
};

std::vector<SFactoryRow> FactoryRows() {
  using F = IGraphicsTreeFactory;
  using A = SFactoryArguments;
  // In each lambda "auto out" becomes a pointer to the typed interface pointer, because Op chooses
  // between &typed and nullptr. The argument order is left to the lambda, since some operations
  // take the out-pointer first and others last.
  return {
      {"CreateNavigator", &IID_IGraphicsTreeNavigator, true,
       Op<IGraphicsTreeNavigator>([](F* f, A& a, auto out) { return f->CreateNavigator(a.root, out); })},
      {"CreateRoot", &IID_IGraphicRoot, true, Op<IGraphicRoot>([](F* f, A&, auto out) { return f->CreateRoot(out); })},
      {"CreateCanvas", &IID_IGraphicCanvas, true,
       Op<IGraphicCanvas>([](F* f, A&, auto out) { return f->CreateCanvas(out); })},
      {"CreatePath", &IID_IGraphicPath, true, Op<IGraphicPath>([](F* f, A&, auto out) { return f->CreatePath(out); })},
      {"CreateGlyphs", &IID_IGraphicGlyphs, true,
       Op<IGraphicGlyphs>([](F* f, A&, auto out) { return f->CreateGlyphs(out); })},
      {"CreateDataPath", &IID_IDataPath, true,
       Op<IDataPath>([](F* f, A& a, auto out) { return f->CreateDataPath(a.geometry, out); })},
      {"CreateStroke", &IID_IDataStroke, true,
       Op<IDataStroke>([](F* f, A&, auto out) { return f->CreateStroke(out); })},
      {"CreateFontContainer", &IID_IDataFontContainer, true, Op<IDataFontContainer>([](F* f, A& a, auto out) {
         // The out-pointer comes first here and in CreateFont, ahead of the inputs.
         return f->CreateFontContainer(out, a.uri, a.profile, 1);
       })},
      {"CreateFont", &IID_IDataFont, true, Op<IDataFont>([](F* f, A& a, auto out) {
         return f->CreateFont(out, a.uri, a.font, u"1x0Korv", 0);
       })},
      {"CreateGlyphData", &IID_IDataGlyph, true,
       Op<IDataGlyph>([](F* f, A&, auto out) { return f->CreateGlyphData(out); })},
      {"CreateSolidBrush", &IID_IDataBrushSolid, true,
       Op<IDataBrushSolid>([](F* f, A&, auto out) { return f->CreateSolidBrush(out); })},
      {"CreateImageBrush", &IID_IDataBrushImage, true,
       Op<IDataBrushImage>([](F* f, A&, auto out) { return f->CreateImageBrush(out); })},
      {"CreateVisualBrush", &IID_IDataBrushVisual, true,
       Op<IDataBrushVisual>([](F* f, A&, auto out) { return f->CreateVisualBrush(out); })},
      {"CreateLinearGradientBrush", &IID_IDataBrushLinearGradient, true,
       Op<IDataBrushLinearGradient>([](F* f, A&, auto out) { return f->CreateLinearGradientBrush(out); })},
      {"CreateRadialGradientBrush", &IID_IDataBrushRadialGradient, true,
       Op<IDataBrushRadialGradient>([](F* f, A&, auto out) { return f->CreateRadialGradientBrush(out); })},
      {"CreatePointBuffer", &IID_IPointBuffer, true,
       Op<IPointBuffer>([](F* f, A&, auto out) { return f->CreatePointBuffer(PointPrecisionFloat, out); })},
      {"CreateColorMatchedColor", &IID_IColorMatchedColor, true, Op<IColorMatchedColor>([](F* f, A& a, auto out) {
         return f->CreateColorMatchedColor(a.cache, a.uri, a.profile, a.converter, out);
       })},
      {"CreateColorMatchedBitmap", &IID_IColorMatchedBitmap, true,
       Op<IColorMatchedBitmap>([](F* f, A& a, auto out) {
         return f->CreateColorMatchedBitmap(a.cache, a.uri, a.profile, a.converter, out);
       })},
      {"CreateGradientStops", &IID_IDataGradientStops, true,
       Op<IDataGradientStops>([](F* f, A&, auto out) { return f->CreateGradientStops(out); })},
      {"CreateGradientStop", &IID_IDataGradientStop, true,
       Op<IDataGradientStop>([](F* f, A&, auto out) { return f->CreateGradientStop(out); })},
  };
}

// Adds a set of valid arguments to the base fixture, so that a test can spoil one argument at a
// time and know which one caused the refusal.
class TreeFactory : public GraphicsTreeTest {
 protected:
  void SetUp() override {
    // Runs first because the lines below use the inherited factory. A failed ASSERT in SetUp makes
    // the test framework skip the test body, so tests need not check the arguments again.
    GraphicsTreeTest::SetUp();
    ASSERT_EQ(factory->CreateRoot(&args.root), S_OK);
    ASSERT_EQ(factory->CreatePointBuffer(PointPrecisionDouble, &args.geometry), S_OK);
    ASSERT_EQ(CreateColorMatchingFactory(&args.matching), S_OK);
    // The cache is built from the matching factory, which must therefore exist by now.
    ASSERT_EQ(CreateColorCache(args.matching, &args.cache), S_OK);
    ASSERT_EQ(CreateLockStream(16, &args.profile), S_OK);
    ASSERT_EQ(CreateBitmapConverter(&args.converter), S_OK);
    // The font operation gets a stream with a complete font file built in memory, so no file on
    // disk is needed.
    const auto file = KorvTest::BuildFont(KorvTest::CompleteTables());
    ASSERT_EQ(CreateLockStream(0, &args.font), S_OK);
    ULONG written = 0;
    ASSERT_EQ(args.font->Write(file.data(), static_cast<ULONG>(file.size()), &written), S_OK);
  }
  void TearDown() override {
    // Drops the arguments before the base teardown, the reverse of SetUp, so the fixture no longer
    // holds objects when the base cleans up.
    args = SFactoryArguments();
    GraphicsTreeTest::TearDown();
  }

  SFactoryArguments args;
};

// Runs the same checks on each row: a null out-pointer, two successful calls, the reference count,
// and QueryInterface with a known and a foreign identifier.
TEST_F(TreeFactory, EveryOperationHandsOutOneObjectWithOneReference) {
  const auto rows = FactoryRows();
  // Pins the size of the table. Adding or removing a row means changing this number too.
  ASSERT_EQ(rows.size(), 20u);
  for (const SFactoryRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken anew for each row, after the previous row's smart pointers have released their
    // objects.
    long before = LiveObjects();
    EXPECT_EQ(row.call(factory, args, nullptr), E_POINTER);
    EXPECT_EQ(LiveObjects(), before) << "a null out-pointer creates nothing";

    CComPtr<IUnknown> first;
    CComPtr<IUnknown> second;
    const HRESULT hr1 = row.call(factory, args, &first);
    // Made while the first object is still held. Had that one been released before, the second
    // could land at the same address and the comparison below would prove nothing.
    const HRESULT hr2 = row.call(factory, args, &second);
    if (!row.made) {
      EXPECT_EQ(hr1, E_NOTIMPL);
      EXPECT_EQ(hr2, E_NOTIMPL);
      EXPECT_EQ(first.p, nullptr);
      EXPECT_EQ(LiveObjects(), before);
      continue;
    }
    ASSERT_EQ(hr1, S_OK);
    ASSERT_EQ(hr2, S_OK);
    ASSERT_NE(first.p, nullptr);
    EXPECT_NE(first.p, second.p) << "two calls make two objects";
    // One reference each: an AddRef gives 2 and its Release 1.
    EXPECT_EQ(first->AddRef(), 2u);
    EXPECT_EQ(first->Release(), 1u);

    void* asked = nullptr;
    // A successful query adds a reference, which the Release below gives back.
    ASSERT_EQ(first->QueryInterface(*row.iid, &asked), S_OK);
    EXPECT_EQ(asked, static_cast<void*>(first.p)) << "the table's identifier names the object handed out";
    static_cast<IUnknown*>(asked)->Release();
    // A non-null marker: without it, a query that left the pointer untouched could not be told
    // from one that cleared it.
    asked = reinterpret_cast<void*>(1);
    EXPECT_EQ(first->QueryInterface(IID_IBitmap, &asked), E_NOINTERFACE);
    EXPECT_EQ(asked, nullptr) << "the out-pointer is cleared first";
  }
}

// Tries the four combinations of root and out-pointer. Missing either one gives E_POINTER and
// leaves the live count unchanged.
TEST_F(TreeFactory, NavigatorNeedsARootAndReportsIt) {
  struct SRow {
    bool root;
    bool out;
    HRESULT expected;
  } rows[] = {{false, true, E_POINTER}, {true, false, E_POINTER}, {false, false, E_POINTER}, {true, true, S_OK}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "root " << row.root << " out " << row.out);
    const long before = LiveObjects();
    // A raw pointer, so the test can see that a failed call left it null. The successful row must
    // release it by hand at the end of the loop.
    IGraphicsTreeNavigator* navigator = nullptr;
    EXPECT_EQ(factory->CreateNavigator(row.root ? args.root.p : nullptr, row.out ? &navigator : nullptr),
              row.expected);
    if (FAILED(row.expected)) {
      EXPECT_EQ(navigator, nullptr);
      EXPECT_EQ(LiveObjects(), before);
      continue;
    }
    CComPtr<IGraphic> root;
    ASSERT_EQ(navigator->GetRoot(&root), S_OK);
    // Both sides are compared as IGraphic, because GetRoot returns that type while the argument is
    // held as IGraphicRoot.
    EXPECT_EQ(root.p, static_cast<IGraphic*>(args.root.p));
    navigator->Release();
  }
}

// Several rows spoil two arguments at once, and the code returned tells which check came first.
// With an empty URI and a null profile the answer is E_INVALIDARG, not E_POINTER, so the URI is
// checked before the profile. Together the rows fix the order as cache, URI, profile, out-pointer.
TEST_F(TreeFactory, ColourMatchedObjectsCheckTheirArgumentsInOrder) {
  CComBSTR empty(u"");
  struct SRow {
    const char* name;
    bool cache;
    int uri;  // 0 null, 1 empty, 2 valid
    bool profile;
    bool out;
    HRESULT expected;
  } rows[] = {
      {"cache first, before an empty URI", false, 1, true, true, E_POINTER},
      {"null URI counts as empty", true, 0, true, true, E_INVALIDARG},
      {"empty URI", true, 1, true, true, E_INVALIDARG},
      {"URI before profile", true, 1, false, true, E_INVALIDARG},
      {"URI before out", true, 0, true, false, E_INVALIDARG},
      {"profile", true, 2, false, true, E_POINTER},
      {"out", true, 2, true, false, E_POINTER},
      {"all given", true, 2, true, true, S_OK},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    IColorCache* cache = row.cache ? args.cache.p : nullptr;
    // Both URI branches are cast to BSTR so that the conditional has one type. They only borrow
    // the strings, which stay owned by the CComBSTR objects.
    BSTR uri = row.uri == 0 ? nullptr : row.uri == 1 ? static_cast<BSTR>(empty) : static_cast<BSTR>(args.uri);
    ILockStream* profile = row.profile ? args.profile.p : nullptr;
    const long before = LiveObjects();
    IColorMatchedColor* color = nullptr;
    IColorMatchedBitmap* bitmap = nullptr;
    // The colour and the bitmap operation run with the same row, so their checks must stay in
    // step.
    EXPECT_EQ(factory->CreateColorMatchedColor(cache, uri, profile, args.converter, row.out ? &color : nullptr),
              row.expected);
    EXPECT_EQ(factory->CreateColorMatchedBitmap(cache, uri, profile, args.converter, row.out ? &bitmap : nullptr),
              row.expected);
    if (SUCCEEDED(row.expected)) {
      ASSERT_NE(color, nullptr);
      ASSERT_NE(bitmap, nullptr);
      color->Release();
      bitmap->Release();
    }
    // After a success these variables still hold the addresses of released objects, so that row
    // compares null with null. Only the refused rows look at the value left in the pointer.
    EXPECT_EQ(SUCCEEDED(row.expected) ? nullptr : color, nullptr);
    EXPECT_EQ(SUCCEEDED(row.expected) ? nullptr : bitmap, nullptr);
    // Holds for both outcomes: a refused call made nothing, and a successful one has had its two
    // objects released above.
    EXPECT_EQ(LiveObjects(), before);
  }
  // The converter is required as well.
  IColorMatchedColor* color = nullptr;
  IColorMatchedBitmap* bitmap = nullptr;
  EXPECT_EQ(factory->CreateColorMatchedColor(args.cache, args.uri, args.profile, nullptr, &color), E_POINTER);
  EXPECT_EQ(factory->CreateColorMatchedBitmap(args.cache, args.uri, args.profile, nullptr, &bitmap), E_POINTER);
  EXPECT_EQ(color, nullptr);
  EXPECT_EQ(bitmap, nullptr);
}

TEST_F(TreeFactory, RefusedArgumentsMakeNothing) {
  const long before = LiveObjects();
  IPointBuffer* buffer = nullptr;
  // None of these is one of the two precisions that the other tests pass with success. The cast is
  // needed to get such a number past the enum type.
  for (int precision : {2, -1, 3}) {
    EXPECT_EQ(factory->CreatePointBuffer(static_cast<EPointPrecision>(precision), &buffer), E_INVALIDARG);
    EXPECT_EQ(buffer, nullptr);
  }
  IDataPath* path = nullptr;
  EXPECT_EQ(factory->CreateDataPath(nullptr, &path), E_POINTER);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(LiveObjects(), before);
}

// Exercises the overload on the concrete class that takes the geometry by move. Ownership must
// pass over on success and stay with the caller on failure.
TEST_F(TreeFactory, TheOwnFactoryHandsAGivenGeometryToTheNewDataPath) {
  // Own turns the interface pointer back into the class behind it, and null gives null.
  EXPECT_EQ(CGraphicsTreeFactory::Own(nullptr), nullptr);
  CGraphicsTreeFactory* own = CGraphicsTreeFactory::Own(factory.p);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(static_cast<IGraphicsTreeFactory*>(own), factory.p);
  const struct {
    const char* name;
    bool geometry;
    bool out;
    HRESULT expected;
  } rows[] = {
      {"no geometry", false, true, E_POINTER},
      {"no out", true, false, E_POINTER},
      {"both", true, true, S_OK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const long before = LiveObjects();
    CComPtr<IPointBuffer> geometry;
    if (row.geometry) {
      ASSERT_EQ(factory->CreatePointBuffer(PointPrecisionFloat, &geometry), S_OK);
    }
    // Remembers the address for the comparisons below, since the smart pointer is empty once the
    // move has succeeded. It holds no reference.
    IPointBuffer* const given = geometry.p;
    IDataPath* path = nullptr;
    // std::move only permits the callee to take the reference. Whether the pointer is emptied
    // depends on the callee, which is why the refused rows can still find it unchanged.
    EXPECT_EQ(own->CreateDataPath(std::move(geometry), row.out ? &path : nullptr), row.expected);
    if (FAILED(row.expected)) {
      // Nothing is made, and the caller keeps its reference.
      EXPECT_EQ(path, nullptr);
      EXPECT_EQ(geometry.p, given);
      // The buffer was made after the count was taken, so it has to go before the counts are
      // compared.
      geometry.Release();
      EXPECT_EQ(LiveObjects(), before);
      continue;
    }
    ASSERT_NE(path, nullptr);
    // The data path holds the caller's reference, not one of its own.
    EXPECT_EQ(geometry.p, nullptr);
    CComPtr<IPointBuffer> held;
    ASSERT_EQ(path->GetGeometry(&held), S_OK);
    EXPECT_EQ(held.p, given);
    // Three are the data path's reference, the one in held, and this AddRef. An extra reference
    // taken by the data path would make it 4.
    EXPECT_EQ(held->AddRef(), 3u);
    held->Release();
    // A new data path starts with fill rule 2.
    EXPECT_EQ(path->GetFillRule(), 2u);
    // Must come before the count check, or the buffer would outlive the data path and the total
    // would stay above the starting value.
    held.Release();
    path->Release();
    EXPECT_EQ(LiveObjects(), before);
  }
}

// Lets go of the factory while three of its objects remain, uses them, then releases them one
// after another and watches when the factory goes.
TEST_F(TreeFactory, ObjectsKeepTheirFactoryAlive) {
  CComPtr<IGraphicCanvas> canvas;
  CComPtr<IDataBrushSolid> brush;
  CComPtr<IDataGradientStop> stop;
  ASSERT_EQ(factory->CreateCanvas(&canvas), S_OK);
  ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  ASSERT_EQ(factory->CreateGradientStop(&stop), S_OK);
  // The fixture's root and point buffer also come from this factory. Dropping them first leaves
  // only the three objects above to account for its survival.
  args = SFactoryArguments();
  factory.Release();
  EXPECT_EQ(CLiveCountT<CGraphicsTreeFactory>::Live(), 1) << "the objects hold the factory";

  // They still work, the stop even makes a brush through the released factory.
  EXPECT_EQ(canvas->SetOpacity(0.5), S_OK);
  EXPECT_TRUE(canvas->IsTranslucent());
  CComPtr<CFakeColor> color = MakeColor();
  ASSERT_EQ(stop->SetColor(color), S_OK);
  CComPtr<IDataBrush> made;
  // The stop was given only a colour, so the brush it returns has to be created at this point.
  ASSERT_EQ(stop->GetFill(&made), S_OK);
  ASSERT_NE(made.p, nullptr);
  CComPtr<IDataBrush> clone;
  ASSERT_EQ(brush->SetColor(color), S_OK);
  // The clone is a further object from the same factory and is kept for last.
  ASSERT_EQ(brush->Clone(&clone), S_OK);

  canvas.Release();
  brush.Release();
  stop.Release();
  made.Release();
  // The original objects and the brush from the stop are gone, so the clone alone keeps the
  // factory alive here.
  EXPECT_EQ(CLiveCountT<CGraphicsTreeFactory>::Live(), 1);
  clone.Release();
  EXPECT_EQ(CLiveCountT<CGraphicsTreeFactory>::Live(), 0) << "it dies with the last of them";
}

// Also covers the null out-pointer, both for QueryInterface and for the free function that creates
// the factory.
TEST_F(TreeFactory, QueryInterfaceAnswersUnknownAndItsOwnIdentifierOnly) {
  void* out = nullptr;
  EXPECT_EQ(factory->QueryInterface(IID_IGraphicsTreeFactory, nullptr), E_POINTER);
  ASSERT_EQ(factory->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(factory.p));
  // Gives back the reference added by the query above. It goes through the factory pointer, which
  // the line before showed to be the same object.
  factory->Release();
  // A non-null marker, so that the refused query can be seen to clear the pointer.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->QueryInterface(IID_IGraphic, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CreateGraphicsTreeFactory(nullptr), E_POINTER);
}

}  // namespace
}  // namespace Korv::Testing
