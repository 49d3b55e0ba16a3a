// The page handler core: element dispatch and counters, failures at the ends
// of property elements, contexts, interning of clips, the close list, part
// names and the nesting bound.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IGraphicCanvas.h"
#include "PageTestSupport.h"
#include "ParserTestSupport.h"

using namespace Korv;
using namespace PageTest;

namespace {

// What an end tag answers when the data path, brush or node it looks for was not made;
// GetLastError-style codes need the wrapping to compare equal to an HRESULT.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// Joins count copies of text; a count of zero gives an empty string.
std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The first child of the page root.
CComPtr<IGraphic> FirstChild(const SHandler& h) {
  // The steps use EXPECT because ASSERT returns void and cannot stand in a function that returns a
  // value. A failed step is therefore recorded and the next one still runs.
  CComPtr<IGraphicsTreeNavigator> navigator;
  EXPECT_EQ(h.handler->GetNavigator(&navigator), S_OK);
  CComPtr<IGraphic> root;
  EXPECT_EQ(navigator->GetRoot(&root), S_OK);
  CComPtr<IGraphicIterator> children;
  EXPECT_EQ(navigator->GetChildren(root, &children, EGraphicType::All), S_OK);
  CComPtr<IGraphic> child;
  ULONG fetched = 0;
  // Asks for one graphic and accepts only S_OK, so a caller must pass a page with at least one
  // visual on it.
  EXPECT_EQ(children->Next(1, &child, &fetched), S_OK);
  return child;
}

// Reduces a path to its segment types in order, leaving the coordinates out. A path whose geometry
// cannot be had gives an empty list, which matches none of the lists the tests below expect, so
// the failure shows up as a mismatch.
std::vector<int> TypesOf(IDataPath* path) {
  std::vector<int> types;
  CComPtr<IPointBuffer> buffer;
  if (FAILED(path->GetGeometry(&buffer))) return types;
  for (const auto& s : ParserTest::Segments(buffer)) types.push_back(s.type);
  return types;
}

}  // namespace

