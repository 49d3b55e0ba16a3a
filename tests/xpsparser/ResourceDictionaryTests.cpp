// Resource dictionaries: keys and references, scopes, dictionary parts named
// by Source (opened once per document, parsed per use, resolved against their
// own folder) and the guards against Source cycles and blow-up.
#include <string>

#include <gtest/gtest.h>

#include "IGraphicRoot.h"
#include "PageTestSupport.h"
#include "ParserTestSupport.h"

using namespace Korv;
using namespace PageTest;

namespace {

// Three kinds of miss end in this one code: a key that no open scope holds, a key held under
// another kind, and a store whose object was not supplied.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// The default figures make a path of two segment types, a move and a line, so a SegmentCount of 2
// below stands for this default. A test that must tell two entries apart passes other figures.
std::string Geometry(const std::string& key, const std::string& figures = "M 0,0 L 1,1") {
  return "<PathGeometry x:Key=\"" + key + "\" Figures=\"" + figures + "\"/>";
}

// The element declares no namespaces of its own, so it has to sit inside markup that does. A
// dictionary part whose root itself carries a Source, such as d.dict below, writes its
// declarations out by hand.
std::string SourceOf(const std::string& source, const std::string& body = "") {
  return "<ResourceDictionary Source=\"" + source + "\">" + body + "</ResourceDictionary>";
}

// The lookup an element handler makes for an attribute value.
HRESULT LookUp(SHandler& h, const std::u16string& value) {
  return ParserTest::Catch([&] {
           CSubString key;
           // E_ABORT marks text that is no reference at all. It differs from the codes the lookup
           // gives for an empty key and for a missing one, so a row can tell at which step its
           // value stopped.
           if (!ParserTest::View(value).IsStaticResource(&key)) KORV_THROW(E_ABORT);
           h->GetStaticGeometry(key);
         })
      .hr;
}

std::size_t SegmentCount(const CComPtr<IDataPath>& path) {
  // A null path counts as 0, so a failed lookup shows up as a wrong count in the caller instead of
  // a null dereference here.
  if (!path) return 0;
  CComPtr<IPointBuffer> buffer;
  EXPECT_EQ(path->GetGeometry(&buffer), S_OK);
  return buffer->GetTypeCount();
}

}  // namespace

TEST(ResourceDictionary, ReferenceSyntaxAndKeys) {
  SDocument document;
  // The two "dup" entries differ in length, one segment type against three, so the count read back
  // below tells which of them survived.
  SHandler h(document, Dictionary(Geometry("g") + Geometry("brush") + Geometry("dup", "M 0,0") +
                                  Geometry("dup", "M 0,0 L 1,1 2,2")));
  ASSERT_EQ(h.hr, S_OK);
  struct SRow {
    std::u16string value;
    HRESULT hr;
  };
  // The opening "{StaticResource" is 15 characters. One more character is passed over whatever it
  // is, then any further spaces, and the last character of the value is cut off. "{StaticResource
  // gx" leaves "gx" and then "g", which is found. "{StaticResource?}" leaves nothing: it is still
  // a reference, but the lookup refuses its empty key with E_INVALIDARG.
  const SRow rows[] = {
      {u"{StaticResource g}", S_OK},
      {u"{StaticResource    g}", S_OK},
      {u"{StaticResource\tg}", S_OK},
      {u"{StaticResource g }", kNotFound},  // the trailing space stays in the key
      {u"{StaticResource G}", kNotFound},   // keys are case-sensitive
      {u"{StaticResource gx", S_OK},        // the last character is dropped whatever it is: "g"
      {u"{StaticResource", E_ABORT},        // 15 characters: no reference
      {u"{StaticResource?}", E_INVALIDARG},
      {u"{StaticResource}", E_INVALIDARG},
      {u"{StaticResource   }", E_INVALIDARG},
      {u"{staticresource g}", E_ABORT},
  };
  for (const SRow& row : rows) EXPECT_EQ(LookUp(h, row.value), row.hr) << ParserTest::Narrow(row.value);
  // A later entry replaces an earlier one of the same key.
  EXPECT_EQ(SegmentCount(h->GetStaticGeometry(ParserTest::View(u"dup"))), 3u);
  // Kinds: a geometry is found as nothing else.
  EXPECT_EQ(ParserTest::Catch([&] { h->GetStaticBrush(ParserTest::View(u"g")); }).hr, kNotFound);
  EXPECT_EQ(ParserTest::Catch([&] { h->GetStaticVisual(ParserTest::View(u"g")); }).hr, kNotFound);
  EXPECT_EQ(ParserTest::Catch([&] { h->GetStaticTransform(ParserTest::View(u"g")); }).hr, kNotFound);
  // An empty key is a bad argument, not a miss, which is why the references with empty keys above
  // expect E_INVALIDARG and not kNotFound.
  EXPECT_EQ(ParserTest::Catch([&] { h->FindResource(ParserTest::View(u"")); }).hr, E_INVALIDARG);
}

