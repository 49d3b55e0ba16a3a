// The page elements FixedPage, Canvas, Path and Glyphs: fixture pages under
// tests/data/xpsparser/pages parsed by the page parser over the in-memory
// provider and compared, byte for byte, with their hand-written dumps; and the
// markup these elements refuse.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fonts/TestFontBuilder.h"
#include "CTreeDump.h"
#include "CUnknownImplT.h"
#include "PageTestSupport.h"
#include "ParserTestSupport.h"
#include "com/Unicode.h"

using namespace Korv;
using namespace PageTest;

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

std::filesystem::path PagesDir() { return std::filesystem::path(KORV_SOURCE_DIR) / "tests/data/xpsparser/pages"; }

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// UTF-8 markup as UTF-16LE bytes behind a byte-order mark.
std::string AsUtf16(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  std::string bytes = "\xFF\xFE";
  for (const char16_t c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// A document whose provider holds a complete face and a two-face collection
// beside the pages.
struct SElementDocument : SDocument {
  SElementDocument() {
    provider->AddPart(u"/Documents/1/Resources/Face.ttf", KorvTest::BuildFont(KorvTest::CompleteTables()),
                      ResourceKind_Font);
    provider->AddPart(u"/Documents/1/Resources/Pair.ttc",
                      KorvTest::BuildCollection({KorvTest::CompleteTables(), KorvTest::CompleteTables()}),
                      ResourceKind_Font);
  }
};

struct SFixture {
  const char* tree;                // <tree>.tree holds the expected dump
  std::vector<const char*> pages;  // parsed in order by one parser, dumped with one label table
  int opens;                       // parts the provider opens for all of them
  bool utf16 = false;              // the pages go to the parser as UTF-16
};

void CheckFixture(const SFixture& fixture) {
  SElementDocument document;
  CTreeDump dump;
  std::string actual;
  for (const char* name : fixture.pages) {
    std::string markup = ReadText(PagesDir() / (std::string(name) + ".fpage"));
    if (fixture.utf16) markup = AsUtf16(markup);
    CComPtr<IPageGraphics> page;
    ASSERT_EQ(document.ParsePage(markup, &page), S_OK) << name;
    ASSERT_TRUE(page) << name;
    actual += dump.Dump(page);
  }
  EXPECT_EQ(actual, ReadText(PagesDir() / (std::string(fixture.tree) + ".tree"))) << fixture.tree;
  EXPECT_EQ(document.provider->openCount, fixture.opens) << fixture.tree;
}

}  // namespace

TEST(PageElements, FixturePagesDumpAsWritten) {
  const SFixture fixtures[] = {
      {"page-size", {"page-size"}, 0},
      {"boxes", {"content-box", "bleed-box"}, 0},
      {"canvases", {"canvases"}, 0},
      {"canvas-transforms", {"canvas-transforms"}, 0},
      {"stroke-element", {"stroke-element"}, 0},
      {"resources", {"resources"}, 1},
      {"paths", {"paths"}, 0},
      {"glyphs", {"glyphs"}, 2},
      {"two-pages", {"two-pages-1", "two-pages-2"}, 0},
      {"utf16", {"utf16"}, 1, true},
  };
  for (const SFixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.tree);
    CheckFixture(fixture);
  }
}

namespace {

const char* const kFont = "../Resources/Face.ttf";

std::string Glyphs(const std::string& attributes) {
  return std::string("<Glyphs ") + attributes + "/>";
}

std::string FourGlyphAttributes() {
  return std::string("FontUri=\"") + kFont + "\" FontRenderingEmSize=\"10\" OriginX=\"0\" OriginY=\"0\"";
}

}  // namespace