// Puts each element alone inside a page and checks both the result of the parse and the counter.
// The counter must stand at 1 even in the rows that fail: ArcSegment is refused for its attributes
// with E_INVALIDARG, yet its start has been counted by then.
TEST(PageHandler, EachElementRaisesItsCounterAndEndsAsItsContextAllows) {
  struct SRow {
    const char* element;
    EParseCounter counter;
    HRESULT hr;
  };
  // Alone on a page: the start counts; the ends that need a data path, brush
  // or node that nothing made fail with ERROR_NOT_FOUND, elements missing
  // required attributes with E_INVALIDARG.
  const SRow rows[] = {
      {"ArcSegment", CounterArcSegment, E_INVALIDARG},
      {"Canvas", CounterCanvas, S_OK},
      {"Canvas.Clip", CounterCanvasClip, kNotFound},
      {"Canvas.OpacityMask", CounterCanvasOpacityMask, kNotFound},
      {"Canvas.RenderTransform", CounterCanvasRenderTransform, kNotFound},
      {"Canvas.Resources", CounterCanvasResources, S_OK},
      {"FixedPage.Resources", CounterFixedPageResources, S_OK},
      {"Glyphs", CounterGlyphs, E_INVALIDARG},  // none of its four required attributes
      {"Glyphs.Clip", CounterGlyphsClip, kNotFound},
      {"Glyphs.Fill", CounterGlyphsFill, kNotFound},
      {"Glyphs.OpacityMask", CounterGlyphsOpacityMask, kNotFound},
      {"Glyphs.RenderTransform", CounterGlyphsRenderTransform, kNotFound},
      {"GradientStop", CounterGradientStop, E_INVALIDARG},
      {"ImageBrush", CounterImageBrush, E_INVALIDARG},
      {"ImageBrush.Transform", CounterImageBrushTransform, kNotFound},
      {"LinearGradientBrush", CounterLinearGradientBrush, E_INVALIDARG},
      {"LinearGradientBrush.GradientStops", CounterLinearGradientBrushGradientStops, kNotFound},
      {"LinearGradientBrush.Transform", CounterLinearGradientBrushTransform, kNotFound},
      {"MatrixTransform", CounterMatrixTransform, E_INVALIDARG},
      {"Path", CounterPath, S_OK},
      {"Path.Clip", CounterPathClip, kNotFound},
      {"Path.Data", CounterPathData, kNotFound},
      {"Path.Fill", CounterPathFill, kNotFound},
      {"Path.OpacityMask", CounterPathOpacityMask, kNotFound},
      {"Path.RenderTransform", CounterPathRenderTransform, kNotFound},
      {"Path.Stroke", CounterPathStroke, kNotFound},
      {"PathFigure", CounterPathFigure, E_INVALIDARG},
      {"PathGeometry", CounterPathGeometry, S_OK},
      {"PathGeometry.Transform", CounterPathGeometryTransform, kNotFound},
      {"PolyBezierSegment", CounterPolyBezierSegment, E_INVALIDARG},
      {"PolyLineSegment", CounterPolyLineSegment, E_INVALIDARG},
      {"PolyQuadraticBezierSegment", CounterPolyQuadraticBezierSegment, E_INVALIDARG},
      {"RadialGradientBrush", CounterRadialGradientBrush, E_INVALIDARG},
      {"RadialGradientBrush.GradientStops", CounterRadialGradientBrushGradientStops, kNotFound},
      {"RadialGradientBrush.Transform", CounterRadialGradientBrushTransform, kNotFound},
      {"ResourceDictionary", CounterResourceDictionary, S_OK},
      // A second FixedPage (with its size) brings the first's context back.
      {"FixedPage Width=\"1\" Height=\"1\"", CounterFixedPage, kNotFound},
      {"SolidColorBrush", CounterSolidColorBrush, E_INVALIDARG},
      {"VisualBrush", CounterVisualBrush, E_INVALIDARG},
      {"VisualBrush.Transform", CounterVisualBrushTransform, kNotFound},
      {"VisualBrush.Visual", CounterVisualBrushVisual, kNotFound},
      {"mc:AlternateContent", CounterAlternateContent, S_OK},
      {"mc:Choice", CounterChoice, S_OK},
      {"mc:Fallback", CounterFallback, S_OK},
      {"Unknown", CounterUnknownElement, S_OK},
  };
  // Each row gets its own document and handler, so the counts belong to that one element.
  for (const SRow& row : rows) {
    SDocument document;
    // The row's text goes between the angle brackets as it is, which lets the FixedPage row carry
    // attributes. The self-closing form makes the parser report a start and an end, so a row
    // exercises both.
    SHandler h(document, Page(std::string("<") + row.element + "/>"));
    EXPECT_EQ(h.hr, row.hr) << row.element;
    // The page wrapper brings a FixedPage of its own, so the row that adds a second one expects 2
    // where the others expect 1.
    const std::int32_t pages = row.counter == CounterFixedPage ? 2 : 1;
    EXPECT_EQ(h.Count(row.counter), row.counter == CounterFixedPage ? pages : 1) << row.element;
    // In the other rows the wrapper's FixedPage must be the only one counted.
    if (row.counter != CounterFixedPage) {
      EXPECT_EQ(h.Count(CounterFixedPage), 1) << row.element;
    }
  }
}

// The markup declares no namespace, so the parse already ends at FixedPage.
TEST(PageHandler, RefusesElementsWithoutANamespace) {
  SDocument document;
  SHandler h(document, "<FixedPage Width=\"1\" Height=\"1\"><Canvas/></FixedPage>");
  EXPECT_EQ(h.hr, E_INVALIDARG);
  // This refusal comes before counting, unlike one over attributes, which leaves the count raised.
  EXPECT_EQ(h.Count(CounterFixedPage), 0);
  // The null check comes first: a null argument answers E_POINTER even though there is no tree
  // yet, and a good one answers E_PENDING.
  EXPECT_EQ(h->GetNavigator(nullptr), E_POINTER);
  CComPtr<IGraphicsTreeNavigator> navigator;
  EXPECT_EQ(h->GetNavigator(&navigator), E_PENDING);
}

