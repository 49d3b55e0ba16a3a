// The page parser: the document's shared values, the default profile, the
// client's colour-matching factory, precision, and pages made or refused.
#include <string>

#include <gtest/gtest.h>

#include "IClipCache.h"
#include "IColorCache.h"
#include "IColorMatchingFactory.h"
#include "ILockStream.h"
#include "IResourceCache.h"
#include "ISolidColorCache.h"
#include "PageTestSupport.h"
#include "atl/CComVariant.h"

using namespace Korv;
using namespace PageTest;

namespace {

// Stands for input that does not parse as XML: an unclosed element, an empty stream and text that
// is not XML all expect it.
const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Anything but a VT_UNKNOWN value gives null, so callers that need the object must check for it.
// The returned pointer holds its own reference, because value drops the variant's reference when
// it goes out of scope.
CComPtr<IUnknown> SharedObject(IPropertyMap* bag, const WCHAR* name) {
  CComVariant value;
  // The first character goes out as a number because a narrow stream cannot print a WCHAR string
  // as text: ResourceCache shows as 82, while ColorCache and ClipCache both show as 67.
  EXPECT_EQ(bag->GetSharedValue(name, &value), S_OK) << static_cast<int>(name[0]);
  CComPtr<IUnknown> object;
  if (value.vt == VT_UNKNOWN) object = value.punkVal;
  return object;
}

}  // namespace

TEST(PageParser, PublishesTheDocumentsSharedValues) {
  IXPSParser* parser = nullptr;
  IPropertyMap* bag = nullptr;
  // Both outputs are required, so a null in either place fails the call even when the other
  // pointer is good.
  EXPECT_EQ(CreateXPSParser(nullptr, &bag), E_POINTER);
  EXPECT_EQ(CreateXPSParser(&parser, nullptr), E_POINTER);
  SDocument document;
  struct SShared {
    const WCHAR* name;
    const IID* iid;
  };
  const SShared shared[] = {{u"ResourceCache", &IID_IResourceCache},
                            {u"ColorCache", &IID_IColorCache},
                            {u"ClipCache", &IID_IClipCache},
                            {u"SolidColorCache", &IID_ISolidColorCache}};
  for (const SShared& s : shared) {
    CComPtr<IUnknown> object = SharedObject(document.bag, s.name);
    // Asserting stops the test before the null pointer would be dereferenced below.
    ASSERT_TRUE(object);
    CComPtr<IUnknown> asked;
    // The bag hands out a bare IUnknown, so asking for the interface is what shows that the right
    // kind of cache sits under each name.
    EXPECT_EQ(object->QueryInterface(*s.iid, reinterpret_cast<void**>(&asked)), S_OK);
  }
  CComVariant fonts;
  // The count is already 1 before any page is parsed. The type is checked as well, since lVal is
  // the valid member of the variant just for VT_I4.
  ASSERT_EQ(document.bag->GetSharedValue(u"NumFontResources", &fonts), S_OK);
  EXPECT_EQ(fonts.vt, VT_I4);
  EXPECT_EQ(fonts.lVal, 1);
  // The parser answers its class identifier; its bag is the one handed out.
  void* object = nullptr;
  for (const IID* iid : {&IID_IUnknown, &IID_IXPSParser, &CLSID_XPSParser}) {
    ASSERT_EQ(document.parser->QueryInterface(*iid, &object), S_OK);
    // Each successful query adds a reference, which must be given back or the parser would outlive
    // the document.
    static_cast<IUnknown*>(object)->Release();
  }
  EXPECT_EQ(document.parser->QueryInterface(IID_IResourceCache, &object), E_NOINTERFACE);
  CComPtr<IPropertyMap> again;
  ASSERT_EQ(document.parser->GetPropertyBag(&again), S_OK);
  EXPECT_EQ(again.p, document.bag.p);
  EXPECT_EQ(document.parser->GetPropertyBag(nullptr), E_POINTER);
}

