// The brush elements: solid and gradient brushes with their stops, the brush
// property elements, visual brushes and MatrixTransform, read from small
// dictionaries and checked through the canonical dump of each brush; and the
// failure table of the brush rows.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fonts/TestFontBuilder.h"
#include "BrushTestSupport.h"
#include "IDataBrushSolid.h"
#include "TestImages.h"
#include "TestProfiles.h"

using namespace Korv;
using namespace PageTest;
using namespace BrushTest;

namespace {

// Expected when a reference names no resource of the kind wanted, or when an element stands where
// it has no place. The tables below set it against E_INVALIDARG, which they expect for values that
// are malformed or refused and for missing or repeated attributes.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// Two stops, because a collection with a single stop is refused with kNotFound, as the failure
// table checks. Tests that need a linear brush to parse can therefore leave the content at this
// default.
const char* const kStops =
    "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF0000\" Offset=\"0\"/>"
    "<GradientStop Color=\"#0000FF\" Offset=\"1\"/></LinearGradientBrush.GradientStops>";

// The attributes text is pasted straight after the closing quote of EndPoint, so it must be empty
// or begin with a space. It must not repeat an attribute already written here, since XML refuses
// two attributes of the same name; Set changes a value in place and Twice adds a legal second
// copy. Content passed by the caller replaces the stops rather than adding to them.
std::string Linear(const std::string& attributes, const std::string& content = kStops) {
  return "<LinearGradientBrush x:Key=\"L\" MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"1,1\"" + attributes +
         ">" + content + "</LinearGradientBrush>";
}

// Unlike Linear, this brush has no stops by default, so a test that expects success passes
// RadialStops as the content. As in Linear, the attributes text needs its own leading space.
std::string Radial(const std::string& attributes, const std::string& content = "") {
  return "<RadialGradientBrush x:Key=\"R\" MappingMode=\"Absolute\" Center=\"5,5\" GradientOrigin=\"4,4\" "
         "RadiusX=\"3\" RadiusY=\"2\"" +
         attributes + ">" + content + "</RadialGradientBrush>";
}

// markup with the first attribute called name given value instead.
std::string Set(std::string markup, const std::string& name, const std::string& value) {
  // The leading space and the trailing equals sign and quote make the whole name match: looking
  // for Viewbox finds that attribute and passes over ViewboxUnits.
  const std::size_t at = markup.find(" " + name + "=\"");
  // Markup without the attribute comes back unchanged, so a test that misspells the name would run
  // on the original values.
  if (at == std::string::npos) return markup;
  // The 3 covers the space, the equals sign and the opening quote. For RadiusX, which has 7
  // letters, the value starts at at + 10, just inside the quotes.
  const std::size_t start = at + name.size() + 3;
  // The length replaced runs up to the closing quote, so the new value may be shorter or longer
  // than the old one, as when "3" becomes "1e400".
  markup.replace(start, markup.find('"', start) - start, value);
  return markup;
}

// Attribute name written a second time with the XPS prefix "xps", declared on
// the element itself: a repeated attribute that XML accepts.
std::string Twice(const std::string& markup, const std::string& name, const std::string& value) {
  // The first space ends the name of the outermost element, so the copy lands on that element even
  // when the markup has children. The markup must contain a space; without one the substr from
  // npos below would throw.
  const std::size_t end = markup.find(' ');
  // The prefixed copy comes before the original attributes. XML accepts the pair because an
  // unprefixed attribute belongs to no namespace, which makes the two expanded names different.
  return markup.substr(0, end) + " xmlns:xps=\"" + PageTest::kXps + "\" xps:" + name + "=\"" + value + "\"" +
         markup.substr(end);
}

// Wraps the stops in the collection element of the radial brush. The failure table also puts this
// inside a linear brush, to check that a collection is accepted by its own kind of brush and not
// by the other.
std::string RadialStops(const std::string& stops) {
  return "<RadialGradientBrush.GradientStops>" + stops + "</RadialGradientBrush.GradientStops>";
}

// Both values go in unchecked and unescaped, so tests can write offsets outside 0 to 1 and either
// colour syntax.
std::string Stop(const std::string& color, const std::string& offset) {
  return "<GradientStop Color=\"" + color + "\" Offset=\"" + offset + "\"/>";
}

}  // namespace

