// The relationships handler and its table, driven by real parses through the
// platform's SAX reader.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CRelationships.h"
#include "SaxTestSupport.h"

using namespace Korv;
using KorvTest::Names;
using KorvTest::ParseXml;

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
// The type names in these tests are one of these two prefixes plus a last segment. Types 0 to 8
// use the first, the later ones the second.
const char kXps[] = "http://schemas.microsoft.com/xps/2005/06/";
const char kOpc[] = "http://schemas.openxmlformats.org/package/2006/relationships/";

// The default namespace on the root covers the unprefixed children, which is what sets them apart
// from an element under another prefix.
std::string Rels(const std::string& body) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
         "</Relationships>";
}

// The values go into the markup as given, without escaping, so a target with an ampersand or a
// quote has to be written by FormatRelationship instead.
std::string Rel(const std::string& target, const std::string& type, const std::string& id = "R1") {
  return "<Relationship Target=\"" + target + "\" Id=\"" + id + "\" Type=\"" + type + "\"/>";
}

using Pairs = std::vector<std::pair<std::string, LONG>>;

// A source with no entries still answers S_OK and leaves the list null, which becomes an empty
// result here. Targets are copied into strings, so the pairs compare by value.
Pairs Stored(const CRelationships& handler, const char* source) {
  const CRelationshipList* list = nullptr;
  EXPECT_EQ(S_OK, handler.GetRelationships(source, &list));
  Pairs pairs;
  if (list == nullptr) return pairs;
  for (const SRelationship& r : *list) pairs.emplace_back(std::string(r.target.View()), r.type);
  return pairs;
}

// Uses one name both for the part and for the source, so the source is the key for lookups and its
// folder the base for relative targets: "t.png" for "/A/1.fpage" is stored as "/A/t.png".
HRESULT ParseFor(CRelationships& handler, const char* source, const std::string& body) {
  EXPECT_EQ(S_OK, handler.SetPartName(source));
  EXPECT_EQ(S_OK, handler.SetSourceName(source));
  return ParseXml(&handler, Rels(body));
}

// Twelve elements go in and seven come out. The ones dropped lack a target or a type, have either
// one empty, or belong to another namespace.
TEST(RelationshipsMarkup, PageResourcesKnownAnswers) {
  CRelationships handler;
  const std::string required = std::string(kXps) + "required-resource";
  std::string upper = required;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  const std::string body =
      Rel("../../../Resources/Fonts/a.odttf", required) + Rel("/Resources/Images/b.png", upper) +
      Rel("c.icc", "http://example.com/unknown-type") +
      "<Relationship Id=\"R9\" Type=\"" + required + "\"/>" +  // no Target
      "<Relationship Target=\"d.png\" Id=\"R9\"/>" +           // no Type
      Rel("", required) + Rel("e.png", "") +                   // empty values
      Rel("same.png", required, "R5") + Rel("same.png", required, "R5") +  // equal Ids both count
      Rel("http://example.com/x", required) +  // an external target is taken as a relative name
      "<p:Relationship xmlns:p=\"urn:p\" Target=\"f.png\" Type=\"" + required + "\"/>" +
      "<Relationship Target=\"g.png\" Type=\"" + std::string(kXps) + "printticket\" TargetMode=\"External\"/>";
  ASSERT_EQ(S_OK, ParseFor(handler, "/Documents/1/Pages/1.fpage", body));
  // Entries keep markup order, repeats included. The three steps up from "/Documents/1/Pages/"
  // reach the root, so the first target lands in "/Resources". A type in capitals still counts as
  // 5, and an unknown type is stored as 14 instead of being dropped.
  const Pairs expected = {
      {"/Resources/Fonts/a.odttf", 5},
      {"/Resources/Images/b.png", 5},
      {"/Documents/1/Pages/c.icc", 14},
      {"/Documents/1/Pages/same.png", 5},
      {"/Documents/1/Pages/same.png", 5},
      {"/Documents/1/Pages/http://example.com/x", 5},
      {"/Documents/1/Pages/g.png", 4},
  };
  EXPECT_EQ(expected, Stored(handler, "/Documents/1/Pages/1.fpage"));

  // Lookups are exact; an unknown source leaves the caller's pointer alone.
  const CRelationshipList* list = reinterpret_cast<const CRelationshipList*>(&handler);
  // Only the case of the path differs, and that is enough to miss. As the result is S_OK either
  // way, a caller has to preset the pointer to tell a miss from a hit.
  EXPECT_EQ(S_OK, handler.GetRelationships("/documents/1/pages/1.fpage", &list));
  EXPECT_EQ(reinterpret_cast<const CRelationshipList*>(&handler), list);
  EXPECT_EQ(E_POINTER, handler.GetRelationships("/", nullptr));
}

