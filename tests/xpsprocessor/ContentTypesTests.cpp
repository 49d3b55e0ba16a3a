// The content-types handler and its table, driven by real parses through the
// platform's SAX reader.
#include <gtest/gtest.h>

#include <string>

#include "CContentTypes.h"
#include "SaxTestSupport.h"

using namespace Korv;
using KorvTest::ParseXml;

namespace {

// Lookups return this both when no declaration matches a name and when the matching one holds an
// unknown type, so callers cannot tell the two apart by the result.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// The default namespace on the root also covers unprefixed children, so Default and Override in
// the body are read as content-types elements. An element bound to another namespace, like the
// p:Default below, stores nothing.
std::string Types(const std::string& body) {
  return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" + body + "</Types>";
}

// Order matters here: "dup" is declared twice and the second entry must win. "mix" and "Mix"
// differ only in case and stay two separate entries. The entries with a missing attribute, an
// empty extension or a foreign element must be skipped without ending the parse.
const char kDeclarations[] =
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"jpg\" ContentType=\"IMAGE/JPEG\"/>"
    "<Default Extension=\"tst\" ContentType=\"image/png;x=1\"/>"
    "<Default Extension=\"\" ContentType=\"image/png\"/>"
    "<Default Extension=\"noct\"/>"
    "<Default ContentType=\"image/png\"/>"
    "<Default Extension=\"dup\" ContentType=\"image/png\"/>"
    "<Default Extension=\"dup\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"mix\" ContentType=\"image/tif\"/>"
    "<Default Extension=\"Mix\" ContentType=\"image/tiff\"/>"
    "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
    "<Default Extension=\"odttf\" ContentType=\"application/vnd.ms-package.obfuscated-opentype\"/>"
    "<Default Extension=\"x/Pages/page\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"unknownonly\" ContentType=\"text/plain\"/>"
    "<Override PartName=\"/Resources/special.png\" ContentType=\"image/jpeg\"/>"
    "<Override PartName=\"/Resources/odd.png\" ContentType=\"text/plain\"/>"
    "<Override PartName=\"Documents/x/../Docs/1.fdoc\" "
    "ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
    "<Override PartName=\"/Documents/1/Pages/1.fpage\" "
    "ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
    "<p:Default xmlns:p=\"urn:p\" Extension=\"prefixed\" ContentType=\"image/png\"/>"
    "<Other Extension=\"other\" ContentType=\"image/png\"/>";

// Each test starts from a freshly parsed table, so a test may call members such as Clear without
// affecting the others. The S_OK required in SetUp also shows that the incomplete declarations are
// tolerated; if the parse fails, the test body does not run.
class ContentTypesModel : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, ParseXml(&m_types, Types(kDeclarations))); }
  CContentTypes m_types;
};

// type counts only when result is S_OK. In the failing rows its 0 is a filler that is never
// compared, although 0 is also a real type, as the row for "/Documents/Docs/1.fdoc" shows.
struct SLookupCase {
  const char* name;
  HRESULT result;
  LONG type;
};