// Each row checks the result code together with the error text, which shows how far the parse had
// come. Missing or repeated attributes and misplaced elements name just the element; a refused
// value adds the attribute and the value as written; some value parsers put a message of their own
// in front, such as "Error parsing hex digit".
TEST(BrushElements, FailureTableOfTheBrushRows) {
  struct SRow {
    const char* name;
    std::string body;  // inside the page's resource dictionary
    HRESULT hr;
    std::string description;  // what the parse leaves in the thread's error object
  };
  // Left open on purpose: rows append more attributes or the closing "/>" themselves. It already
  // holds the four tile attributes, so a failure in those rows comes from the value under test and
  // not from a missing one.
  const std::string visual = "<VisualBrush x:Key=\"V\" Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\" "
                             "ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\"";
  // Some rows are built so that a single thing can fail. The stop with Offset twice has a valid
  // second stop beside it, so the error is that of the stop and not of a short collection. 1e400
  // lies beyond the range of a double, about 1.8e308. A Transform naming a brush fails just like
  // one naming nothing, while an empty key is a malformed value and gives E_INVALIDARG.
  const SRow rows[] = {
      // Required counts: a missing one, and a repeated one (which counts again).
      {"solid without Color", "<SolidColorBrush x:Key=\"B\" Opacity=\"0.5\"/>", E_INVALIDARG,
       "element SolidColorBrush"},
      {"solid without attributes", "<SolidColorBrush/>", E_INVALIDARG, "element SolidColorBrush"},
      {"solid with Color twice", Twice("<SolidColorBrush x:Key=\"B\" Color=\"#FF0000\"/>", "Color", "#00FF00"),
       E_INVALIDARG, "element SolidColorBrush"},
      {"linear without MappingMode",
       "<LinearGradientBrush x:Key=\"L\" StartPoint=\"0,0\" EndPoint=\"1,1\">" + std::string(kStops) +
           "</LinearGradientBrush>",
       E_INVALIDARG, "element LinearGradientBrush"},
      {"linear without EndPoint", "<LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\"/>", E_INVALIDARG,
       "element LinearGradientBrush"},
      {"linear with StartPoint twice", Twice(Linear(""), "StartPoint", "2,2"), E_INVALIDARG,
       "element LinearGradientBrush"},
      {"radial without RadiusY",
       "<RadialGradientBrush MappingMode=\"Absolute\" Center=\"5,5\" GradientOrigin=\"4,4\" RadiusX=\"3\"/>",
       E_INVALIDARG, "element RadialGradientBrush"},
      {"radial with Center twice", Twice(Radial(""), "Center", "1,1"), E_INVALIDARG, "element RadialGradientBrush"},
      {"stop without Offset",
       Linear("",
              "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF0000\"/>"
              "</LinearGradientBrush.GradientStops>"),
       E_INVALIDARG, "element GradientStop"},
      {"stop without Color",
       Linear("",
              "<LinearGradientBrush.GradientStops><GradientStop Offset=\"1\"/>"
              "</LinearGradientBrush.GradientStops>"),
       E_INVALIDARG, "element GradientStop"},
      {"stop with Offset twice",
       Linear("", "<LinearGradientBrush.GradientStops>" + Twice(Stop("#FF0000", "1"), "Offset", "0") +
                      Stop("#00FF00", "0") + "</LinearGradientBrush.GradientStops>"),
       E_INVALIDARG, "element GradientStop"},
      {"visual brush with three of four",
       "<VisualBrush Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\" "
       "ViewboxUnits=\"Absolute\"/>",
       E_INVALIDARG, "element VisualBrush"},
      {"MatrixTransform without Matrix", "<MatrixTransform x:Key=\"M\"/>", E_INVALIDARG, "element MatrixTransform"},
      // Values the brushes refuse.
      {"solid Opacity 1.5", "<SolidColorBrush Color=\"#FF0000\" Opacity=\"1.5\"/>", E_INVALIDARG,
       "element SolidColorBrush, attribute Opacity, value \"1.5\""},
      {"solid Opacity -0.5", "<SolidColorBrush Color=\"#FF0000\" Opacity=\"-0.5\"/>", E_INVALIDARG,
       "element SolidColorBrush, attribute Opacity, value \"-0.5\""},
      {"solid Opacity 1e400", "<SolidColorBrush Color=\"#FF0000\" Opacity=\"1e400\"/>", E_INVALIDARG,
       "element SolidColorBrush, attribute Opacity, value \"1e400\""},
      {"solid bad colour", "<SolidColorBrush Color=\"#GG0000\"/>", E_INVALIDARG,
       "Error parsing hex digit: element SolidColorBrush, attribute Color, value \"#GG0000\""},
      {"empty x:Key", "<SolidColorBrush x:Key=\"\" Color=\"#FF0000\"/>", E_INVALIDARG,
       "element SolidColorBrush, attribute x:Key, value \"\""},
      {"visual negative viewbox", Set(visual + "/>", "Viewbox", "0,0,-1,1"), E_INVALIDARG,
       "element VisualBrush, attribute Viewbox, value \"0,0,-1,1\""},
      {"visual Opacity 1e400", visual + " Opacity=\"1e400\"/>", E_INVALIDARG,
       "element VisualBrush, attribute Opacity, value \"1e400\""},
      {"radial RadiusX 1e400",
       Set(Radial("", RadialStops(Stop("#FF0000", "0") + Stop("#00FF00", "1"))), "RadiusX", "1e400"), E_INVALIDARG,
       "element RadialGradientBrush, attribute RadiusX, value \"1e400\""},
      // Stops and property elements out of place.
      {"a single gradient stop",
       Linear("",
              "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF0000\" Offset=\"0\"/>"
              "</LinearGradientBrush.GradientStops>"),
       kNotFound, "element LinearGradientBrush.GradientStops"},
      {"a gradient stop with no collection", "<GradientStop Color=\"#FF0000\" Offset=\"0\"/>", kNotFound,
       "element GradientStop"},
      {"a gradient stop in Path.Fill",
       "<Path x:Key=\"P\"><Path.Fill><GradientStop Color=\"#FF0000\" Offset=\"0\"/></Path.Fill></Path>", kNotFound,
       "element GradientStop"},
      {"radial transform inside a linear brush", Linear("", std::string(kStops) + "<RadialGradientBrush.Transform/>"),
       kNotFound, "element RadialGradientBrush.Transform"},
      {"radial stops inside a linear brush", Linear("", RadialStops(Stop("#FF0000", "0") + Stop("#00FF00", "1"))),
       kNotFound, "element RadialGradientBrush.GradientStops"},
      {"Visual property element inside a linear brush", Linear("", "<VisualBrush.Visual/>"), kNotFound,
       "element VisualBrush.Visual"},
      {"Transform naming a brush",
       "<SolidColorBrush x:Key=\"B\" Color=\"#FF0000\"/>" + Linear(" Transform=\"{StaticResource B}\""), kNotFound,
       "element LinearGradientBrush, attribute Transform, value \"{StaticResource B}\""},
      {"Transform naming nothing", Linear(" Transform=\"{StaticResource T}\""), kNotFound,
       "element LinearGradientBrush, attribute Transform, value \"{StaticResource T}\""},
      {"Transform empty reference", Linear(" Transform=\"{StaticResource }\""), E_INVALIDARG,
       "element LinearGradientBrush, attribute Transform, value \"{StaticResource }\""},
      {"bad SpreadMethod", Linear(" SpreadMethod=\"reflect\""), E_INVALIDARG,
       "Error parsing GradientSpreadMethod: element LinearGradientBrush, attribute SpreadMethod, value \"reflect\""},
      {"bad ColorInterpolationMode", Linear(" ColorInterpolationMode=\"Linear\""), E_INVALIDARG,
       "Error parsing color Interpolation: element LinearGradientBrush, attribute ColorInterpolationMode, value "
       "\"Linear\""},
      {"bad MappingMode", Set(Linear(""), "MappingMode", "RelativeToBoundingBox"), E_INVALIDARG,
       "Error parsing MapUnits: element LinearGradientBrush, attribute MappingMode, value \"RelativeToBoundingBox\""},
      {"bad matrix", "<MatrixTransform Matrix=\"1,0,0,1,0\"/>", E_INVALIDARG,
       "element MatrixTransform, attribute Matrix, value \"1,0,0,1,0\""},
  };
  for (const SRow& row : rows) {
    // A fresh document for each row keeps resources and state of an earlier failure out of the
    // next one.
    SDocument document;
    SHandler h(document, InResources(row.body));
    // EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it; the
    // streamed name tells which row failed.
    EXPECT_EQ(h.hr, row.hr) << row.name;
    EXPECT_EQ(h.description, row.description) << row.name;
  }
}