TEST(ResourceDictionary, ScopesFollowTheElementsThatOpenThem) {
  SDocument document;
  // "page" is a geometry in the outer scope and becomes a transform in the inner one, so the
  // lookups below show both the shadowing and its end.
  SHandler h(document, Dictionary(Geometry("page")));
  ASSERT_EQ(h.hr, S_OK);
  // As a Canvas does: open a scope, store inside, restore at its end.
  h->Scopes().Open();
  // The store call takes no key. It files the transform under the key held in the context, so the
  // key has to be set before each store.
  h->Context().key = CComBSTR(u"inner");
  h->StoreTransformResource(CTransformT<double>(2, 0, 0, 2, 0, 0));
  h->Context().key = CComBSTR(u"page");
  h->StoreTransformResource(CTransformT<double>(3, 0, 0, 3, 0, 0));
  EXPECT_EQ(h->GetStaticTransform(ParserTest::View(u"inner")).m11, 2.0);
  EXPECT_EQ(h->GetStaticTransform(ParserTest::View(u"page")).m11, 3.0);  // the inner entry shadows the outer
  // Restoring drops both transforms at once: "inner" can no longer be found, and "page" is the
  // two-segment outer geometry again.
  h->Scopes().Restore();
  EXPECT_EQ(ParserTest::Catch([&] { h->GetStaticTransform(ParserTest::View(u"inner")); }).hr, kNotFound);
  EXPECT_EQ(SegmentCount(h->GetStaticGeometry(ParserTest::View(u"page"))), 2u);
  // There was one Open and it has been restored already, so a further Restore has nothing to go
  // back to and must fail.
  EXPECT_EQ(ParserTest::Catch([&] { h->Scopes().Restore(); }).hr, E_UNEXPECTED);
  // Visual keys come from the element's own x:Key text.
  CComPtr<IGraphicsTreeNavigator> navigator;
  CComPtr<IGraphicRoot> root;
  ASSERT_EQ(h->Factory()->CreateRoot(&root), S_OK);
  ASSERT_EQ(h->Factory()->CreateNavigator(root, &navigator), S_OK);
  h->StoreVisualResource(ParserTest::View(u"tree"), navigator);
  // Comparing raw pointers shows that the lookup returns the stored navigator itself and not a
  // copy of the tree.
  EXPECT_EQ(h->GetStaticVisual(ParserTest::View(u"tree")).p, navigator.p);
  EXPECT_EQ(ParserTest::Catch([&] { h->StoreVisualResource(ParserTest::View(u""), navigator); }).hr, E_INVALIDARG);
  // Stores without their object fail.
  EXPECT_EQ(ParserTest::Catch([&] { h->StoreBrushResource(); }).hr, kNotFound);
}

TEST(ResourceDictionary, CanvasScopesAreBalancedInMarkup) {
  SDocument document;
  SHandler h(document, Page("<FixedPage.Resources>" + Dictionary(Geometry("a")) + "</FixedPage.Resources>"
                            "<Canvas><Canvas.Resources>" + Dictionary(Geometry("b")) + "</Canvas.Resources>"
                            "<Canvas/></Canvas><Canvas/>"));
  EXPECT_EQ(h.hr, S_OK);
  // No scope may stay saved after the parse, whether a canvas has resources, lies inside another
  // canvas or is empty.
  EXPECT_EQ(h->Scopes().SavedCount(), 0u);
  EXPECT_EQ(Shape(h), "R[C[C]C]");
}