// Lookup order as the rows show it: an Override for the whole name, then a Default for an exact
// extension, then a Default ignoring case. For "/a.MIX" neither exact entry fits, and the walk
// meets "Mix" first because "M" is 0x4D and "m" is 0x6D, giving 13.
TEST_F(ContentTypesModel, GetContentTypeKnownAnswers) {
  // Types are written as numbers, so the rows also pin the enum values. The extension is all the
  // text after the last dot, even across slashes: "/Documents/1.x/Pages/page" has the extension
  // "x/Pages/page" and finds 21. A piece name without an Override for its part falls back to the
  // part's extension, so page 1 under Documents/2 gives 2.
  const SLookupCase cases[] = {
      {"/Resources/a.png", S_OK, 12},
      {"/Resources/a.PNG", S_OK, 12},  // the case-ignoring walk
      {"/a.jpg", S_OK, 11},            // IMAGE/JPEG is stored as image/jpeg
      {"/a.tst", kNotFound, 0},        // a parameter makes the type unknown
      {"/a.noct", kNotFound, 0},
      {"/a.", kNotFound, 0},  // empty extension: the empty Default stored nothing
      {"/a.dup", S_OK, 11},   // the later of two equal Defaults counts
      {"/a.mix", S_OK, 14},
      {"/a.Mix", S_OK, 13},
      {"/a.MIX", S_OK, 13},  // "Mix" sorts before "mix"
      {"/Resources/special.png", S_OK, 11},  // Override beats Default
      {"/Resources/odd.png", S_OK, 12},      // an unknown Override counts as absent
      {"/Documents/Docs/1.fdoc", S_OK, 0},  // a relative PartName, resolved and normalised
      {"/Documents/1/Pages/1.fpage", S_OK, 1},
      {"/Documents/1/Pages/1.fpage/[0].piece", S_OK, 1},  // looked up by its part name
      {"/Documents/1/Pages/1.fpage/[3].last.piece", S_OK, 1},
      {"/Documents/2/Pages/1.fpage/[0].piece", S_OK, 2},
      {"../Fonts/a.odttf", S_OK, 7},  // one leading "../" removed, then the extension
      {"/Documents/1.x/Pages/page", S_OK, 21},
      {"/a.png b", kNotFound, 0},  // a space after the dot: no extension
      {"/a.png\\b", kNotFound, 0},
      {"/noextension", kNotFound, 0},
      {"/a.unknownonly", kNotFound, 0},
      {"/a.prefixed", kNotFound, 0},
      {"/a.other", kNotFound, 0},
  };
  for (const SLookupCase& c : cases) {
    // 99 is no content type, so it reveals whether a failed lookup wrote to the output. On failure
    // the caller's value must stay as it was.
    EXPSContentType type = static_cast<EXPSContentType>(99);
    EXPECT_EQ(c.result, m_types.GetContentType(c.name, &type)) << c.name;
    EXPECT_EQ(c.result == S_OK ? c.type : 99, static_cast<LONG>(type)) << c.name;
  }
}

// Three outcomes are kept apart: S_OK for a match, E_FAIL when a known type differs from the
// expected one, and not found when there is no known type to compare. Expecting 22, the unknown
// type, therefore does not match "/a.tst", whose declared type is unknown.
TEST_F(ContentTypesModel, CheckContentTypeKnownAnswers) {
  struct SCase {
    const char* name;
    LONG expected;
    HRESULT result;
  };
  const SCase cases[] = {
      {"/Resources/a.png", 12, S_OK},
      {"/Resources/a.png", 11, E_FAIL},
      {"/Resources/special.png", 11, S_OK},
      {"/Documents/1/Pages/1.fpage", 1, S_OK},
      // A piece name is looked up as it stands: no Override and no Default for
      // "piece" apply.
      {"/Documents/1/Pages/1.fpage/[0].piece", 1, kNotFound},
      {"../Fonts/a.odttf", 7, S_OK},
      {"/a.tst", 22, kNotFound},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(c.result, m_types.CheckContentType(c.name, static_cast<EXPSContentType>(c.expected))) << c.name;
  }
}

// Null pointers and empty names give different errors, and both are rejected before the table
// matters. GetTargets belongs to the shared handler interface but has no meaning for content
// types, so it reports E_NOTIMPL.
TEST_F(ContentTypesModel, ArgumentsAndHandlerMembers) {
  EXPSContentType type = ContentType_Unknown;
  EXPECT_EQ(E_POINTER, m_types.GetContentType(nullptr, &type));
  EXPECT_EQ(E_POINTER, m_types.GetContentType("/a.png", nullptr));
  EXPECT_EQ(E_INVALIDARG, m_types.GetContentType("", &type));
  EXPECT_EQ(E_INVALIDARG, m_types.GetContentType("a.piece", &type));  // a piece suffix without "/"
  EXPECT_EQ(E_POINTER, m_types.CheckContentType(nullptr, ContentType_Png));
  EXPECT_EQ(E_INVALIDARG, m_types.CheckContentType("", ContentType_Png));
  EXPECT_EQ(S_OK, m_types.Clear());
  EXPECT_EQ(S_OK, m_types.GetContentType("/a.png", &type));  // Clear keeps the declarations
  SPartNameList list;
  EXPECT_EQ(E_NOTIMPL, m_types.GetTargets(&list));
}