// A and B spell the same colour in different case and must end up with one shared colour object. C
// has an alpha byte, so it gets a separate colour with four components, alpha first.
TEST(BrushElements, SolidBrushesShareInternedColoursAndCountOpacity) {
  SDocument document;
  SHandler h(document, Dictionary("<SolidColorBrush x:Key=\"A\" Color=\"#FF0000\"/>"
                                  "<SolidColorBrush x:Key=\"B\" Color=\"#ff0000\" Opacity=\"0.5\"/>"
                                  "<SolidColorBrush x:Key=\"C\" Color=\"#80FF0000\" Opacity=\"1\"/>"));
  ASSERT_EQ(h.hr, S_OK);
  // One dump serves the three calls, and its numbering runs on between them: A takes @1 and its
  // colour @2, so B starts at @3 and prints "=@2" for the colour already shown. Dumping the
  // brushes in another order would change the expected numbers.
  CTreeDump dump;
  EXPECT_EQ(DumpBrush(dump, BrushOf(h, u"A")),
            "fill @1 solid\n"
            "  color @2 format=rgb.uint8.3 bytes=ff0000 profiles=\"StdResICCsRGB\"\n");
  EXPECT_EQ(DumpBrush(dump, BrushOf(h, u"B")),
            "fill @3 solid opacity=0.5\n"
            "  color =@2\n");
  EXPECT_EQ(DumpBrush(dump, BrushOf(h, u"C")),
            "fill @4 solid\n"
            "  color @5 format=rgb.uint8.4.a0 bytes=80ff0000 profiles=\"StdResICCsRGB\"\n");
  // Just B counts here. C writes Opacity="1", which is treated as opaque: it adds nothing to the
  // counter and does not appear in the dump either.
  EXPECT_EQ(h.Count(CounterSolidColorBrushOpacity), 1);
  EXPECT_EQ(h.Count(CounterSolidColorBrush), 3);
}