TEST(ResourceDictionary, SourcePartsAreOpenedOncePerDocumentAndResolvedInTheirFolder) {
  SDocument document;
  // d.dict names e.dict relative to its own folder.
  document.provider->AddPart(u"/Documents/1/Resources/d.dict",
                             std::string("<ResourceDictionary xmlns=\"") + kXps + "\" xmlns:x=\"" + kKey +
                                 "\" Source=\"inner/e.dict\">" + Geometry("d") + "</ResourceDictionary>",
                             ResourceKind_ResourceDictionary);
  document.provider->AddPart(u"/Documents/1/Resources/inner/e.dict", Dictionary(Geometry("e")),
                             ResourceKind_ResourceDictionary);
  // Both texts lead to one part. From /Documents/1/Pages/ the first goes up one folder and into
  // Resources; from /Documents/2/Pages/ the second goes up two, to /Documents/, and then down into
  // 1/Resources.
  const std::string first = Dictionary(SourceOf("../Resources/d.dict"));
  const std::string second = Dictionary(SourceOf("../../1/Resources/d.dict"));
  SHandler a(document, first, u"/Documents/1/Pages/");
  SHandler b(document, second, u"/Documents/2/Pages/");
  ASSERT_EQ(a.hr, S_OK);
  ASSERT_EQ(b.hr, S_OK);
  // Each page parses d.dict again and finds its resources; those of the part
  // that d.dict names stay in d.dict's own handler.
  for (SHandler* h : {&a, &b}) {
    // The assignment happens inside Catch, so after a throw the pointer is still null and the
    // count below reads 0.
    CComPtr<IDataPath> found;
    EXPECT_EQ(ParserTest::Catch([&] { found = (*h)->GetStaticGeometry(ParserTest::View(u"d")); }).hr, S_OK);
    EXPECT_EQ(SegmentCount(found), 2u);
    EXPECT_EQ(ParserTest::Catch([&] { (*h)->GetStaticGeometry(ParserTest::View(u"e")); }).hr, kNotFound);
  }
  // Two pages parsed each dictionary, yet each part was opened once. The second page's different
  // wording and folder did not bring about another open.
  EXPECT_EQ(document.provider->opens[u"/Documents/1/Resources/d.dict"], 1);
  EXPECT_EQ(document.provider->opens[u"/Documents/1/Resources/inner/e.dict"], 1);
  EXPECT_EQ(document.provider->openCount, 2);
  // The provider saw one base per open: the page's folder for d.dict, then the folder of d.dict
  // itself for inner/e.dict.
  ASSERT_EQ(document.provider->bases.size(), 2u);
  EXPECT_EQ(document.provider->bases[0], u"/Documents/1/Pages/");
  EXPECT_EQ(document.provider->bases[1], u"/Documents/1/Resources/");

  // The same written name in another folder is another part.
  document.provider->AddPart(u"/Documents/3/Resources/d.dict", Dictionary(Geometry("d3")),
                             ResourceKind_ResourceDictionary);
  // This handler reuses the text of the first page, but from folder 3 it resolves to
  // /Documents/3/Resources/d.dict. Parts matched by their written name would wrongly yield "d"
  // here and not "d3".
  SHandler c(document, first, u"/Documents/3/Pages/");
  ASSERT_EQ(c.hr, S_OK);
  EXPECT_EQ(SegmentCount(c->GetStaticGeometry(ParserTest::View(u"d3"))), 2u);
  EXPECT_EQ(ParserTest::Catch([&] { c->GetStaticGeometry(ParserTest::View(u"e")); }).hr, kNotFound);
}