// No page is parsed successfully here, so good arguments meet E_PENDING. Null outputs are reported
// ahead of that state, and the code differs by method: E_POINTER from GetNavigator, E_INVALIDARG
// from the size and box getters.
TEST(PageParser, AnswersPendingBeforeAPageAndChecksItsArguments) {
  SDocument document;
  CComPtr<IGraphicsTreeNavigator> navigator;
  SSize size;
  SRect box;
  SParseStatistics statistics;
  EXPECT_EQ(document.parser->GetNavigator(&navigator), E_PENDING);
  EXPECT_EQ(document.parser->GetNavigator(nullptr), E_POINTER);
  EXPECT_EQ(document.parser->GetPageSize(&size), E_PENDING);
  EXPECT_EQ(document.parser->GetPageSize(nullptr), E_INVALIDARG);
  EXPECT_EQ(document.parser->GetContentBox(&box), E_PENDING);
  EXPECT_EQ(document.parser->GetContentBox(nullptr), E_INVALIDARG);
  EXPECT_EQ(document.parser->GetBleedBox(&box), E_PENDING);
  EXPECT_EQ(document.parser->GetBleedBox(nullptr), E_INVALIDARG);
  EXPECT_EQ(document.parser->GetStatistics(&statistics), E_PENDING);
  // Of the three values tried, 0 and 1 are accepted and 2 is out of range.
  EXPECT_EQ(document.parser->SetGeometryPrecision(2), E_INVALIDARG);
  EXPECT_EQ(document.parser->SetGeometryPrecision(1), S_OK);
  EXPECT_EQ(document.parser->SetGeometryPrecision(0), S_OK);
  CComPtr<IPageGraphics> page;
  const CComBSTR base(u"/");
  EXPECT_EQ(document.parser->ParsePage(nullptr, base, StreamOf(Page("")), &page), E_POINTER);
  EXPECT_EQ(document.parser->ParsePage(document.provider, base, nullptr, &page), E_POINTER);
  EXPECT_EQ(document.parser->ParsePage(document.provider, base, StreamOf(Page("")), nullptr), E_POINTER);
  // The bad arguments must be refused before the default profile is requested, so the fake
  // provider has seen no request.
  EXPECT_EQ(document.provider->builtInCount, 0);
}

TEST(PageParser, MakesAPageSharingTheBag) {
  SDocument document;
  CComPtr<IPageGraphics> page;
  // The unknown element does not fail the page; it is counted and leaves no node in the tree.
  ASSERT_EQ(document.ParsePage(Page("<Canvas><Canvas/></Canvas><Unknown/>"), &page), S_OK);
  ASSERT_TRUE(page);
  CComPtr<IPropertyMap> bag;
  ASSERT_EQ(page->GetPropertyBag(&bag), S_OK);
  EXPECT_EQ(bag.p, document.bag.p);
  SParseStatistics statistics;
  ASSERT_EQ(page->GetStatistics(&statistics), S_OK);
  // Nested canvases count one by one: the outer and the inner make 2.
  EXPECT_EQ(statistics[CounterCanvas], 2);
  EXPECT_EQ(statistics[CounterFixedPage], 1);
  EXPECT_EQ(statistics[CounterUnknownElement], 1);
  CComPtr<IGraphicsTreeNavigator> tree;
  ASSERT_EQ(page->GetGraphicsTree(&tree), S_OK);
  // The root holds one canvas, which holds another. A node for the unknown element would show as a
  // further letter after the inner brackets.
  EXPECT_EQ(Shape(tree), "R[C[C]]");
  CComPtr<IGraphicsTreeNavigator> last;
  ASSERT_EQ(document.parser->GetNavigator(&last), S_OK);
  // The parser keeps the navigator of its latest page, and it is the same object as the page's own
  // tree, not a copy.
  EXPECT_EQ(last.p, tree.p);
  // Once a page has been parsed, a null output is accepted here, unlike in the size and box
  // getters.
  EXPECT_EQ(document.parser->GetStatistics(nullptr), S_OK);
}