// A table that was never parsed is still usable: lookups fail normally, the output keeps its old
// value, and the folder is already the root.
TEST(ContentTypesEmpty, LookupsBeforeAnyDeclarationFindNothing) {
  CContentTypes types;
  EXPSContentType type = ContentType_Png;
  EXPECT_EQ(kNotFound, types.GetContentType("/a.png", &type));
  EXPECT_EQ(ContentType_Png, type);
  EXPECT_EQ("/", std::string(types.GetFolder().View()));
}

// Unrecognised text is not an error here: the call returns S_OK and yields 22, unlike
// GetContentType, which turns an unknown type into not found. Matching takes the whole string, so
// a trailing space or a parameter is enough to miss.
TEST(ContentTypesTable, FromNameFoldsAsciiCaseOnly) {
  struct SCase {
    const char* text;
    HRESULT result;
    LONG type;
  };
  const SCase cases[] = {
      {"image/png", S_OK, 12},
      {"IMAGE/PNG", S_OK, 12},
      {"image/tif", S_OK, 14},
      {"image/tiff", S_OK, 13},
      {"Application/Vnd.Ms-Package.Xps-FixedDocumentSequence+Xml", S_OK, 0},
      {"application/xml", S_OK, 21},
      {"image/png ", S_OK, 22},
      {"image/png;x=1", S_OK, 22},
      {"\xC4\xB0MAGE/PNG", S_OK, 22},  // a non-ASCII capital I is not folded
      {"", E_INVALIDARG, 22},
      {nullptr, E_POINTER, 22},
  };
  for (const SCase& c : cases) {
    // No row expects this starting value, so the check below proves that the output is overwritten
    // even when the call fails for empty or null text.
    EXPSContentType type = ContentType_FixedPage;
    EXPECT_EQ(c.result, CContentTypes::ContentTypeFromName(c.text, &type)) << (c.text ? c.text : "null");
    EXPECT_EQ(c.type, static_cast<LONG>(type)) << (c.text ? c.text : "null");
  }
  EXPECT_EQ(E_POINTER, CContentTypes::ContentTypeFromName("image/png", nullptr));
}

// This UTF-16 variant is case-sensitive, so "IMAGE/JPEG" becomes unknown where ContentTypeFromName
// would accept it. The return value only tells whether the pointers were usable; an unrecognised
// string still returns true.
TEST(ContentTypesTable, FromStringComparesExactly) {
  EXPSContentType type = ContentType_Png;
  EXPECT_TRUE(CContentTypes::ContentTypeFromString(u"image/jpeg", &type));
  EXPECT_EQ(ContentType_Jpeg, type);
  EXPECT_TRUE(CContentTypes::ContentTypeFromString(u"IMAGE/JPEG", &type));
  EXPECT_EQ(ContentType_Unknown, type);
  EXPECT_TRUE(CContentTypes::ContentTypeFromString(u"application/vnd.openxmlformats-package.relationships+xml", &type));
  EXPECT_EQ(ContentType_Relationships, type);
  EXPECT_FALSE(CContentTypes::ContentTypeFromString(nullptr, &type));
  EXPECT_FALSE(CContentTypes::ContentTypeFromString(u"image/png", nullptr));
}

// If two rows shared one text, the lookup would return the same index for both and one of them
// would fail the comparison. The unknown type and values outside the table have no string.
TEST(ContentTypesTable, StringsRoundTripThroughTheLookups) {
  for (LONG i = 0; i < CContentTypes::kTypeCount; ++i) {
    const char* text = nullptr;
    ASSERT_TRUE(CContentTypes::ContentTypeString(static_cast<EXPSContentType>(i), &text));
    EXPSContentType type = ContentType_Unknown;
    ASSERT_EQ(S_OK, CContentTypes::ContentTypeFromName(text, &type));
    EXPECT_EQ(i, static_cast<LONG>(type));  // no two rows are equal
  }
  const char* text = nullptr;
  EXPECT_FALSE(CContentTypes::ContentTypeString(ContentType_Unknown, &text));
  EXPECT_FALSE(CContentTypes::ContentTypeString(static_cast<EXPSContentType>(-1), &text));
  EXPECT_FALSE(CContentTypes::ContentTypeString(ContentType_Png, nullptr));
  ASSERT_TRUE(CContentTypes::ContentTypeString(ContentType_Png, &text));
  EXPECT_STREQ("image/png", text);
}