// Markup that ends the page parse, and what the parse answers. Each page is
// parsed by a fresh document; the leak check of the test build shows that no
// refusal leaks what it made.
TEST(PageElements, RefusedMarkup) {
  struct SRow {
    const char* what;
    std::string markup;
    HRESULT hr;
    std::string description;  // what the parse leaves in the thread's error object
  };
  const std::string xps = std::string(" xmlns=\"") + kXps + "\" xmlns:x=\"" + kKey + "\"";
  const std::string glyphs = FourGlyphAttributes();
  const std::string resources = "<FixedPage.Resources><ResourceDictionary>"
                                "<PathGeometry x:Key=\"G\" Figures=\"M 0,0 L 1,1\"/>"
                                "</ResourceDictionary></FixedPage.Resources>";
  const SRow rows[] = {
      // FixedPage takes exactly two size attributes, matched as written.
      {"no size", "<FixedPage" + xps + "/>", E_INVALIDARG, "element FixedPage"},
      {"Width alone", "<FixedPage" + xps + " Width=\"10\"/>", E_INVALIDARG, "element FixedPage"},
      {"Height alone", "<FixedPage" + xps + " Height=\"10\" ContentBox=\"0,0,1,1\"/>", E_INVALIDARG,
       "element FixedPage"},
      {"prefixed size", "<xps:FixedPage xmlns:xps=\"" + std::string(kXps) + "\" xps:Width=\"10\" xps:Height=\"10\"/>",
       E_INVALIDARG, "element xps:FixedPage"},
      {"Width 1e400", "<FixedPage" + xps + " Width=\"1e400\" Height=\"10\"/>", E_INVALIDARG,
       "element FixedPage, attribute Width, value \"1e400\""},
      {"bad ContentBox", "<FixedPage" + xps + " Width=\"1\" Height=\"1\" ContentBox=\"0,0,1\"/>", E_INVALIDARG,
       "element FixedPage, attribute ContentBox, value \"0,0,1\""},
      // A visual element needs a tree to join.
      {"Canvas without FixedPage", "<Canvas" + xps + "/>", E_PENDING, "element Canvas"},
      {"Path without FixedPage", "<Path" + xps + "/>", E_PENDING, "element Path"},
      {"Glyphs without FixedPage", "<Glyphs" + xps + " " + glyphs + "/>", E_PENDING, "element Glyphs"},
      // Canvas.
      {"empty EdgeMode", Page("<Canvas RenderOptions.EdgeMode=\"\"/>"), E_INVALIDARG,
       "element Canvas, attribute RenderOptions.EdgeMode, value \"\""},
      {"Canvas Opacity 1e400", Page("<Canvas Opacity=\"1e400\"/>"), E_INVALIDARG,
       "element Canvas, attribute Opacity, value \"1e400\""},
      {"Canvas bad Clip", Page("<Canvas Clip=\"M 0,0 X\"/>"), E_INVALIDARG,
       "Error parsing abbreviated geometry: element Canvas, attribute Clip, value \"M 0,0 X\""},
      {"Canvas bad RenderTransform", Page("<Canvas RenderTransform=\"1,0,0,1\"/>"), E_INVALIDARG,
       "element Canvas, attribute RenderTransform, value \"1,0,0,1\""},
      {"RenderTransform naming a geometry", Page(resources + "<Canvas RenderTransform=\"{StaticResource G}\"/>"),
       kNotFound, "element Canvas, attribute RenderTransform, value \"{StaticResource G}\""},
      {"RenderTransform naming no key", Page("<Canvas RenderTransform=\"{StaticResource T}\"/>"), kNotFound,
       "element Canvas, attribute RenderTransform, value \"{StaticResource T}\""},
      {"Clip reference without a key", Page("<Canvas Clip=\"{StaticResource  }\"/>"), E_INVALIDARG,
       "element Canvas, attribute Clip, value \"{StaticResource  }\""},
      {"empty key of a resource canvas",
       Page("<FixedPage.Resources><ResourceDictionary><Canvas x:Key=\"\"/>"
            "</ResourceDictionary></FixedPage.Resources>"),
       E_INVALIDARG, "element Canvas, attribute x:Key, value \"\""},
      // Path.
      {"StrokeThickness 1e400", Page("<Path StrokeThickness=\"1e400\"/>"), E_INVALIDARG,
       "element Path, attribute StrokeThickness, value \"1e400\""},
      {"negative StrokeThickness", Page("<Path StrokeThickness=\"-1\"/>"), E_INVALIDARG,
       "element Path, attribute StrokeThickness, value \"-1\""},
      {"bad StrokeDashArray", Page("<Path StrokeDashArray=\"1 x\"/>"), E_INVALIDARG,
       "element Path, attribute StrokeDashArray, value \"1 x\""},
      {"bad StrokeLineJoin", Page("<Path StrokeLineJoin=\"miter\"/>"), E_INVALIDARG,
       "Error parsing LineJoin: element Path, attribute StrokeLineJoin, value \"miter\""},
      {"bad StrokeDashCap", Page("<Path StrokeDashCap=\"Butt\"/>"), E_INVALIDARG,
       "Error parsing EndLineCap: element Path, attribute StrokeDashCap, value \"Butt\""},
      {"bad SnapsToDevicePixels", Page("<Path SnapsToDevicePixels=\"1\"/>"), E_INVALIDARG,
       "Error parsing boolean: element Path, attribute SnapsToDevicePixels, value \"1\""},
      {"bad Fill colour", Page("<Path Fill=\"#12345\"/>"), E_INVALIDARG,
       "Error parsing hex digit: element Path, attribute Fill, value \"#12345\""},
      {"bad Data", Page("<Path Data=\"M 0,0 X\"/>"), E_INVALIDARG,
       "Error parsing abbreviated geometry: element Path, attribute Data, value \"M 0,0 X\""},
      {"Data naming no key", Page("<Path Data=\"{StaticResource Missing}\"/>"), kNotFound,
       "element Path, attribute Data, value \"{StaticResource Missing}\""},
      {"Fill naming a geometry", Page(resources + "<Path Fill=\"{StaticResource G}\"/>"), kNotFound,
       "element Path, attribute Fill, value \"{StaticResource G}\""},
      {"Path Opacity 1e400", Page("<Path Opacity=\"1e400\"/>"), E_INVALIDARG,
       "element Path, attribute Opacity, value \"1e400\""},
      // Glyphs: exactly four required attributes.
      {"Glyphs without attributes", Page("<Glyphs/>"), E_INVALIDARG, "element Glyphs"},
      {"Glyphs without OriginY",
       Page(Glyphs(std::string("FontUri=\"") + kFont + "\" FontRenderingEmSize=\"10\" OriginX=\"0\"")), E_INVALIDARG,
       "element Glyphs"},
      {"Glyphs with a fifth required attribute",
       Page(Glyphs("xmlns:xps=\"" + std::string(kXps) + "\" " + glyphs + " xps:OriginY=\"1\"")), E_INVALIDARG,
       "element Glyphs"},
      {"Bold", Page(Glyphs(glyphs + " StyleSimulations=\"Bold\"")), E_INVALIDARG,
       "Error parsing FontStyleSimulations: element Glyphs, attribute StyleSimulations, value \"Bold\""},
      {"empty DeviceFontName", Page(Glyphs(glyphs + " DeviceFontName=\"\"")), E_INVALIDARG,
       "element Glyphs, attribute DeviceFontName, value \"\""},
      {"empty UnicodeString", Page(Glyphs(glyphs + " UnicodeString=\"\"")), E_INVALIDARG,
       "element Glyphs, attribute UnicodeString, value \"\""},
      {"empty FontUri", Page(Glyphs("FontUri=\"\" FontRenderingEmSize=\"10\" OriginX=\"0\" OriginY=\"0\"")),
       E_INVALIDARG, "element Glyphs, attribute FontUri, value \"\""},
      {"FontRenderingEmSize 1e400",
       Page(Glyphs(std::string("FontUri=\"") + kFont + "\" FontRenderingEmSize=\"1e400\" OriginX=\"0\" OriginY=\"0\"")),
       E_INVALIDARG, "element Glyphs, attribute FontRenderingEmSize, value \"1e400\""},
      {"missing font part",
       Page(Glyphs("FontUri=\"../Resources/None.ttf\" FontRenderingEmSize=\"10\" OriginX=\"0\" OriginY=\"0\"")),
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "element Glyphs, attribute FontUri, value \"../Resources/None.ttf\""},
      {"BidiLevel 256", Page(Glyphs(glyphs + " BidiLevel=\"256\"")), E_INVALIDARG,
       "element Glyphs, attribute BidiLevel, value \"256\""},
      {"BidiLevel -1", Page(Glyphs(glyphs + " BidiLevel=\"-1\"")), E_INVALIDARG,
       "element Glyphs, attribute BidiLevel, value \"-1\""},
      {"bad IsSideways", Page(Glyphs(glyphs + " IsSideways=\"yes\"")), E_INVALIDARG,
       "Error parsing boolean: element Glyphs, attribute IsSideways, value \"yes\""},
      {"bad Indices", Page(Glyphs(glyphs + " Indices=\"(1:x)\"")), E_INVALIDARG,
       "Error parsing glyph indices: element Glyphs, attribute Indices, value \"(1:x)\""},
      {"Glyphs Opacity 1e400", Page(Glyphs(glyphs + " Opacity=\"1e400\"")), E_INVALIDARG,
       "element Glyphs, attribute Opacity, value \"1e400\""},
      {"Glyphs key inside a resource canvas",
       Page("<FixedPage.Resources><ResourceDictionary><Canvas x:Key=\"C\">" + Glyphs("x:Key=\"G\" " + glyphs) +
            "</Canvas></ResourceDictionary></FixedPage.Resources>"),
       E_PENDING, "element Glyphs, attribute x:Key, value \"G\""},
  };
  for (const SRow& row : rows) {
    SElementDocument document;
    EXPECT_EQ(document.ParsePage(row.markup), row.hr) << row.what;
    EXPECT_EQ(document.description, row.description) << row.what;
  }
}