TEST(PageParser, FetchesTheDefaultProfileOnce) {
  SDocument document;
  ASSERT_EQ(document.ParsePage(Page("")), S_OK);
  ASSERT_EQ(document.ParsePage(Page("")), S_OK);
  // Two pages, one request: the second page finds the profile that the first one left in the bag.
  EXPECT_EQ(document.provider->builtInCount, 1);
  CComPtr<IUnknown> profile = SharedObject(document.bag, u"DefaultProfile");
  CComPtr<ILockStream> bytes;
  ASSERT_EQ(profile->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&bytes)), S_OK);
  STATSTG stat = {};
  // The flag 1 is STATFLAG_NONAME, so Stat returns no allocated name that would have to be freed.
  ASSERT_EQ(bytes->Stat(&stat, 1), S_OK);
  const unsigned char* srgb = nullptr;
  std::size_t srgbSize = 0;
  ASSERT_TRUE(GetBuiltInProfileBytes(0, &srgb, &srgbSize));
  // Just the length is compared with the built-in profile, not the bytes.
  EXPECT_EQ(stat.cbSize.QuadPart, srgbSize);
  CComVariant uri;
  ASSERT_EQ(document.bag->GetSharedValue(u"DefaultProfileURI", &uri), S_OK);
  ASSERT_EQ(uri.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(uri.bstrVal), u"StdResICCsRGB");

  // A client's own profile, set before the first page, is kept.
  SDocument client;
  // An empty stream is enough, since the test compares the object's identity and not its content.
  CComPtr<ILockStream> own;
  ASSERT_EQ(CreateLockStream(0, &own), S_OK);
  CComVariant value(static_cast<IUnknown*>(own.p));
  ASSERT_EQ(client.bag->SetSharedValue(u"DefaultProfile", &value), S_OK);
  ASSERT_EQ(client.ParsePage(Page("")), S_OK);
  EXPECT_EQ(client.provider->builtInCount, 0);
  EXPECT_EQ(SharedObject(client.bag, u"DefaultProfile").p, static_cast<IUnknown*>(own.p));
  // The URI is published together with the built-in profile, so a client that brings its own
  // profile finds no URI in the bag.
  CComVariant none;
  EXPECT_EQ(client.bag->GetSharedValue(u"DefaultProfileURI", &none), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

TEST(PageParser, TakesTheClientsColourMatchingFactory) {
  SDocument document;
  // Holding the first cache keeps its address in use. Were it freed, a new cache could land at the
  // same address and the comparison below would fail by chance.
  const CComPtr<IUnknown> firstCache = SharedObject(document.bag, u"ColorCache");
  CComPtr<IColorMatchingFactory> factory;
  ASSERT_EQ(CreateColorMatchingFactory(&factory), S_OK);
  CComVariant value(static_cast<IUnknown*>(factory.p));
  // The factory is set as a property, not as a shared value, and takes effect when the next page
  // is parsed.
  ASSERT_EQ(document.bag->SetProperty(u"ColorMatchingFactory", &value), S_OK);
  ASSERT_EQ(document.ParsePage(Page("")), S_OK);
  const CComPtr<IUnknown> secondCache = SharedObject(document.bag, u"ColorCache");
  EXPECT_NE(secondCache.p, firstCache.p);
  // The same factory again changes nothing.
  ASSERT_EQ(document.ParsePage(Page("")), S_OK);
  EXPECT_EQ(SharedObject(document.bag, u"ColorCache").p, secondCache.p);
  // Another one replaces the cache again.
  CComPtr<IColorMatchingFactory> other;
  ASSERT_EQ(CreateColorMatchingFactory(&other), S_OK);
  CComVariant otherValue(static_cast<IUnknown*>(other.p));
  ASSERT_EQ(document.bag->SetProperty(u"ColorMatchingFactory", &otherValue), S_OK);
  ASSERT_EQ(document.ParsePage(Page("")), S_OK);
  EXPECT_NE(SharedObject(document.bag, u"ColorCache").p, secondCache.p);

  // A value that is no object is refused; an object that is no factory too.
  CComVariant text(u"factory");
  // Setting the property succeeds whatever it holds; the refusal comes from ParsePage. A string
  // gives E_INVALIDARG, and an object that lacks the factory interface gives E_NOINTERFACE.
  ASSERT_EQ(document.bag->SetProperty(u"ColorMatchingFactory", &text), S_OK);
  EXPECT_EQ(document.ParsePage(Page("")), E_INVALIDARG);
  CComVariant notFactory(SharedObject(document.bag, u"ClipCache").p);
  ASSERT_EQ(document.bag->SetProperty(u"ColorMatchingFactory", &notFactory), S_OK);
  EXPECT_EQ(document.ParsePage(Page("")), E_NOINTERFACE);
}

TEST(PageParser, FailedPagesLeaveTheOutputAlone) {
  struct SRow {
    const char* name;
    std::string markup;
    HRESULT hr;
  };
  // The first row closes FixedPage while Canvas is still open. The last two are well-formed XML
  // and fail for what they contain, so each has its own code.
  const SRow rows[] = {
      {"malformed", Page("<Canvas>"), kMalformed},
      {"zero bytes", "", kMalformed},
      {"not XML", "%PDF-1.4", kMalformed},
      {"an element failing", Page("<Path.Fill/>"), HRESULT_FROM_WIN32(ERROR_NOT_FOUND)},
      {"no namespace", "<FixedPage/>", E_INVALIDARG},
  };
  for (const SRow& row : rows) {
    // A fresh document for each row ensures that the statistics read below cannot come from an
    // earlier row's page.
    SDocument document;
    // A marker address that is compared but not dereferenced. It has to be a raw pointer, because
    // a CComPtr would call Release on it when destroyed.
    IPageGraphics* untouched = reinterpret_cast<IPageGraphics*>(0x1234);
    const CComBSTR base(u"/");
    // The parser is called directly because SDocument::ParsePage passes its own local pointer and
    // then overwrites the caller's, which would hide whether the output was left alone.
    EXPECT_EQ(document.parser->ParsePage(document.provider, base, StreamOf(row.markup), &untouched), row.hr)
        << row.name;
    EXPECT_EQ(untouched, reinterpret_cast<IPageGraphics*>(0x1234)) << row.name;
    // The failed handler answers for the last page.
    SParseStatistics statistics;
    // Even a failed parse ends the E_PENDING state that a new parser reports.
    EXPECT_EQ(document.parser->GetStatistics(&statistics), S_OK) << row.name;
  }
}

TEST(PageParser, ClearsItsCaches) {
  SDocument document;
  ASSERT_EQ(document.ParsePage(Page("")), S_OK);
  CComPtr<IResourceCache> cache;
  // The query gives cache its own reference, so it stays valid after the temporary from
  // SharedObject is gone.
  ASSERT_EQ(SharedObject(document.bag, u"ResourceCache")->QueryInterface(IID_IResourceCache,
                                                                           reinterpret_cast<void**>(&cache)),
            S_OK);
  BOOL found = FALSE;
  // Parsing a page also puts the default profile into the resource cache, with its URI as the key.
  ASSERT_EQ(cache->Contains(u"StdResICCsRGB", &found), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(document.parser->ClearCaches(), S_OK);
  // The same cache object is asked again, so ClearCaches has to empty it in place; swapping a new
  // cache into the bag would leave the entry here.
  ASSERT_EQ(cache->Contains(u"StdResICCsRGB", &found), S_OK);
  EXPECT_FALSE(found);
}