// The same string is reused for both calls, and the second result holds only its own line, so the
// output is replaced rather than appended to.
TEST(ContentTypesFormat, OverrideLine) {
  CStringA line;
  ASSERT_EQ(S_OK, CContentTypes::FormatOverride("Documents/1/FixedDocument.fdoc", ContentType_FixedDocument, &line));
  EXPECT_EQ(
      "<Override PartName=\"/Documents/1/FixedDocument.fdoc\" "
      "ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>\r\n",
      std::string(line.View()));
  // Only a "/" is added: no other normalisation.
  ASSERT_EQ(S_OK, CContentTypes::FormatOverride("/a/../b.png", ContentType_Png, &line));
  EXPECT_EQ("<Override PartName=\"/a/../b.png\" ContentType=\"image/png\"/>\r\n", std::string(line.View()));

  // The unknown type is a valid value without a string and gives not found, while 23 and -1 lie
  // outside the enum and share E_POINTER with the null arguments.
  EXPECT_EQ(kNotFound, CContentTypes::FormatOverride("/a", ContentType_Unknown, &line));
  EXPECT_EQ(E_POINTER, CContentTypes::FormatOverride("/a", static_cast<EXPSContentType>(23), &line));
  EXPECT_EQ(E_POINTER, CContentTypes::FormatOverride("/a", static_cast<EXPSContentType>(-1), &line));
  EXPECT_EQ(E_POINTER, CContentTypes::FormatOverride(nullptr, ContentType_Png, &line));
  EXPECT_EQ(E_POINTER, CContentTypes::FormatOverride("/a", ContentType_Png, nullptr));
}

// Names with XML special characters must survive writing and parsing. The name "/&amp;.png" is the
// telling one: its ampersand has to be escaped again, to "&amp;amp;", or it would read back as
// "/&.png". The body holds no Default, so only the Override can answer the lookups.
TEST(ContentTypesFormat, EscapedNamesReadBackUnchanged) {
  const char* names[] = {"/Docs/a&b\"c<d>e.fdoc", "/&amp;.png", "/q\"\".fpage"};
  std::string body;
  for (const char* name : names) {
    CStringA line;
    ASSERT_EQ(S_OK, CContentTypes::FormatOverride(name, ContentType_FixedDocument, &line));
    body += line.View();
  }
  EXPECT_NE(std::string::npos, body.find("PartName=\"/Docs/a&amp;b&quot;c&lt;d&gt;e.fdoc\""));
  CContentTypes types;
  ASSERT_EQ(S_OK, ParseXml(&types, Types(body)));
  for (const char* name : names) {
    EXPSContentType type = ContentType_Unknown;
    EXPECT_EQ(S_OK, types.GetContentType(name, &type)) << name;
    EXPECT_EQ(ContentType_FixedDocument, type) << name;
  }
}

// "/../../x" climbs above the root and cannot be resolved, and that error comes back as the result
// of the parse. Nothing is rolled back: the png entry read before it still answers, while the jpg
// entry after it is never reached. A failed parse thus leaves a partly filled table.
TEST(ContentTypesFailures, AnUnresolvablePartNameStopsTheParse) {
  CContentTypes types;
  const HRESULT hr = ParseXml(&types, Types("<Default Extension=\"png\" ContentType=\"image/png\"/>"
                                            "<Override PartName=\"/../../x\" ContentType=\"image/png\"/>"
                                            "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"));
  EXPECT_EQ(E_UNEXPECTED, hr);
  EXPSContentType type = ContentType_Unknown;
  EXPECT_EQ(S_OK, types.GetContentType("/a.png", &type));
  EXPECT_EQ(kNotFound, types.GetContentType("/a.jpg", &type));
}

}  // namespace