// The same markup is parsed twice per row, once translucent and once opaque, so each kind of brush
// is seen both to raise its counter and to leave it at zero.
TEST(BrushElements, OpacityCountersByBrushKind) {
  struct SRow {
    std::string body;
    EParseCounter counter;
  };
  // Starts with a space because it is pasted directly behind the element name.
  const std::string tile = " Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\" ViewboxUnits=\"Absolute\" "
                           "ViewportUnits=\"Absolute\"";
  const SRow rows[] = {
      {"<SolidColorBrush Color=\"#FF0000\" Opacity=\"0.25\"/>", CounterSolidColorBrushOpacity},
      {Linear(" Opacity=\"0.25\""), CounterLinearGradientBrushOpacity},
      {Radial(" Opacity=\"0.25\"", RadialStops(Stop("#FF0000", "0") + Stop("#00FF00", "1"))),
       CounterRadialGradientBrushOpacity},
      {"<VisualBrush" + tile + " Opacity=\"0.25\"/>", CounterVisualBrushOpacity},
  };
  for (const SRow& row : rows) {
    SDocument document;
    SHandler once(document, Dictionary(row.body));
    EXPECT_EQ(once.hr, S_OK) << row.body;
    EXPECT_EQ(once.Count(row.counter), 1) << row.body;
    // Opacity 1 counts nothing.
    std::string opaque = row.body;
    // Replaces the first "0.25" in the text, so a new row must not contain that string before its
    // Opacity value. The stop offsets and tile values used here are 0 and 1 for that reason.
    opaque.replace(opaque.find("0.25"), 4, "1.00");
    // Parsed against the same document as before. Expecting 0 after the first handler read 1 also
    // checks that counts do not carry over from one handler to the next.
    SHandler none(document, Dictionary(opaque));
    EXPECT_EQ(none.hr, S_OK) << opaque;
    EXPECT_EQ(none.Count(row.counter), 0) << opaque;
  }
}