// Uses a page part that is a bare dictionary, which parses well but makes no page tree.
TEST(PageHandler, AnswersItsInterfacesAndPendingNavigator) {
  SDocument document;
  SHandler h(document, Dictionary(""));
  EXPECT_EQ(h.hr, S_OK);
  CComPtr<IGraphicsTreeNavigator> navigator;
  EXPECT_EQ(h->GetNavigator(&navigator), E_PENDING);  // no FixedPage
  void* object = nullptr;
  // Each successful query hands out a reference, which is given back at once; otherwise the
  // handler would outlive the test.
  for (const IID* iid : {&IID_IUnknown, &IID_ISAXContentHandler, &IID_IXPSSaxParser}) {
    ASSERT_EQ(h->QueryInterface(*iid, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
  }
  EXPECT_EQ(h->QueryInterface(IID_ISaxHandler, &object), E_NOINTERFACE);
  // Statistics accept a null pointer, while the three getters for the page's boxes below refuse
  // one.
  EXPECT_EQ(h->GetStatistics(nullptr), S_OK);
  EXPECT_EQ(h->Reserved(), S_OK);
  EXPECT_EQ(h->GetPageSize(nullptr), E_POINTER);
  EXPECT_EQ(h->GetContentBox(nullptr), E_POINTER);
  EXPECT_EQ(h->GetBleedBox(nullptr), E_POINTER);
}

// Shape writes the tree as nested letters: R[C[CC]C] is a root with two canvases, the first of
// which holds two more.
TEST(PageHandler, CanvasesNestAndAThreeLetterPrefixIsRecognised) {
  SDocument document;
  SHandler plain(document, Page("<Canvas><Canvas/><Canvas/></Canvas><Canvas/>"));
  EXPECT_EQ(plain.hr, S_OK);
  EXPECT_EQ(Shape(plain), "R[C[CC]C]");

  // The same elements under a prefix. Canvas.Resources raises its own counter but adds no node, so
  // the shape shows only the two canvases, and no name may fall through to the unknown ones.
  const std::string prefixed = std::string("<xps:FixedPage xmlns:xps=\"") + kXps +
                               "\" Width=\"1\" Height=\"1\"><xps:Canvas><xps:Canvas/></xps:Canvas>"
                               "<xps:Canvas.Resources/></xps:FixedPage>";
  SHandler h(document, prefixed);
  EXPECT_EQ(h.hr, S_OK);
  EXPECT_EQ(Shape(h), "R[C[C]]");
  EXPECT_EQ(h.Count(CounterCanvas), 2);
  EXPECT_EQ(h.Count(CounterCanvasResources), 1);
  EXPECT_EQ(h.Count(CounterUnknownElement), 0);
}

TEST(PageHandler, LikeNamedStartsAndEndsFindTheirElementsAndCounts) {
  // Starts and ends of elements named like the start before them, with and
  // without prefixes declared between them, and names too long to be kept.
  const std::string xps = kXps;
  // Sixty units long; the row that uses it writes it twice and expects two unknown elements and no
  // extra node.
  const std::string longName(60, 'Q');
  struct SRow {
    std::string body;
    const char* shape;
    std::int32_t canvases;
    std::int32_t unknown;
  };
  // In the third row the outer p:Canvas holds one that declares the prefix again and one that does
  // not, and an unprefixed Canvas follows it: four canvases, R[C[CC]C]. The last row writes four
  // elements without a node of their own but expects an unknown count of 2, so the counter is not
  // simply the number of such elements.
  const SRow rows[] = {
      {"<Canvas><Canvas><Canvas/></Canvas><Canvas/></Canvas>", "R[C[C[C]C]]", 4, 0},
      {"<Canvas><p:Canvas xmlns:p=\"" + xps + "\"><p:Canvas/></p:Canvas><Canvas/></Canvas>", "R[C[C[C]C]]", 4, 0},
      {"<p:Canvas xmlns:p=\"" + xps + "\"><p:Canvas xmlns:p=\"" + xps + "\"/><p:Canvas/></p:Canvas><Canvas/>",
       "R[C[CC]C]", 4, 0},
      {"<Canvas><Path Data=\"M 0,0 H 1 V 1 Z\"/><Path><Path.Data><PathGeometry/></Path.Data></Path></Canvas>",
       "R[C[PP]]", 1, 0},
      {"<Canvas><" + longName + "/><" + longName + "></" + longName + "><Canvas/></Canvas>", "R[C[C]]", 2, 2},
      {"<Canvas><Canvas.Resources><ResourceDictionary/></Canvas.Resources><Canvas/></Canvas><Canvas/>", "R[C[C]C]", 3,
       0},
      // Runs of like unknown elements count each one the lookup counts.
      {"<Canvas><Zed/><Zed/><Zed><Zed/></Zed></Canvas>", "R[C]", 1, 4},
      {"<Canvas><Pax/><Pax/></Canvas><Pz/><Pz/>", "R[C]", 1, 2},
  };
  // One document serves all rows; the counts start afresh because each row makes a new handler.
  SDocument document;
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.body);
    SHandler h(document, Page(row.body));
    EXPECT_EQ(h.hr, S_OK) << h.description;
    EXPECT_EQ(Shape(h), row.shape);
    EXPECT_EQ(h.Count(CounterCanvas), row.canvases);
    EXPECT_EQ(h.Count(CounterUnknownElement), row.unknown);
  }
}