// A value is quoted up to 64 characters; the description of a failed parse
// is taken once, and a later parse that succeeds leaves none.
TEST(PageElements, FailureDescriptionCutsLongValuesAndIsTakenOnce) {
  SElementDocument document;
  std::string figures = "M 0,0";
  for (int i = 0; i < 20; ++i) figures += " L " + std::to_string(i) + "," + std::to_string(i);
  figures += " X";
  EXPECT_EQ(document.ParsePage(Page("<Path Data=\"" + figures + "\"/>")), E_INVALIDARG);
  EXPECT_EQ(document.description, "Error parsing abbreviated geometry: element Path, attribute Data, value \"" +
                                      figures.substr(0, 64) + "\u2026\"");
  EXPECT_EQ(Utf16ToUtf8(TakeErrorDescription()), "") << "taken by the first look";
  // A failure that is not taken is not reported by the next parse.
  ASSERT_EQ(document.ParsePage(Page("<Path StrokeLineJoin=\"miter\"/>")), E_INVALIDARG);
  ASSERT_EQ(SetErrorDescription(u"left from before"), S_OK);
  EXPECT_EQ(document.ParsePage(Page("<Path Data=\"M 0,0 L 1,1\" Fill=\"#FF0000\"/>")), S_OK);
  EXPECT_EQ(document.description, "");
}