TEST(BrushElements, GradientsKeepTheirStopsInDocumentOrder) {
  SDocument document;
  // The offsets 0.5, 1.5 and -0.25 are neither sorted nor within 0 to 1, so any sorting or
  // clamping by the parser would show in the dump. The radial brush likewise gets a negative
  // RadiusX, which must be kept as -3.
  SHandler h(document,
             Dictionary(Linear(" SpreadMethod=\"Repeat\" ColorInterpolationMode=\"ScRgbLinearInterpolation\" "
                               "Transform=\"2,0,0,2,1,1\"",
                               "<LinearGradientBrush.GradientStops>" + Stop("#00FF00", "0.5") +
                                   Stop("#FF0000", "1.5") + Stop("#0000FF", "-0.25") +
                                   "</LinearGradientBrush.GradientStops>") +
                        Set(Radial(" SpreadMethod=\"Reflect\"",
                                   RadialStops(Stop("#FF0000", "0") + Stop("sc#1,0.5,0.25", "1"))),
                            "RadiusX", "-3")));
  ASSERT_EQ(h.hr, S_OK);
  CTreeDump dump;
  // Values at their default are left out of the dump: StartPoint 0,0 is not printed, while
  // EndPoint 1,1 is. The stops appear in the order written.
  EXPECT_EQ(DumpBrush(dump, BrushOf(h, u"L")),
            "fill @1 linear transform=2,0,0,2,1,1 end=1,1 spread=repeat interpolation=scrgb\n"
            "  stops @2\n"
            "    stop @3 offset=0.5\n"
            "      color @4 format=rgb.uint8.3 bytes=00ff00 profiles=\"StdResICCsRGB\"\n"
            "    stop @5 offset=1.5\n"
            "      color @6 format=rgb.uint8.3 bytes=ff0000 profiles=\"StdResICCsRGB\"\n"
            "    stop @7 offset=-0.25\n"
            "      color @8 format=rgb.uint8.3 bytes=0000ff profiles=\"StdResICCsRGB\"\n");
  // The red stop refers back to @6, the colour first met in the linear brush, so interning reaches
  // across brushes; its offset of 0 is not printed. The sc# colour is stored as little-endian
  // floats: 0000803f is 0x3F800000, which is 1, then 0000003f is 0.5 and 0000803e is 0.25.
  EXPECT_EQ(DumpBrush(dump, BrushOf(h, u"R")),
            "fill @9 radial center=5,5 origin=4,4 radii=-3,2 spread=reflect\n"
            "  stops @10\n"
            "    stop @11\n"
            "      color =@6\n"
            "    stop @12 offset=1\n"
            "      color @13 format=rgb.float.3 bytes=0000803f0000003f0000803e profiles=\"StdResICCscRGB\"\n");
}