TEST(PageHandler, AStartNamedLikeTheLastInAllButOneUnitIsLookedUpAfresh) {
  // A start whose name has the last start's length and all but one of its
  // units, the one that differs at every place of the local name (in the
  // first or last eight bytes, where they overlap, or between), is another
  // element, and the name after it is the first one's element again.
  const std::string xps = kXps;
  // The lengths choose which units the eight-byte ends cover. Canvas is 6 units or 12 bytes, so
  // the ends overlap at its third and fourth units. In abc:Canvas, 10 units long, the first two
  // letters of the local name lie between the ends. The longest name has 47 units.
  const std::string names[] = {"Canvas", "abc:Canvas", "abcdefgh:Canvas", std::string(40, 'a') + ":Canvas"};
  SDocument document;
  for (const std::string& name : names) {
    const std::size_t colon = name.find(':');
    // Only the local name is altered. A changed prefix would be undeclared, and the page would
    // fail for that reason instead.
    const std::size_t localStart = colon == std::string::npos ? 0 : colon + 1;
    const std::string declaration =
        colon == std::string::npos ? "" : " xmlns:" + name.substr(0, colon) + "=\"" + xps + "\"";
    for (std::size_t k = localStart; k < name.size(); ++k) {
      std::string other = name;
      // Swaps one unit and keeps the length; the second choice guarantees a difference even where
      // the unit is already Z.
      other[k] = other[k] == 'Z' ? 'Y' : 'Z';
      // For Canvas and k = 0 this gives a Canvas holding Zanvas and then Canvas. The outer element
      // carries the declaration, so the names inside can use the prefix.
      const std::string body = "<" + name + declaration + "><" + other + "/><" + name + "/></" + name + ">";
      SCOPED_TRACE(body);
      SHandler h(document, Page(body));
      EXPECT_EQ(h.hr, S_OK) << h.description;
      // The altered element adds no node. Taken for a canvas, it would give R[C[CC]] and a count
      // of 3.
      EXPECT_EQ(Shape(h), "R[C[C]]");
      EXPECT_EQ(h.Count(CounterCanvas), 2);
    }
  }
}

// Parses the same markup twice over one document and expects both canvases to hold the very same
// clip object. Sharing has to go through the document, as each page has a handler of its own.
TEST(PageHandler, CanvasClipIsInternedAcrossPages) {
  SDocument document;
  const std::string page = Page(
      "<Canvas><Canvas.Clip><PathGeometry Figures=\"M 0,0 L 10,0 10,10 Z\" FillRule=\"NonZero\"/>"
      "</Canvas.Clip></Canvas>");
  SHandler first(document, page);
  SHandler second(document, page);
  ASSERT_EQ(first.hr, S_OK);
  ASSERT_EQ(second.hr, S_OK);
  CComPtr<IDataPath> clipA;
  CComPtr<IDataPath> clipB;
  ASSERT_EQ(FirstChild(first)->GetClip(&clipA), S_OK);
  ASSERT_EQ(FirstChild(second)->GetClip(&clipB), S_OK);
  // Compares addresses, not contents: two equal but separate paths would fail here.
  EXPECT_EQ(clipA.p, clipB.p);
  EXPECT_EQ(clipA->GetFillRule(), 1u);
  // The single L command is followed by two points and so makes two line segments.
  EXPECT_EQ(TypesOf(clipA), (std::vector<int>{SegmentMove, SegmentLine, SegmentLine, SegmentClose}));
  // A different clip is another object.
  SHandler third(document, Page("<Canvas><Canvas.Clip><PathGeometry Figures=\"M 0,0 L 10,0 10,11 Z\"/>"
                                "</Canvas.Clip></Canvas>"));
  // This clip differs in its last point, 10,11 against 10,10, and also leaves out the fill rule.
  CComPtr<IDataPath> clipC;
  ASSERT_EQ(FirstChild(third)->GetClip(&clipC), S_OK);
  EXPECT_NE(clipC.p, clipA.p);
}