namespace {

// An attribute list handed straight to the handler, so that the test can give
// what well-formed markup cannot (the same name twice).
class CAttributeList final : public CUnknownImplT<ISAXAttributes, IID_ISAXAttributes> {
 public:
  explicit CAttributeList(std::vector<std::pair<std::u16string, std::u16string>> items) : m_items(std::move(items)) {}
  HRESULT getLength(int* length) override {
    *length = static_cast<int>(m_items.size());
    return S_OK;
  }
  HRESULT getName(int index, const WCHAR** uri, int* uriLength, const WCHAR** localName, int* localNameLength,
                  const WCHAR** qName, int* qNameLength) override {
    const std::u16string& name = m_items.at(static_cast<std::size_t>(index)).first;
    *uri = u"";
    *uriLength = 0;
    *localName = *qName = name.c_str();
    *localNameLength = *qNameLength = static_cast<int>(name.size());
    return S_OK;
  }
  HRESULT getValue(int index, const WCHAR** value, int* valueLength) override {
    const std::u16string& text = m_items.at(static_cast<std::size_t>(index)).second;
    *value = text.c_str();
    *valueLength = static_cast<int>(text.size());
    return S_OK;
  }

 private:
  std::vector<std::pair<std::u16string, std::u16string>> m_items;
};

HRESULT StartFixedPage(CXPSSaxParser* handler, std::vector<std::pair<std::u16string, std::u16string>> items) {
  CComPtr<ISAXAttributes> attributes;
  attributes.Attach(new CAttributeList(std::move(items)));
  const std::u16string uri(u"http://schemas.microsoft.com/xps/2005/06");
  return handler->startElement(uri.c_str(), static_cast<int>(uri.size()), u"FixedPage", 9, u"FixedPage", 9,
                               attributes);
}

}  // namespace