TEST(BrushElements, KeysAndPrefixes) {
  // The key is taken only in a dictionary; without its own key a brush takes
  // the key its previous sibling left.
  SDocument document;
  // The second brush has no key and so inherits "A", where it takes the place of the red one.
  SHandler h(document, Dictionary("<SolidColorBrush x:Key=\"A\" Color=\"#FF0000\"/>"
                                  "<SolidColorBrush Color=\"#00FF00\"/>"));
  ASSERT_EQ(h.hr, S_OK);
  // Finding green under "A" proves both halves of the rule: the key was inherited, and the later
  // entry won over the earlier.
  EXPECT_NE(DumpBrush(BrushOf(h, u"A")).find("00ff00"), std::string::npos);

  // A three-letter XPS prefix before the attribute names.
  const std::string prefixed = std::string("<xps:ResourceDictionary xmlns:xps=\"") + kXps + "\" xmlns:x=\"" + kKey +
                               "\"><xps:SolidColorBrush x:Key=\"P\" xps:Color=\"#0000FF\" xps:Opacity=\"0.5\"/>"
                               "</xps:ResourceDictionary>";
  // No default namespace is declared in this markup, so the elements depend on the prefix as well.
  // The expected dump is the one the unprefixed spelling would give.
  SHandler p(document, prefixed);
  ASSERT_EQ(p.hr, S_OK);
  // This form of DumpBrush takes no dump object, so the numbering starts again at @1.
  EXPECT_EQ(DumpBrush(BrushOf(p, u"P")),
            "fill @1 solid opacity=0.5\n"
            "  color @2 format=rgb.uint8.3 bytes=0000ff profiles=\"StdResICCsRGB\"\n");

}