TEST(RelationshipsMarkup, SourcesAccumulateAndParsingTwiceStoresTwice) {
  CRelationships handler;
  const std::string thumb = std::string(kOpc) + "metadata/thumbnail";
  ASSERT_EQ(S_OK, ParseFor(handler, "/A/1.fpage", Rel("t.png", thumb)));
  ASSERT_EQ(S_OK, ParseFor(handler, "/B/1.fpage", Rel("t.png", thumb)));
  // Parsing the same source again appends to its list, so the thumbnail is there twice, while the
  // other source keeps its single entry.
  ASSERT_EQ(S_OK, ParseFor(handler, "/A/1.fpage", Rel("t.png", thumb)));
  EXPECT_EQ((Pairs{{"/A/t.png", 13}, {"/A/t.png", 13}}), Stored(handler, "/A/1.fpage"));
  EXPECT_EQ((Pairs{{"/B/t.png", 13}}), Stored(handler, "/B/1.fpage"));
  // Clear does not empty the table: both entries of the first source can still be fetched
  // afterwards.
  EXPECT_EQ(S_OK, handler.Clear());
  EXPECT_EQ(2u, Stored(handler, "/A/1.fpage").size());
}

TEST(RelationshipsTargets, PackageFixedRepresentationsInMarkupOrder) {
  CRelationships handler;
  SPartNameList list;
  EXPECT_EQ(kNotFound, handler.GetTargets(&list));
  ASSERT_EQ(S_OK, ParseFor(handler, "/A/1.fpage", Rel("x.fdseq", std::string(kXps) + "fixedrepresentation")));
  // The type matches here, but the source is a page, so there is still nothing to return.
  EXPECT_EQ(kNotFound, handler.GetTargets(&list));  // only the package's own relationships count

  const std::string fixed = std::string(kXps) + "fixedrepresentation";
  // The source "/" stands for the package itself. Of its three relationships the middle one has
  // another type and is skipped, and the relative target gains its leading slash by resolving
  // against the root.
  ASSERT_EQ(S_OK, ParseFor(handler, "/",
                           Rel("FixedDocumentSequence.fdseq", fixed) +
                               Rel("docProps/core.xml", std::string(kOpc) + "metadata/core-properties") +
                               Rel("/Other.fdseq", fixed)));
  ASSERT_EQ(S_OK, handler.GetTargets(&list));
  EXPECT_EQ((std::vector<std::string>{"/FixedDocumentSequence.fdseq", "/Other.fdseq"}), Names(list));
  EXPECT_EQ(E_POINTER, handler.GetTargets(nullptr));
}

// Takes each known type to its string and back, so the two directions cannot drift apart.
TEST(RelationshipsTable, TypeStringsAndLookups) {
  for (LONG i = 0; i < CRelationships::kTypeCount; ++i) {
    const char* text = nullptr;
    ASSERT_TRUE(CRelationships::RelationshipTypeString(static_cast<EXPSRelationshipType>(i), &text));
    const std::string uri(text);
    // A find result of 0 means that the string starts with the prefix.
    EXPECT_EQ(0u, uri.find(i <= 8 ? kXps : kOpc)) << uri;
    EXPSRelationshipType type = RelationshipType_Unknown;
    EXPECT_EQ(S_OK, CRelationships::RelationshipTypeFromString(text, &type));
    EXPECT_EQ(i, static_cast<LONG>(type));
  }
  const char* text = nullptr;
  EXPECT_FALSE(CRelationships::RelationshipTypeString(RelationshipType_Unknown, &text));
  EXPECT_FALSE(CRelationships::RelationshipTypeString(static_cast<EXPSRelationshipType>(-1), &text));
  EXPECT_FALSE(CRelationships::RelationshipTypeString(RelationshipType_Thumbnail, nullptr));
  ASSERT_TRUE(CRelationships::RelationshipTypeString(RelationshipType_FixedRepresentation, &text));
  EXPECT_STREQ("http://schemas.microsoft.com/xps/2005/06/fixedrepresentation", text);
  ASSERT_TRUE(CRelationships::RelationshipTypeString(RelationshipType_CoreProperties, &text));
  EXPECT_STREQ("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", text);

  // Starts from a real type so that the fall back to unknown is visible; both kinds of failure
  // overwrite the caller's value.
  EXPSRelationshipType type = RelationshipType_Thumbnail;
  EXPECT_EQ(kNotFound, CRelationships::RelationshipTypeFromString("http://example.com/x", &type));
  EXPECT_EQ(RelationshipType_Unknown, type);
  type = RelationshipType_Thumbnail;
  EXPECT_EQ(E_INVALIDARG, CRelationships::RelationshipTypeFromString("", &type));
  EXPECT_EQ(RelationshipType_Unknown, type);
  EXPECT_EQ(E_POINTER, CRelationships::RelationshipTypeFromString("x", nullptr));
  // Strings are matched without regard to case, as the stored types in the markup test are.
  EXPECT_EQ(S_OK, CRelationships::RelationshipTypeFromString(
                      "HTTP://SCHEMAS.MICROSOFT.COM/XPS/2005/06/PRINTTICKET", &type));
  EXPECT_EQ(RelationshipType_PrintTicket, type);
}