// Every Width or Height counts towards the two the page needs, the last value
// of each winning; the boxes default to the final size.
TEST(PageElements, RepeatedSizeAttributesCountAgain) {
  struct SRow {
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    HRESULT hr;
    double width;
    double height;
  };
  const SRow rows[] = {
      {{{u"Width", u"5"}, {u"Width", u"7"}}, S_OK, 7, 0},
      {{{u"Width", u"5"}, {u"Height", u"6"}, {u"Width", u"7"}}, E_INVALIDARG, 7, 6},
      {{{u"Height", u"1"}, {u"Height", u"2"}, {u"BleedBox", u"1,2,3,4"}}, S_OK, 0, 2},
  };
  for (const SRow& row : rows) {
    SDocument document;
    const CComBSTR base(u"/Documents/1/Pages/");
    CComPtr<IXPSSaxParser> holder;
    auto* handler = new CXPSSaxParser(document.provider, document.bag, base, 0);
    holder.Attach(handler);
    EXPECT_EQ(StartFixedPage(handler, row.attributes), row.hr);
    SSize size;
    ASSERT_EQ(handler->GetPageSize(&size), S_OK);
    EXPECT_EQ(size.Width, row.width);
    EXPECT_EQ(size.Height, row.height);
    SRect content;
    ASSERT_EQ(handler->GetContentBox(&content), S_OK);
    EXPECT_EQ(content.Width, row.width);
    EXPECT_EQ(content.Height, row.height);
  }
}