namespace {

// KORV_SOURCE_DIR has to be defined as a string when this is compiled; the fixtures are read from
// the source tree under it.
std::filesystem::path BrushPagesDir() {
  return std::filesystem::path(KORV_SOURCE_DIR) / "tests/data/xpsparser/brushes";
}

std::string ReadFixture(const std::string& name) {
  // Binary mode keeps line endings as they are on disk. The .tree files are compared with the dump
  // byte by byte, so a fixture saved with CRLF line ends would not match a dump that uses "\n".
  std::ifstream in(BrushPagesDir() / name, std::ios::binary);
  // ASSERT cannot be used in a function that returns a value, so a missing file is recorded as a
  // failure and the function goes on to return an empty string.
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A document whose provider holds what the brush fixtures and the visual
// refusals name: an RGB PNG with a wide-gamut profile of its own, a linear
// RGB profile and a complete font.
struct SBrushDocument : SDocument {
  // The part names are a contract with the markup: the glyphs of the refusal table ask for
  // ../Resources/Face.ttf, and the fixture pages must likewise name parts added here. Renaming one
  // means changing both sides.
  SBrushDocument() {
    TestImages::PngOptions options;
    options.Icc = TestProfiles::WideRgb();
    TestImages::Bytes rows;
    // 18 bytes are 3 by 2 pixels of three channels. The values run from 0 to 13 * 17 = 221, so the
    // cast to a byte loses nothing and no two samples are equal, which makes a swapped channel or
    // row visible.
    for (int i = 0; i < 18; ++i) rows.push_back(static_cast<std::uint8_t>(13 * i));
    provider->AddPart(u"/Documents/1/Resources/Wide.png", TestImages::Png(3, 2, options, rows), ResourceKind_Png);
    provider->AddPart(u"/Documents/1/Resources/Linear.icc", TestProfiles::LinearRgb(), ResourceKind_IccProfile);
    provider->AddPart(u"/Documents/1/Resources/Face.ttf", KorvTest::BuildFont(KorvTest::CompleteTables()),
                      ResourceKind_Font);
  }
};

}  // namespace

TEST(BrushElements, FixturePagesDumpAsWritten) {
  struct SFixture {
    const char* name;  // <name>.fpage parsed, compared with <name>.tree
    // Compared after the dump has run, so a part opened by parsing or by walking the tree counts
    // alike.
    int opens;         // parts the provider opens
  };
  const SFixture fixtures[] = {{"solid", 0}, {"gradients", 0}, {"visual", 0}, {"image", 2}};
  for (const SFixture& fixture : fixtures) {
    // Built anew for each fixture, so that openCount starts afresh and numbers from one page do
    // not mix with the next.
    SBrushDocument document;
    CComPtr<IPageGraphics> page;
    // ASSERT, because the dump below needs a page; the first fixture that fails to parse therefore
    // ends the whole test.
    ASSERT_EQ(document.ParsePage(ReadFixture(std::string(fixture.name) + ".fpage"), &page), S_OK) << fixture.name;
    CTreeDump dump;
    EXPECT_EQ(dump.Dump(page), ReadFixture(std::string(fixture.name) + ".tree")) << fixture.name;
    EXPECT_EQ(document.provider->openCount, fixture.opens) << fixture.name;
  }
}

// The Visual attribute: a resource visual's tree only, and never the tree of
// the resource visual still open around the brush, which would then hold
// itself (a cycle every later walk of the tree would follow without end).
TEST(BrushElements, VisualAttributeRefusals) {
  const std::string tile = "Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\" ViewboxUnits=\"Absolute\" "
                           "ViewportUnits=\"Absolute\"";
  // Makes a brush whose Visual names the given key. Placed inside the element that carries this
  // key, it asks for a visual that is still being read.
  const auto brush = [&](const std::string& key) {
    return "<VisualBrush " + tile + " Visual=\"{StaticResource " + key + "}\"/>";
  };
  const std::string glyphs = "FontUri=\"../Resources/Face.ttf\" FontRenderingEmSize=\"10\" OriginX=\"0\" "
                             "OriginY=\"0\"";
  struct SRow {
    const char* name;
    std::string resources;  // the page's dictionary
    std::string body;       // the page's content
    HRESULT hr;
  };
  // The two result codes separate two cases: a key that holds something other than the kind wanted
  // gives kNotFound, while text that is no reference, or a visual still open, gives E_INVALIDARG.
  // The rows on open visuals leave the page content empty, since the parse must already fail
  // inside the dictionary. In the last row P has ended before Q names it, Q before V does, and the
  // page path fills with V, so the chain has no loop and parses.
  const SRow rows[] = {
      {"a brush key", "<SolidColorBrush x:Key=\"B\" Color=\"#FF0000\"/>",
       "<Path Data=\"M 0,0 L 1,1\"><Path.Fill>" + brush("B") + "</Path.Fill></Path>", kNotFound},
      {"a geometry key", "<PathGeometry x:Key=\"G\" Figures=\"M 0,0 L 1,1\"/>",
       "<Path Data=\"M 0,0 L 1,1\"><Path.Fill>" + brush("G") + "</Path.Fill></Path>", kNotFound},
      {"plain text", "",
       "<Path Data=\"M 0,0 L 1,1\"><Path.Fill><VisualBrush " + tile + " Visual=\"P\"/></Path.Fill></Path>",
       E_INVALIDARG},
      {"a RenderTransform naming a brush key", "<SolidColorBrush x:Key=\"B\" Color=\"#FF0000\"/>",
       "<Canvas RenderTransform=\"{StaticResource B}\"/>", kNotFound},
      // The open resource visual, in each of its three forms, directly and
      // from within a VisualBrush.Visual.
      {"its own canvas",
       "<Canvas x:Key=\"C\"><Path Data=\"M 0,0 L 1,1\"><Path.Fill>" + brush("C") +
           "</Path.Fill></Path></Canvas>",
       "", E_INVALIDARG},
      {"its own path", "<Path x:Key=\"P\" Data=\"M 0,0 L 1,1\"><Path.Fill>" + brush("P") + "</Path.Fill></Path>",
       "", E_INVALIDARG},
      {"its own glyphs", "<Glyphs x:Key=\"G\" " + glyphs + "><Glyphs.Fill>" + brush("G") + "</Glyphs.Fill></Glyphs>",
       "", E_INVALIDARG},
      {"its own path from within a VisualBrush.Visual",
       "<Path x:Key=\"P\" Data=\"M 0,0 L 1,1\"><Path.Fill><VisualBrush " + tile +
           "><VisualBrush.Visual><Path Data=\"M 0,0 L 1,1\"><Path.Fill>" + brush("P") +
           "</Path.Fill></Path></VisualBrush.Visual></VisualBrush></Path.Fill></Path>",
       "", E_INVALIDARG},
      // Once its element has ended a resource visual may be named, from the
      // dictionary or from the next resource visual.
      {"a closed resource visual",
       "<Path x:Key=\"P\" Data=\"M 0,0 L 1,1\"/>"
       "<Path x:Key=\"Q\" Data=\"M 0,0 L 1,1\"><Path.Fill>" +
           brush("P") + "</Path.Fill></Path><VisualBrush x:Key=\"V\" " + tile + " Visual=\"{StaticResource Q}\"/>",
       "<Path Data=\"M 0,0 L 1,1\" Fill=\"{StaticResource V}\"/>", S_OK},
  };
  for (const SRow& row : rows) {
    // The glyphs rows need the font part, so the plain SDocument would not do here.
    SBrushDocument document;
    // The dictionary goes before the content, so that the resources have been read by the time the
    // body refers to them.
    const std::string markup =
        Page("<FixedPage.Resources><ResourceDictionary>" + row.resources + "</ResourceDictionary></FixedPage.Resources>" +
             row.body);
    EXPECT_EQ(document.ParsePage(markup), row.hr) << row.name;
  }
}

// MatrixTransform sets the handler's matrix, which the next brush Transform
// property element applies even when empty; in a dictionary it is stored as
// a transform under the context key, a keyless one under its sibling's key.
TEST(BrushElements, MatrixTransformsAsMatrixAndAsResource) {
  SDocument document;
  // Order matters. The keyless transform follows the brush K and inherits its key; M comes last
  // and leaves 2,0,0,2,10,10 as the handler's matrix; the empty Transform element of the linear
  // brush then picks up that matrix and not the one stored under K.
  SHandler h(document, Dictionary("<SolidColorBrush x:Key=\"K\" Color=\"#FF0000\"/>"
                                  "<MatrixTransform Matrix=\"1,2,3,4,5,6\"/>"
                                  "<MatrixTransform x:Key=\"M\" Matrix=\"2,0,0,2,10,10\"/>" +
                                  Linear("", std::string(kStops) + "<LinearGradientBrush.Transform/>")));
  ASSERT_EQ(h.hr, S_OK);
  // Applying the matrix to the linear brush does not reset it: the handler still holds it after
  // the parse.
  EXPECT_EQ(h->Matrix(), CTransformT<double>(2, 0, 0, 2, 10, 10));
  // The brush K is gone, because the transform that inherited the key replaced it: the key now
  // answers as a transform and no longer as a brush.
  EXPECT_EQ(ParserTest::Catch([&] { h->GetStaticBrush(ParserTest::View(u"K")); }).hr, kNotFound);
  CTransformT<double> stored;
  ASSERT_EQ(ParserTest::Catch([&] { stored = h->GetStaticTransform(ParserTest::View(u"K")); }).hr, S_OK);
  EXPECT_EQ(stored, CTransformT<double>(1, 2, 3, 4, 5, 6));
  ASSERT_EQ(ParserTest::Catch([&] { stored = h->GetStaticTransform(ParserTest::View(u"M")); }).hr, S_OK);
  EXPECT_EQ(stored, CTransformT<double>(2, 0, 0, 2, 10, 10));
  const std::string linear = DumpBrush(BrushOf(h, u"L"));
  // Just the first line is compared, as it carries the transform; the stops below it are covered
  // by the gradient test.
  EXPECT_EQ(linear.substr(0, linear.find('\n')), "fill @1 linear transform=2,0,0,2,10,10 end=1,1");
  // Outside a dictionary x:Key is an attribute like any unknown one.
  SHandler page(document, Page("<Canvas><Canvas.RenderTransform><MatrixTransform x:Key=\"Q\" Matrix=\"3,0,0,3,0,0\"/>"
                               "</Canvas.RenderTransform></Canvas>"));
  ASSERT_EQ(page.hr, S_OK);
  // The matrix is set as it would be without the key, so x:Key neither fails the parse nor changes
  // the result here.
  EXPECT_EQ(page->Matrix(), CTransformT<double>(3, 0, 0, 3, 0, 0));
}