TEST(ResourceDictionary, SourceFailures) {
  SDocument document;
  document.provider->AddPart(u"/Documents/1/Pages/image.png", std::string("\x89PNG"), ResourceKind_Png);
  document.provider->AddPart(u"/Documents/1/Pages/self.dict", Dictionary(SourceOf("self.dict")),
                             ResourceKind_ResourceDictionary);
  document.provider->AddPart(u"/Documents/1/Pages/a.dict", Dictionary(SourceOf("b.dict")),
                             ResourceKind_ResourceDictionary);
  document.provider->AddPart(u"/Documents/1/Pages/b.dict", Dictionary(SourceOf("a.dict")),
                             ResourceKind_ResourceDictionary);
  document.provider->AddPart(u"/Documents/1/Pages/bad.dict", Dictionary("<Canvas>"), ResourceKind_ResourceDictionary);
  document.provider->AddPart(u"/Documents/1/Pages/folder.dict", Dictionary(""), ResourceKind_ResourceDictionary);
  document.provider->FindPart(u"/Documents/1/Pages/folder.dict")->folder = u"/Documents/1/Pages";
  // A chain of parts: chain0 names chain1 ... chain9.
  for (int i = 0; i < 10; ++i) {
    // The last part, chain9, names nothing. Entering at chain2 therefore parses 8 parts and
    // entering at chain1 parses 9, one on each side of the depth limit.
    const std::string next = i < 9 ? SourceOf("chain" + std::to_string(i + 1) + ".dict") : "";
    document.provider->AddPart(u"/Documents/1/Pages/chain" + ParserTest::U16(std::to_string(i)) + u".dict",
                               Dictionary(next), ResourceKind_ResourceDictionary);
  }
  document.provider->AddPart(u"/Documents/1/Pages/leaf.dict", Dictionary(Geometry("leaf")),
                             ResourceKind_ResourceDictionary);
  std::string many1024;
  // Every one of these elements parses leaf.dict again, so the text uses up the limit of 1024
  // exactly and one more Source goes over it.
  for (int i = 0; i < 1024; ++i) many1024 += SourceOf("leaf.dict");
  struct SRow {
    const char* name;
    std::string body;
    HRESULT hr;
  };
  const SRow rows[] = {
      {"an image", SourceOf("image.png"), E_INVALIDARG},
      {"an absent part", SourceOf("none.dict"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"an empty Source", SourceOf(""), E_INVALIDARG},
      {"a folder without its slash", SourceOf("folder.dict"), E_FAIL},
      {"malformed markup in the part", SourceOf("bad.dict"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
      {"a part naming itself", SourceOf("self.dict"), E_INVALIDARG},
      {"a cycle of two parts", SourceOf("a.dict"), E_INVALIDARG},
      {"a chain of 8 parts", SourceOf("chain2.dict"), S_OK},
      {"a chain of 9 parts", SourceOf("chain1.dict"), E_INVALIDARG},
      {"1024 dictionary parses", many1024, S_OK},
      {"1025 dictionary parses", many1024 + SourceOf("leaf.dict"), E_INVALIDARG},
  };
  for (const SRow& row : rows) {
    // All rows share the document but each gets a new handler. The count of parses starts afresh
    // with it; otherwise the 1024 row, coming after the chain rows, would already fail.
    SHandler h(document, Dictionary(row.body));
    EXPECT_EQ(h.hr, row.hr) << row.name;
  }
  // The two long rows parse this part some two thousand times between them, and still it is opened
  // once.
  EXPECT_EQ(document.provider->opens[u"/Documents/1/Pages/leaf.dict"], 1);
}

// A failure inside a dictionary part is described at its own element, not at
// the ResourceDictionary element whose Source named the part.
TEST(ResourceDictionary, FailureInAPartIsDescribedWhereItHappened) {
  SDocument document;
  document.provider->AddPart(u"/Documents/1/Pages/colour.dict",
                             Dictionary("<SolidColorBrush x:Key=\"B\" Color=\"#GG0000\"/>"),
                             ResourceKind_ResourceDictionary);
  document.provider->AddPart(u"/Documents/1/Pages/tile.dict",
                             Dictionary("<ImageBrush x:Key=\"I\" TileMode=\"Diagonal\" ImageSource=\"a.png\" "
                                        "Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\" ViewboxUnits=\"Absolute\" "
                                        "ViewportUnits=\"Absolute\"/>"),
                             ResourceKind_ResourceDictionary);
  const struct {
    const char* source;
    std::string description;
  } rows[] = {
      {"colour.dict", "Error parsing hex digit: element SolidColorBrush, attribute Color, value \"#GG0000\""},
      {"tile.dict", "Error parsing TileMode: element ImageBrush, attribute TileMode, value \"Diagonal\""},
  };
  // Each part is reached by two routes, a bare dictionary and the resources of a full page, and
  // both must report the same element, attribute and value from inside the part.
  for (const auto& row : rows) {
    SHandler h(document, Dictionary(SourceOf(row.source)));
    EXPECT_EQ(h.hr, E_INVALIDARG) << row.source;
    EXPECT_EQ(h.description, row.description) << row.source;
    EXPECT_EQ(document.ParsePage(Page("<FixedPage.Resources>" + SourceOf(row.source) + "</FixedPage.Resources>")),
              E_INVALIDARG);
    EXPECT_EQ(document.description, row.description) << row.source;
  }
}