// Visuals standing in a dictionary: each top-level one tops a tree of its
// own, stored under its key; visuals inside it join that tree; a Glyphs run
// keeps a tree of its own that the dictionary's context never sees. Every node
// read there is aliased.
TEST(PageElements, ResourceVisualsMakeTreesOfTheirOwn) {
  SElementDocument document;
  const std::string glyphs = FourGlyphAttributes();
  SHandler h(document, Dictionary("<Canvas x:Key=\"A\"><Canvas/><Path Data=\"M 0,0 L 1,1\"/></Canvas>"
                                  "<Canvas x:Key=\"B\" Opacity=\"0.5\"/>"
                                  "<Path x:Key=\"P\"/>" +
                                  Glyphs("x:Key=\"G\" " + glyphs) +
                                  "<Canvas x:Key=\"C\">" + Glyphs(glyphs) + "</Canvas>"
                                  "<Canvas x:Key=\"D\"><Canvas x:Key=\"E\"/></Canvas>"),
             u"/Documents/1/Pages/");
  ASSERT_EQ(h.hr, S_OK);
  CTreeDump dump;
  struct SRow {
    const char16_t* key;
    const char* tree;
  };
  const SRow rows[] = {
      {u"A", "root\n  canvas aliased=1\n    canvas aliased=1\n    path aliased=1\n"
             "      data @1 path rule=evenodd\n        segments M 0,0 L 1,1\n"},
      {u"B", "root\n  canvas opacity=0.5 aliased=1\n"},
      {u"P", "root\n  path aliased=1\n    data @2 path rule=evenodd\n"},
      // The run's own root is aliased too.
      {u"G", "root aliased=1\n  glyphs aliased=1 em=10\n    font @3 face uri=\"../Resources/Face.ttf\"\n"
             "    glyphs @4 run\n"},
      {u"C", "root\n  canvas aliased=1\n    glyphs aliased=1 em=10\n      font =@3\n      glyphs @5 run\n"},
      {u"D", "root\n  canvas aliased=1\n    canvas aliased=1\n"},
  };
  for (const SRow& row : rows) {
    const CComPtr<IGraphicsTreeNavigator> tree = h->GetStaticVisual(ParserTest::View(row.key));
    ASSERT_TRUE(tree);
    EXPECT_EQ(dump.Dump(tree), row.tree) << ParserTest::Narrow(row.key);
  }
  // A key inside a resource canvas goes to that canvas's own scope, which
  // ends with it.
  EXPECT_EQ(ParserTest::Catch([&] { h->GetStaticVisual(ParserTest::View(u"E")); }).hr, kNotFound);
  // Counters of a dictionary's visuals are the page's like any other.
  EXPECT_EQ(h.Count(CounterCanvas), 6);
  EXPECT_EQ(h.Count(CounterCanvasOpacity), 1);
}

// A colour value met again is the colour interned the first time, whatever
// else came between (more distinct values than the handler remembers by
// text among them), and every value counts its format again.
TEST(PageElements, RepeatedColourValuesShareOneInternedColour) {
  SElementDocument document;
  std::string body;
  std::vector<std::string> fills = {"#FF000000", "#FF000000", "#ff000000", "sc#1,0,0,0", "#FF102030", "#FF102030",
                                    "#000000"};
  for (int i = 0; i < 300; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "#FF%06X", 0x100000 + i);
    fills.push_back(text);
  }
  fills.insert(fills.end(), {"#FF000000", "#FF102030", "sc#1,0,0,0", "#FF100000"});
  for (const std::string& fill : fills) body += "<Path Data=\"M 0,0 L 1,1\" Fill=\"" + fill + "\"/>";
  body += "<Path Data=\"M 0,0 L 1,1\" Stroke=\"#FF000000\"/>";
  SHandler h(document, Page(body));
  ASSERT_EQ(h.hr, S_OK) << h.description;
  CComPtr<IGraphicsTreeNavigator> navigator;
  ASSERT_EQ(h->GetNavigator(&navigator), S_OK);
  // Each path's colour as the dump names it: "@N" where first written, "=@N"
  // where shared.
  std::vector<std::string> colours;
  std::istringstream lines(CTreeDump().Dump(navigator));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("color ");
    if (at == std::string::npos) continue;
    std::string label = line.substr(at + 6);
    label = label.substr(0, label.find(' '));
    if (label[0] == '=') label.erase(0, 1);
    colours.push_back(label);
  }
  ASSERT_EQ(colours.size(), fills.size() + 1);
  const std::size_t n = fills.size();
  EXPECT_EQ(colours[1], colours[0]);
  EXPECT_EQ(colours[2], colours[0]);  // the same colour written otherwise
  EXPECT_NE(colours[3], colours[0]);  // scRGB
  EXPECT_EQ(colours[5], colours[4]);
  EXPECT_EQ(colours[6], colours[0]);  // opaque when the alpha is left out
  EXPECT_EQ(colours[n - 4], colours[0]);
  EXPECT_EQ(colours[n - 3], colours[4]);
  EXPECT_EQ(colours[n - 2], colours[3]);
  EXPECT_EQ(colours[n - 1], colours[7]);
  EXPECT_EQ(colours[n], colours[0]);  // the stroke's
  EXPECT_EQ(h.Count(CounterColorModelRGB), static_cast<std::int32_t>(n + 1));
  EXPECT_EQ(h.Count(CounterChannelUInt8), static_cast<std::int32_t>(n - 1));
}