TEST(RelationshipsFormat, RelationshipLine) {
  CStringA line;
  // A target without a leading slash is given one, and the number becomes the Id after an "R".
  ASSERT_EQ(S_OK, CRelationships::FormatRelationship("FixedDocumentSequence.fdseq",
                                                     RelationshipType_FixedRepresentation, 1, &line));
  EXPECT_EQ(
      "\t<Relationship Target=\"/FixedDocumentSequence.fdseq\" Id=\"R1\" "
      "Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\"/>\r\n",
      std::string(line.View()));
  // The largest 32-bit number has to print as unsigned and not as -1. The "./" shows that a target
  // which already starts with a slash is written as it stands, not normalised.
  ASSERT_EQ(S_OK, CRelationships::FormatRelationship("/a/./b.png", RelationshipType_RequiredResource,
                                                     4294967295u, &line));
  EXPECT_EQ(
      "\t<Relationship Target=\"/a/./b.png\" Id=\"R4294967295\" "
      "Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\"/>\r\n",
      std::string(line.View()));

  // The unknown type is a valid value without a string and gives "not found". Values outside the
  // range, 15 and -1, are treated like a null argument.
  EXPECT_EQ(kNotFound, CRelationships::FormatRelationship("/a", RelationshipType_Unknown, 1, &line));
  EXPECT_EQ(E_POINTER, CRelationships::FormatRelationship("/a", static_cast<EXPSRelationshipType>(15), 1, &line));
  EXPECT_EQ(E_POINTER, CRelationships::FormatRelationship("/a", static_cast<EXPSRelationshipType>(-1), 1, &line));
  EXPECT_EQ(E_POINTER, CRelationships::FormatRelationship(nullptr, RelationshipType_Thumbnail, 1, &line));
  EXPECT_EQ(E_POINTER, CRelationships::FormatRelationship("/a", RelationshipType_Thumbnail, 1, nullptr));
}

// The second target holds text that already looks like an entity. Its ampersand has to be escaped
// as well, or the parser would read a quote back in its place.
TEST(RelationshipsFormat, EscapedTargetsReadBackUnchanged) {
  const char* targets[] = {"/Res/a&b\"c<d>e.png", "/&quot;.ttf"};
  std::string body;
  ULONG id = 1;
  for (const char* target : targets) {
    CStringA line;
    ASSERT_EQ(S_OK, CRelationships::FormatRelationship(target, RelationshipType_RequiredResource, id++, &line));
    body += line.View();
  }
  EXPECT_NE(std::string::npos, body.find("Target=\"/Res/a&amp;b&quot;c&lt;d&gt;e.png\""));
  CRelationships handler;
  ASSERT_EQ(S_OK, ParseFor(handler, "/P/1.fpage", body));
  EXPECT_EQ((Pairs{{targets[0], 5}, {targets[1], 5}}), Stored(handler, "/P/1.fpage"));
}

// From "/P/" two steps up would leave the package, so the second target cannot be resolved and its
// error ends the parse. The first target stays stored and the third is never reached.
TEST(RelationshipsFailures, AnUnresolvableTargetStopsTheParseAndKeepsWhatCameBefore) {
  CRelationships handler;
  const std::string type = std::string(kXps) + "required-resource";
  EXPECT_EQ(E_UNEXPECTED, ParseFor(handler, "/P/1.fpage", Rel("a.png", type) + Rel("../../b.png", type) +
                                                              Rel("c.png", type)));
  EXPECT_EQ((Pairs{{"/P/a.png", 5}}), Stored(handler, "/P/1.fpage"));
  EXPECT_EQ(E_POINTER, handler.SetSourceName(nullptr));
}

}  // namespace