TEST(PageHandler, RenderTransformTakesTheLastMatrix) {
  SDocument document;
  // The empty property element succeeds here because a Canvas encloses it; directly on the page,
  // with no node to take the transform, it fails with ERROR_NOT_FOUND.
  SHandler h(document, Page("<Canvas><Canvas.RenderTransform/></Canvas>"));
  ASSERT_EQ(h.hr, S_OK);
  // No MatrixTransform was read: the identity, which the canvas does not store.
  EXPECT_TRUE(FirstChild(h)->GetTransform().IsIdentity());
  EXPECT_EQ(h.Count(CounterCanvasRenderTransform), 1);
}

// Reads three keyed geometries back from the dictionary and compares their segment types.
TEST(PageHandler, AClosedFigureGetsExactlyOneClose) {
  SDocument document;
  SHandler h(document, Dictionary("<PathGeometry x:Key=\"one\"><PathFigure StartPoint=\"0,0\" IsClosed=\"true\">"
                                  "<PolyLineSegment Points=\"1,1 2,2\"/></PathFigure></PathGeometry>"
                                  "<PathGeometry x:Key=\"nested\"><PathFigure StartPoint=\"0,0\" IsClosed=\"true\">"
                                  "<PathFigure StartPoint=\"5,5\" IsClosed=\"true\"/></PathFigure></PathGeometry>"
                                  "<PathGeometry x:Key=\"open\"><PathFigure StartPoint=\"0,0\" IsClosed=\"false\">"
                                  "<PolyLineSegment Points=\"1,1\"/></PathFigure></PathGeometry>"));
  ASSERT_EQ(h.hr, S_OK);
  EXPECT_EQ(TypesOf(h->GetStaticGeometry(ParserTest::View(u"one"))),
            (std::vector<int>{SegmentMove, SegmentLine, SegmentLine, SegmentClose}));
  // Both figures ask to be closed and they share one geometry, yet a single close follows the two
  // moves.
  EXPECT_EQ(TypesOf(h->GetStaticGeometry(ParserTest::View(u"nested"))),
            (std::vector<int>{SegmentMove, SegmentMove, SegmentClose}));
  EXPECT_EQ(TypesOf(h->GetStaticGeometry(ParserTest::View(u"open"))), (std::vector<int>{SegmentMove, SegmentLine}));
}

TEST(PageHandler, TheCloseListHoldsItsPaths) {
  // The outer geometry is replaced while its closed figure is open: the list
  // keeps it alive, so no later path can be taken for it.
  SDocument document;
  // Geometry b starts inside the closed figure of a. The twenty small geometries after it give the
  // allocator many chances to reuse an address, and their figures do not ask to be closed. They
  // share the key c, which the parse accepts.
  SHandler h(document, Dictionary("<PathGeometry x:Key=\"a\"><PathFigure StartPoint=\"0,0\" IsClosed=\"true\">"
                                  "<PathGeometry x:Key=\"b\"/></PathFigure></PathGeometry>" +
                                  Repeat("<PathGeometry x:Key=\"c\"><PathFigure StartPoint=\"1,1\"/></PathGeometry>",
                                         20)));
  ASSERT_EQ(h.hr, S_OK);
  // A close after the move would mean that a later path had been mistaken for the replaced one.
  EXPECT_EQ(TypesOf(h->GetStaticGeometry(ParserTest::View(u"c"))), (std::vector<int>{SegmentMove}));
}