// A Path whose Data attribute gives its geometry still has its own data path
// and stroke for what comes inside it or after it at the same level: figures
// and segments written straight in the Path, a geometry transform, stroke
// attributes taken up by a Path.Stroke. The figures go to a data path the
// tree never shows; the stroke is the Path's own, never the one of the Path
// before it. A Path without Data shows its own data path.
TEST(PageElements, PathsWithDataReachTheirOwnDataPathAndStroke) {
  struct SRow {
    std::string body;
    HRESULT hr;
    const char* tree;
  };
  const std::string data = "<Path Data=\"M 0,0 L 1,1\"";
  const std::string blue = "<SolidColorBrush Color=\"#FF0000FF\"/>";
  const std::string stroke = "<Path.Stroke>" + blue + "</Path.Stroke>";
  const SRow rows[] = {
      {data + "><PathFigure StartPoint=\"5,5\" IsClosed=\"true\"><PolyLineSegment Points=\"6,6\"/></PathFigure>"
              "<ArcSegment Size=\"1,1\" Point=\"7,7\" RotationAngle=\"0\" IsLargeArc=\"false\" "
              "SweepDirection=\"Clockwise\"/></Path>",
       S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"},
      {data + "><PathGeometry.Transform><MatrixTransform Matrix=\"2,0,0,2,0,0\"/></PathGeometry.Transform></Path>",
       S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"},
      {data + ">" + stroke + "</Path>", S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"
       "    stroke @2 stroke\n"
       "      fill @3 solid\n"
       "        color @4 format=rgb.uint8.3 bytes=0000ff profiles=\"StdResICCsRGB\"\n"},
      {data + " StrokeThickness=\"3\" StrokeLineJoin=\"Round\">" + stroke + "</Path>", S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"
       "    stroke @2 stroke thickness=3 join=round\n"
       "      fill @3 solid\n"
       "        color @4 format=rgb.uint8.3 bytes=0000ff profiles=\"StdResICCsRGB\"\n"},
      {data + " Stroke=\"#FF00FF00\" StrokeDashArray=\"1 2\" StrokeMiterLimit=\"4\"/>", S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"
       "    stroke @2 stroke miter=4 dashes=1,2\n"
       "      color @3 format=rgb.uint8.3 bytes=00ff00 profiles=\"StdResICCsRGB\"\n"},
      {data + " StrokeThickness=\"3\"/>", S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"},
      {data + " StrokeThickness=\"3\"/>" + stroke, S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"
       "    stroke @2 stroke thickness=3\n"
       "      fill @3 solid\n"
       "        color @4 format=rgb.uint8.3 bytes=0000ff profiles=\"StdResICCsRGB\"\n"},
      {data + " Stroke=\"#FF00FF00\" StrokeThickness=\"5\"/>" + data + "/>" + stroke, S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"
       "    stroke @2 stroke thickness=5\n"
       "      color @3 format=rgb.uint8.3 bytes=00ff00 profiles=\"StdResICCsRGB\"\n"
       "  path\n"
       "    data @4 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"
       "    stroke @5 stroke\n"
       "      fill @6 solid\n"
       "        color @7 format=rgb.uint8.3 bytes=0000ff profiles=\"StdResICCsRGB\"\n"},
      {data + "/><PathFigure StartPoint=\"1,1\"><PolyLineSegment Points=\"2,2\"/></PathFigure>", S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 0,0 L 1,1\n"},
      {"<Path Fill=\"#FF0000FF\"><PathFigure StartPoint=\"1,1\" IsClosed=\"true\">"
       "<PolyLineSegment Points=\"2,2\"/></PathFigure></Path>",
       S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 1,1 L 2,2 Z\n"
       "    color @2 format=rgb.uint8.3 bytes=0000ff profiles=\"StdResICCsRGB\"\n"},
      {"<Path Fill=\"#FF0000FF\"/><PathFigure StartPoint=\"1,1\"><PolyLineSegment Points=\"2,2\"/></PathFigure>",
       S_OK, "root size=100,100\n"
       "  path\n"
       "    data @1 path rule=evenodd\n"
       "      segments M 1,1 L 2,2\n"
       "    color @2 format=rgb.uint8.3 bytes=0000ff profiles=\"StdResICCsRGB\"\n"},
      // Refused: before the Data attribute, in it, and after it.
      {"<Path Fill=\"#XY\" Data=\"M 0,0 L 1,1\"/>", E_INVALIDARG, nullptr},
      {"<Path Data=\"M 0,0 L 1,#\"/>", E_INVALIDARG, nullptr},
      {data + " Stroke=\"#FF00FF00\" Fill=\"#XY\"/>", E_INVALIDARG, nullptr},
  };
  for (const SRow& row : rows) {
    SElementDocument document;
    SHandler h(document, Page(row.body));
    EXPECT_EQ(h.hr, row.hr) << row.body << "\n" << h.description;
    if (row.tree == nullptr) continue;
    CComPtr<IGraphicsTreeNavigator> navigator;
    ASSERT_EQ(h->GetNavigator(&navigator), S_OK) << row.body;
    EXPECT_EQ(CTreeDump().Dump(navigator), row.tree) << row.body;
  }
}

// Runs naming fonts in turn, by relative and absolute names, with and without
// a face number: each run gets the face its own name gives, whichever name
// the run before it wrote; a name that resolves to no part fails the page
// even after one that does.
TEST(PageElements, RunsFollowTheirOwnFontNames) {
  struct SRow {
    std::vector<std::string> fonts;
    HRESULT hr;
    const char* tree;
  };
  const SRow rows[] = {
      {{"../Resources/Face.ttf", "../Resources/Pair.ttc#1", "../Resources/Pair.ttc#1", "../Resources/Pair.ttc",
        "/Documents/1/Resources/Face.ttf", "../Resources/Face.ttf", "../Resources/Pair.ttc#0"},
       S_OK, "root size=100,100\n"
       "  glyphs em=10\n"
       "    font @1 face uri=\"../Resources/Face.ttf\"\n"
       "    glyphs @2 run\n"
       "  glyphs em=10\n"
       "    font @3 face uri=\"../Resources/Pair.ttc\" index=1\n"
       "    glyphs @4 run\n"
       "  glyphs em=10\n"
       "    font =@3\n"
       "    glyphs @5 run\n"
       "  glyphs em=10\n"
       "    font @6 face uri=\"../Resources/Pair.ttc\"\n"
       "    glyphs @7 run\n"
       "  glyphs em=10\n"
       "    font =@1\n"
       "    glyphs @8 run\n"
       "  glyphs em=10\n"
       "    font =@1\n"
       "    glyphs @9 run\n"
       "  glyphs em=10\n"
       "    font =@6\n"
       "    glyphs @10 run\n"},
      {{"../Resources/Face.ttf", "../Resources/Missing.ttf"}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr},
      {{"../Resources/Face.ttf", "../Resources/Face.ttf#x"}, E_FAIL, nullptr},
  };
  for (const SRow& row : rows) {
    SElementDocument document;
    std::string body;
    for (const std::string& font : row.fonts) {
      body += Glyphs("FontUri=\"" + font + "\" FontRenderingEmSize=\"10\" OriginX=\"0\" OriginY=\"0\"");
    }
    SHandler h(document, Page(body));
    EXPECT_EQ(h.hr, row.hr) << body << "\n" << h.description;
    if (row.tree == nullptr) continue;
    CComPtr<IGraphicsTreeNavigator> navigator;
    ASSERT_EQ(h->GetNavigator(&navigator), S_OK) << body;
    EXPECT_EQ(CTreeDump().Dump(navigator), row.tree) << body;
  }
}