TEST(PageHandler, MakesAbsolutePartNames) {
  SDocument document;
  SHandler h(document, Dictionary(""), u"/Documents/1/Pages/");
  struct SRow {
    std::u16string name;
    std::u16string expected;  // empty: fails with hr
    HRESULT hr = S_OK;
  };
  // The base has three folders, so the four upward steps of the last row climb past the root and
  // fail. A leading backslash does not make a name absolute: the base is put in front, the
  // backslashes turn into slashes, and the double slash stays.
  const SRow rows[] = {
      {u"a.png", u"/Documents/1/Pages/a.png"},
      {u"../Resources/a.png", u"/Documents/1/Resources/a.png"},
      {u"./a/../b.png", u"/Documents/1/Pages/b.png"},
      {u"/Resources/x.ttf", u"/Resources/x.ttf"},
      {u"\\Resources\\x.ttf", u"/Documents/1/Pages//Resources/x.ttf"},
      {u"../../../../x.png", u"", E_UNEXPECTED},
  };
  for (const SRow& row : rows) {
    // The call rewrites its argument in place, so it gets a copy of the row's name.
    std::u16string name = row.name;
    const ParserTest::SOutcome outcome = ParserTest::Catch([&] { h->MakeAbsolutePartUri(name); });
    EXPECT_EQ(outcome.hr, row.hr) << ParserTest::Narrow(row.name);
    if (row.hr == S_OK) {
      EXPECT_EQ(name, row.expected) << ParserTest::Narrow(row.name);
    }
  }
  // The BSTR form puts its result back through the pointer, so what is freed below is the string
  // the call left there.
  BSTR text = SysAllocString(u"c.icc");
  EXPECT_EQ(ParserTest::Catch([&] { h->MakeAbsolutePartUriBstr(&text); }).hr, S_OK);
  EXPECT_EQ(std::u16string(text), u"/Documents/1/Pages/c.icc");
  SysFreeString(text);
  EXPECT_EQ(ParserTest::Catch([&] { h->MakeAbsolutePartUriBstr(nullptr); }).hr, E_POINTER);

  // Without a base a relative name cannot be resolved and is refused, while an absolute one needs
  // no base and passes.
  SHandler noBase(document, Dictionary(""), nullptr);
  std::u16string relative = u"a.png";
  EXPECT_EQ(ParserTest::Catch([&] { noBase->MakeAbsolutePartUri(relative); }).hr, E_INVALIDARG);
  std::u16string absolute = u"/a.png";
  EXPECT_EQ(ParserTest::Catch([&] { noBase->MakeAbsolutePartUri(absolute); }).hr, S_OK);
}

TEST(PageHandler, NestingIsBoundedAt1024) {
  SDocument document;
  // FixedPage is depth 1; 1023 canvases inside reach depth 1024.
  const std::string deepest = Page(Repeat("<Canvas>", 1023) + Repeat("</Canvas>", 1023));
  SHandler ok(document, deepest);
  EXPECT_EQ(ok.hr, S_OK);
  EXPECT_EQ(ok.Count(CounterCanvas), 1023);
  // With FixedPage at depth 1, the last of these 1024 canvases would stand at depth 1025.
  const std::string tooDeep = Page(Repeat("<Canvas>", 1024) + Repeat("</Canvas>", 1024));
  SHandler refused(document, tooDeep);
  EXPECT_EQ(refused.hr, E_INVALIDARG);
  // The canvas that goes too deep is refused before it is counted.
  EXPECT_EQ(refused.Count(CounterCanvas), 1023);
}

// Drives the context stack directly, after a parse that has left one context on it.
TEST(PageHandler, ContextStackRefusesAnEmptyPop) {
  SDocument document;
  SHandler h(document, Dictionary(""));
  ASSERT_EQ(h.hr, S_OK);
  EXPECT_EQ(h->ContextDepth(), 1u);
  // The pop answers with what is current afterwards, not with what it removed: here nothing is
  // left, and at the end of the test removing the fill context gives the dictionary's. A further
  // pop on the empty stack throws.
  EXPECT_EQ(h->PopContext(), ContextNone);
  EXPECT_EQ(ParserTest::Catch([&] { h->PopContext(); }).hr, E_UNEXPECTED);
  // Pushing keeps the aliasing flag of a dictionary context.
  h->PushContext(ContextResourceDictionary);
  // The fill context takes the flag over from the dictionary context beneath it.
  h->PushContext(ContextFill);
  EXPECT_EQ(h->Context().aliased, TRUE);
  EXPECT_EQ(h->PopContext(), ContextResourceDictionary);
}
