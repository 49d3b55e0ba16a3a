// The pipeline part objects: identities, URIs, streams, compression, the font
// part's content-type and option rules, and the part iterator.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "CXPSDocument.h"
#include "CXPSFixedDocument.h"
#include "CXPSFixedDocumentSequence.h"
#include "CXPSFixedPage.h"
#include "CXPSPartColorProfile.h"
#include "CXPSPartFont.h"
#include "CXPSPartGeneric.h"
#include "CXPSPartImage.h"
#include "CXPSPartIterator.h"
#include "CXPSPartPrintTicket.h"
#include "CXPSPartRelationships.h"
#include "CXPSPartResourceDictionary.h"
#include "CXPSPartThumbnail.h"
#include "CXPSReadFile.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

const char kGuidFont[] = "/Resources/0B5F6CF9-3C1A-4C3E-9F5E-2A9D0B6C1E7F.odttf";
const char16_t kFontType[] = u"application/vnd.ms-opentype";
const char16_t kObfuscatedFontType[] = u"application/vnd.ms-package.obfuscated-opentype";

// A relationships object without a source: settled, holding what is set on it.
CComPtr<IXPSPartRelationships> NewRelationships(const char* name = "/P/1.fpage") {
  CComPtr<IXPSPartRelationships> relationships;
  // ASSERT cannot be used here: it leaves with a bare return, and this function has to return a
  // pointer.
  EXPECT_EQ(S_OK, CXPSPartRelationships::Create(name, true, nullptr, &relationships));
  return relationships;
}

// Takes over the reference the object was created with. Writing p directly adds no reference, so
// the smart pointer's own Release at the end is the one that frees the object. An ordinary
// assignment would add a second reference and leak the object. The tests below use the same
// pattern wherever they write p from new.
template <class T>
CComPtr<IUnknown> Own(T* object) {
  CComPtr<IUnknown> held;
  held.p = static_cast<IUnknown*>(object);
  return held;
}

// One row of the identity table. The identifiers in answered must be accepted, and the rest of
// kAllIids must be refused. make is a function, so an object is created only when its row is
// reached.
struct SIdentityCase {
  const char* name;
  std::function<CComPtr<IUnknown>()> make;
  std::vector<const IID*> answered;
};

// An interface that is added to a class belongs here as well as in its row: an identifier missing
// from this list is not queried by the loop, so a wrong answer to it would go unnoticed.
const IID* const kAllIids[] = {&IID_IUnknown,          &IID_IPartBase,         &IID_IFixedPage,
                               &IID_IXpsDocument,      &IID_IFixedDocumentSequence, &IID_IFixedDocument,
                               &IID_IPartImage,        &IID_IPartFont,         &IID_IPartFont2,
                               &IID_IPartThumbnail,    &IID_IPartPrintTicket,  &IID_IPartColorProfile,
                               &IID_IPartResourceDictionary, &IID_IXpsPartIterator};

TEST(PartObjectsIdentity, EveryClassAnswersItsIdentifiersWithOnePointer) {
  // Has to outlive the table, because the [&] rows capture it by reference and read it when make
  // is called.
  CComPtr<IXPSPartRelationships> relationships = NewRelationships();
  const SIdentityCase cases[] = {
      {"document", [&] { return Own(static_cast<IXpsDocument*>(new CXPSDocument(relationships))); },
       {&IID_IUnknown, &IID_IXpsDocument}},
      {"sequence",
       [&] { return Own(static_cast<IFixedDocumentSequence*>(new CXPSFixedDocumentSequence(relationships, "/s"))); },
       {&IID_IUnknown, &IID_IFixedDocumentSequence}},
      {"fixed document",
       [&] { return Own(static_cast<IFixedDocument*>(new CXPSFixedDocument(relationships, "/d"))); },
       {&IID_IUnknown, &IID_IFixedDocument}},
      {"page",
       [&] { return Own(static_cast<IFixedPage*>(new CXPSFixedPage(relationships, "/p", nullptr, nullptr))); },
       {&IID_IUnknown, &IID_IPartBase, &IID_IFixedPage}},
      {"image", [] { return Own(static_cast<IPartImage*>(new CXPSPartImage("/i.png", nullptr, nullptr))); },
       {&IID_IUnknown, &IID_IPartBase, &IID_IPartImage}},
      {"font",
       [] { return Own(static_cast<IPartFont2*>(new CXPSPartFont("/f.ttf", ContentType_OpenType, nullptr, nullptr))); },
       {&IID_IUnknown, &IID_IPartBase, &IID_IPartFont, &IID_IPartFont2}},
      {"thumbnail",
       [] { return Own(static_cast<IPartThumbnail*>(new CXPSPartThumbnail("/t.png", nullptr, nullptr))); },
       {&IID_IUnknown, &IID_IPartBase, &IID_IPartThumbnail}},
      {"print ticket",
       [] { return Own(static_cast<IPartPrintTicket*>(new CXPSPartPrintTicket("/pt.xml", nullptr, nullptr))); },
       {&IID_IUnknown, &IID_IPartBase, &IID_IPartPrintTicket}},
      {"colour profile",
       [] { return Own(static_cast<IPartColorProfile*>(new CXPSPartColorProfile("/c.icc", nullptr, nullptr))); },
       {&IID_IUnknown, &IID_IPartBase, &IID_IPartColorProfile}},
      {"resource dictionary",
       [] {
         return Own(static_cast<IPartResourceDictionary*>(new CXPSPartResourceDictionary("/r.dict", nullptr, nullptr)));
       },
       {&IID_IUnknown, &IID_IPartBase, &IID_IPartResourceDictionary}},
      {"generic", [] { return Own(static_cast<IPartBase*>(new CXPSPartGeneric("/g.bin", nullptr))); },
       {&IID_IUnknown, &IID_IPartBase}},
      {"iterator",
       [&] {
         // The iterator's constructor takes the concrete class, hence the downcast from the
         // interface pointer.
         return Own(static_cast<IXpsPartIterator*>(
             new CXPSPartIterator(static_cast<CXPSPartRelationships*>(relationships.p))));
       },
       {&IID_IUnknown, &IID_IXpsPartIterator}},
  };
  for (const SIdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IUnknown> object = c.make();
    for (const IID* iid : kAllIids) {
      bool answered = false;
      for (const IID* expected : c.answered) answered = answered || IsEqualIID(*iid, *expected);
      // Starts as a non-null value, so the null check in the refusal branch proves that
      // QueryInterface cleared the pointer and did not just leave it alone.
      void* out = &out;
      const HRESULT hr = object->QueryInterface(*iid, &out);
      if (answered) {
        ASSERT_EQ(S_OK, hr);
        // The accepted identifiers must all lead to one address. That holds while the interfaces
        // of a class form a single inheritance chain; a second interface base would sit at another
        // address and fail here.
        EXPECT_EQ(static_cast<void*>(object.p), out);
        // Gives back the reference that a successful QueryInterface adds; without it each accepted
        // identifier would leak one.
        static_cast<IUnknown*>(out)->Release();
      } else {
        EXPECT_EQ(E_NOINTERFACE, hr);
        EXPECT_EQ(nullptr, out);
      }
    }
    // A null out pointer is reported even for IID_IUnknown, which the object does support.
    EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IUnknown, nullptr));
  }
}

TEST(PartObjectsConstruction, MissingRelationshipsIsInvalid) {
  EXPECT_THROW(CXPSDocument(nullptr), CException);
  // EXPECT_THROW checks only the type of the exception, so the page is tested by hand to read the
  // error code as well. FAIL is reached only if the constructor returns.
  try {
    CXPSFixedPage page(nullptr, "/p", nullptr, nullptr);
    FAIL();
  } catch (const CException& error) {
    EXPECT_EQ(E_INVALIDARG, error.hr);
  }
}

TEST(PartObjectsUri, SlashesAndText) {
  // The expected URI has exactly one leading slash: two are reduced to one, a missing one is
  // added, and an empty name becomes "/". Names are UTF-8 and URIs are UTF-16, so the bytes C3 A9
  // come out as the single unit 00E9. The hex escapes end where they should because neither 's'
  // nor '.' is a hex digit.
  const std::pair<const char*, const char16_t*> cases[] = {
      {"/Documents/1/Pages/1.fpage", u"/Documents/1/Pages/1.fpage"},
      {"//Documents/x", u"/Documents/x"},
      {"Documents/x", u"/Documents/x"},
      {"", u"/"},
      {"/R\xC3\xA9sum\xC3\xA9.png", u"/R\u00E9sum\u00E9.png"},
  };
  CComPtr<IXPSPartRelationships> relationships = NewRelationships();
  for (const auto& [name, uri] : cases) {
    SCOPED_TRACE(name);
    CComPtr<IFixedPage> page;
    page.p = new CXPSFixedPage(relationships, name, nullptr, nullptr);
    CComPtr<IFixedDocument> document;
    document.p = new CXPSFixedDocument(relationships, name);
    CComPtr<IFixedDocumentSequence> sequence;
    sequence.p = new CXPSFixedDocumentSequence(relationships, name);
    CComPtr<IPartBase> image;
    image.p = new CXPSPartImage(name, nullptr, nullptr);
    // Wraps the four getters in one signature, so pages, documents, sequences and resource parts
    // are held to the same URI rule. The lambdas refer to the locals above and are used only
    // within this pass.
    for (const std::function<HRESULT(BSTR*)>& get :
         std::vector<std::function<HRESULT(BSTR*)>>{[&](BSTR* b) { return page->GetUri(b); },
                                                    [&](BSTR* b) { return document->GetUri(b); },
                                                    [&](BSTR* b) { return sequence->GetUri(b); },
                                                    [&](BSTR* b) { return image->GetUri(b); }}) {
      // A fresh string for each getter, so no result can be left over from the one before.
      CComBSTR got;
      ASSERT_EQ(S_OK, get(&got));
      EXPECT_EQ(std::u16string_view(uri), got.View());
      EXPECT_EQ(E_POINTER, get(nullptr));
    }
  }
}

TEST(PartObjectsStream, PageWithoutReadFileIsPendingBeforeTheNullTest) {
  CComPtr<IXPSPartRelationships> relationships = NewRelationships();
  CComPtr<IFixedPage> page;
  page.p = new CXPSFixedPage(relationships, "/p", nullptr, nullptr);
  // The missing read file is noticed before the null argument, so even a null pointer gets
  // E_PENDING. Once the page has a file, the same call gives E_POINTER. Swapping the two tests
  // inside GetStream would break this line.
  EXPECT_EQ(E_PENDING, page->GetStream(nullptr));
  CComPtr<IPrintReadStream> stream;
  EXPECT_EQ(E_PENDING, page->GetStream(&stream));

  CComPtr<IXPSReadFile> file;
  file.p = new CXPSReadFile();
  CComPtr<IFixedPage> read;
  read.p = new CXPSFixedPage(relationships, "/p", file, nullptr);
  EXPECT_EQ(E_POINTER, read->GetStream(nullptr));
  ASSERT_EQ(S_OK, read->GetStream(&stream));
  // The page hands out the read file itself, seen through its stream interface, and not a wrapper
  // around it.
  EXPECT_EQ(static_cast<IPrintReadStream*>(file.p), stream.p);

  CComPtr<IPartBase> image;
  image.p = new CXPSPartImage("/i.png", nullptr, nullptr);
  // A resource part differs from a page: without a read file it succeeds and returns a null
  // stream. The pointer starts out holding its own address, so the null check shows that the part
  // really wrote to it.
  IPrintReadStream* none = reinterpret_cast<IPrintReadStream*>(&none);
  EXPECT_EQ(S_OK, image->GetStream(&none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, image->GetStream(nullptr));
}

TEST(PartObjectsStream, PageWriteStreamIsOneAndTheSame) {
  CComPtr<IXPSPartRelationships> relationships = NewRelationships();
  CComPtr<IPrintWriteStream> given;
  CComPtr<IFixedPage> page;
  // The constructor fills given with the page's write stream. Both later calls to GetWriteStream
  // must return that same object, so a client that asks twice goes on writing to one stream.
  page.p = new CXPSFixedPage(relationships, "/p", nullptr, &given);
  ASSERT_NE(nullptr, given.p);
  CComPtr<IPrintWriteStream> first;
  CComPtr<IPrintWriteStream> second;
  ASSERT_EQ(S_OK, page->GetWriteStream(&first));
  ASSERT_EQ(S_OK, page->GetWriteStream(&second));
  EXPECT_EQ(given.p, first.p);
  EXPECT_EQ(first.p, second.p);
  EXPECT_EQ(E_POINTER, page->GetWriteStream(nullptr));
  // A resource part made with an out pointer hands out its own write stream.
  CComPtr<IPrintWriteStream> imageStream;
  CComPtr<IPartBase> image;
  image.p = new CXPSPartImage("/i.png", nullptr, &imageStream);
  EXPECT_NE(nullptr, imageStream.p);
}

TEST(PartObjectsCompression, ThreeIsKeptFourIsRefused) {
  CComPtr<IXPSPartRelationships> relationships = NewRelationships();
  // Three unlike classes stand in the array to show that the compression rule is shared by pages,
  // typed resources and generic parts.
  CComPtr<IPartBase> parts[] = {nullptr, nullptr, nullptr};
  parts[0].p = new CXPSFixedPage(relationships, "/p", nullptr, nullptr);
  parts[1].p = new CXPSPartFont("/f.ttf", ContentType_OpenType, nullptr, nullptr);
  parts[2].p = new CXPSPartGeneric("/g", nullptr);
  for (IPartBase* part : parts) {
    // Starts at a value other than the expected default, so the check below fails if
    // GetPartCompression succeeds without writing.
    EXpsCompressionOptions option = Compression_Small;
    ASSERT_EQ(S_OK, part->GetPartCompression(&option));
    EXPECT_EQ(Compression_NotCompressed, option);
    EXPECT_EQ(S_OK, part->SetPartCompression(Compression_Fast));
    // 4 and -1 lie just outside the two ends of the accepted range. Both are refused and leave the
    // stored value alone, which is why Compression_Fast is still read back afterwards.
    EXPECT_EQ(E_INVALIDARG, part->SetPartCompression(static_cast<EXpsCompressionOptions>(4)));
    EXPECT_EQ(E_INVALIDARG, part->SetPartCompression(static_cast<EXpsCompressionOptions>(-1)));
    ASSERT_EQ(S_OK, part->GetPartCompression(&option));
    EXPECT_EQ(Compression_Fast, option);
    EXPECT_EQ(E_POINTER, part->GetPartCompression(nullptr));
  }
}

// Turns the constructor's exception into its error code, so that a table of names and types can be
// checked with plain comparisons. If the constructor throws, font is still empty and there is
// nothing to release; otherwise the smart pointer frees the new part on return.
HRESULT MakeFont(const char* name, EXPSContentType type) {
  try {
    CComPtr<IPartFont2> font;
    font.p = new CXPSPartFont(name, type, nullptr, nullptr);
    return S_OK;
  } catch (const CException& error) {
    return error.hr;
  }
}

TEST(PartObjectsFont, ConstructionNeedsAFontTypeAndAKeyForObfuscation) {
  EXPECT_EQ(S_OK, MakeFont("/Resources/a.ttf", ContentType_OpenType));
  EXPECT_EQ(S_OK, MakeFont(kGuidFont, ContentType_ObfuscatedOpenType));
  // The type is acceptable, but font.odttf is no GUID and so gives no key. The same type with
  // kGuidFont succeeds one line up.
  EXPECT_EQ(E_INVALIDARG, MakeFont("/Resources/font.odttf", ContentType_ObfuscatedOpenType));
  // A content type that is known but is not a font type is refused as well.
  EXPECT_EQ(E_INVALIDARG, MakeFont("/Resources/a.png", ContentType_Png));
  EXPECT_EQ(E_INVALIDARG, MakeFont("", ContentType_OpenType));
}

TEST(PartObjectsFont, ContentTypeSetsTheOptionAndOnlyFontTypesAreTaken) {
  CComPtr<IPartFont2> font;
  font.p = new CXPSPartFont(kGuidFont, ContentType_ObfuscatedOpenType, nullptr, nullptr);
  auto properties = [&] {
    CComBSTR type;
    // 7 is neither of the two options the test expects, so a getter that leaves the option
    // unwritten is caught.
    EXpsFontOptions option = static_cast<EXpsFontOptions>(7);
    EXPECT_EQ(S_OK, font->GetFontProperties(&type, &option));
    // Copies the text, because type frees its string when the lambda returns.
    return std::make_pair(std::u16string(type.View()), option);
  };
  // The constructor sets the option from its content type but leaves the content type text empty
  // until SetFontContent is called.
  EXPECT_EQ(std::make_pair(std::u16string(), Font_Obfuscate), properties());
  EXPECT_EQ(S_OK, font->SetFontContent(kFontType));
  EXPECT_EQ(std::make_pair(std::u16string(kFontType), Font_Normal), properties());
  EXPECT_EQ(S_OK, font->SetFontContent(kObfuscatedFontType));
  EXPECT_EQ(std::make_pair(std::u16string(kObfuscatedFontType), Font_Obfuscate), properties());
  // The comparison is exact, so even the right type in upper case is refused. After each refusal
  // both text and option must be unchanged: the new type has to be accepted before either is
  // stored.
  for (const char16_t* refused : {u"APPLICATION/VND.MS-OPENTYPE", u"image/png", u"", u"text/plain"}) {
    EXPECT_EQ(E_INVALIDARG, font->SetFontContent(refused));
    EXPECT_EQ(std::make_pair(std::u16string(kObfuscatedFontType), Font_Obfuscate), properties());
  }
  EXPECT_EQ(E_INVALIDARG, font->SetFontContent(nullptr));
  CComBSTR type;
  EXpsFontOptions option;
  EXPECT_EQ(E_POINTER, font->GetFontProperties(nullptr, &option));
  EXPECT_EQ(E_POINTER, font->GetFontProperties(&type, nullptr));
  EXPECT_EQ(E_POINTER, font->GetFontRestriction(nullptr));
}

TEST(PartObjectsFont, ObfuscateOptionNeedsAKeyInTheName) {
  CComPtr<IPartFont2> plain;
  plain.p = new CXPSPartFont("/Resources/font.ttf", ContentType_OpenType, nullptr, nullptr);
  EXPECT_EQ(E_INVALIDARG, plain->SetFontOptions(Font_Obfuscate));
  EXPECT_EQ(E_INVALIDARG, plain->SetFontOptions(static_cast<EXpsFontOptions>(2)));
  EXPECT_EQ(S_OK, plain->SetFontOptions(Font_Normal));
  CComPtr<IPartFont2> keyed;
  keyed.p = new CXPSPartFont(kGuidFont, ContentType_OpenType, nullptr, nullptr);
  EXPECT_EQ(S_OK, keyed->SetFontOptions(Font_Obfuscate));
  CComBSTR type;
  EXpsFontOptions option = Font_Normal;
  ASSERT_EQ(S_OK, keyed->GetFontProperties(&type, &option));
  EXPECT_EQ(Font_Obfuscate, option);
}

TEST(PartObjectsImage, ContentTypeIsStoredAsGiven) {
  CComPtr<IPartImage> image;
  image.p = new CXPSPartImage("/i.png", nullptr, nullptr);
  CComBSTR type;
  ASSERT_EQ(S_OK, image->GetImageProperties(&type));
  // Length is 0 for a null BSTR too, so the pointer is checked separately: an unset type must come
  // back as an allocated empty string.
  ASSERT_NE(nullptr, static_cast<BSTR>(type));
  EXPECT_EQ(0u, type.Length());
  // Unlike a font, an image takes the text as it is, with no list of accepted types and no change
  // of case.
  EXPECT_EQ(S_OK, image->SetImageContent(u"IMAGE/Whatever"));
  // Frees the previous string first, because &type hands the getter the bare BSTR slot to write
  // over.
  type.Empty();
  ASSERT_EQ(S_OK, image->GetImageProperties(&type));
  EXPECT_EQ(u"IMAGE/Whatever", type.View());
  // Null is accepted and resets the type to empty; on a font the same argument gives E_INVALIDARG.
  EXPECT_EQ(S_OK, image->SetImageContent(nullptr));
  type.Empty();
  ASSERT_EQ(S_OK, image->GetImageProperties(&type));
  ASSERT_NE(nullptr, static_cast<BSTR>(type));
  EXPECT_EQ(0u, type.Length());
  EXPECT_EQ(E_POINTER, image->GetImageProperties(nullptr));
}

// A page over a settled relationships object with resources set on it.
class PartObjectsPage : public testing::Test {
 protected:
  void SetUp() override {
    m_relationships = NewRelationships();
    m_page.p = new CXPSFixedPage(m_relationships, "/P/1.fpage", nullptr, nullptr);
  }
  // Adds an image under its own URI and returns a reference, so that a test can later compare the
  // object it looks up with the one it put in.
  CComPtr<IUnknown> AddImage(const char* name) {
    CComPtr<IUnknown> image = Own(static_cast<IPartImage*>(new CXPSPartImage(name, nullptr, nullptr)));
    EXPECT_EQ(S_OK, m_page->SetPagePart(image));
    return image;
  }
  // Collects the URIs from the iterator's present position to the end. It does not call Reset, so
  // a second walk with the same iterator needs one first.
  std::vector<std::u16string> Walk(IXpsPartIterator* iterator) {
    std::vector<std::u16string> uris;
    for (; !iterator->IsDone(); iterator->Next()) {
      CComBSTR uri;
      CComPtr<IUnknown> part;
      EXPECT_EQ(S_OK, iterator->Current(&uri, &part));
      uris.emplace_back(uri.View());
    }
    return uris;
  }
  CComPtr<IXPSPartRelationships> m_relationships;
  CComPtr<IFixedPage> m_page;
};

TEST_F(PartObjectsPage, PagePartLookupsUseTheKeyForm) {
  CComPtr<IUnknown> image = AddImage("/P/Resources/a.png");
  // All five spellings reduce to the key /P/Resources/a.png: the fragment is dropped, "." and
  // "x/.." are resolved, and backslashes become slashes.
  for (const char16_t* uri : {u"/P/Resources/a.png", u"/P/Resources/a.png#frag", u"/P/./Resources/a.png",
                              u"/P/x/../Resources/a.png", u"\\P\\Resources\\a.png"}) {
    CComPtr<IUnknown> part;
    ASSERT_EQ(S_OK, m_page->GetPagePart(uri, &part)) << CStringA(CStringW(uri)).GetString();
    CComPtr<IUnknown> identity;
    // COM identity is defined by the IUnknown pointer, so that is what gets compared, whatever
    // interface pointer the lookup returned.
    part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(image.p, identity.p);
  }
  // Non-null at the start, so that the check after the failed lookup proves the pointer was
  // cleared.
  IUnknown* part = reinterpret_cast<IUnknown*>(&part);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), m_page->GetPagePart(u"/P/Resources/b.png", &part));
  EXPECT_EQ(nullptr, part);
  // An empty URI is a bad argument, while a null one is a bad pointer; the two have different
  // error codes.
  EXPECT_EQ(E_INVALIDARG, m_page->GetPagePart(u"", &part));
  EXPECT_EQ(E_POINTER, m_page->GetPagePart(nullptr, &part));
  EXPECT_EQ(E_POINTER, m_page->GetPagePart(u"/a", nullptr));
  EXPECT_EQ(E_POINTER, m_page->SetPagePart(nullptr));
  CComPtr<IPartPrintTicket> ticket;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), m_page->GetPrintTicket(&ticket));
  EXPECT_EQ(nullptr, ticket.p);
}

TEST_F(PartObjectsPage, PrintTicketAndThumbnailAreForwarded) {
  CComPtr<IPartPrintTicket> ticket;
  ticket.p = new CXPSPartPrintTicket("/pt.xml", nullptr, nullptr);
  EXPECT_EQ(S_OK, m_page->SetPrintTicket(ticket));
  CComPtr<IPartPrintTicket> got;
  ASSERT_EQ(S_OK, m_page->GetPrintTicket(&got));
  EXPECT_EQ(ticket.p, got.p);
  // Null is a valid argument here and removes the ticket, so the next get reports it as not found.
  // SetPagePart, by contrast, refuses null.
  EXPECT_EQ(S_OK, m_page->SetPrintTicket(nullptr));
  // Drops the old reference before the pointer is used again as an out parameter.
  got.Release();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), m_page->GetPrintTicket(&got));

  CComPtr<IXpsDocument> document;
  // The document is built on the same relationships object as the page, and it keeps its thumbnail
  // there.
  document.p = new CXPSDocument(m_relationships);
  CComPtr<IPartThumbnail> thumbnail;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), document->GetThumbnail(&thumbnail));
  thumbnail.p = new CXPSPartThumbnail("/t.png", nullptr, nullptr);
  EXPECT_EQ(S_OK, document->SetThumbnail(thumbnail));
  CComPtr<IPartThumbnail> gotThumbnail;
  ASSERT_EQ(S_OK, document->GetThumbnail(&gotThumbnail));
  EXPECT_EQ(thumbnail.p, gotThumbnail.p);
  EXPECT_EQ(E_POINTER, document->GetThumbnail(nullptr));
}

TEST_F(PartObjectsPage, IteratorOverAnEmptyMap) {
  CComPtr<IXpsPartIterator> iterator;
  ASSERT_EQ(S_OK, m_page->GetXpsPartIterator(&iterator));
  EXPECT_TRUE(iterator->IsDone());
  CComBSTR uri;
  CComPtr<IUnknown> part;
  EXPECT_EQ(E_UNEXPECTED, iterator->Current(&uri, &part));
  // Moving on past the end is harmless and leaves the iterator done.
  iterator->Next();
  EXPECT_TRUE(iterator->IsDone());
  // The iterator is already done, yet the null pointer is what gets reported, so the arguments are
  // checked before the position.
  EXPECT_EQ(E_POINTER, iterator->Current(nullptr, &part));
  EXPECT_EQ(E_POINTER, iterator->Current(&uri, nullptr));
}

TEST_F(PartObjectsPage, IteratorWalksKeysCaseFoldedThenOrdinal) {
  // Added out of order, so the expected order can come only from the map.
  for (const char* name : {"/b", "/c", "/B", "/a", "/A", "/ab"}) AddImage(name);
  CComPtr<IXpsPartIterator> iterator;
  ASSERT_EQ(S_OK, m_page->GetXpsPartIterator(&iterator));
  // Keys are compared without regard to case first, and the character codes decide between equals:
  // /A (41 hex) precedes /a (61 hex), and /ab precedes /B because "a" sorts before "b". A purely
  // ordinal order would give /A, /B, /a, /ab, /b, /c.
  const std::vector<std::u16string> expected = {u"/A", u"/a", u"/ab", u"/B", u"/b", u"/c"};
  EXPECT_EQ(expected, Walk(iterator));
  iterator->Reset();
  EXPECT_EQ(expected, Walk(iterator));
}

TEST_F(PartObjectsPage, IteratorSurvivesDeletingTheCurrentEntryAndThePage) {
  for (const char* name : {"/d", "/a", "/c", "/b"}) AddImage(name);
  CComPtr<IXpsPartIterator> iterator;
  ASSERT_EQ(S_OK, m_page->GetXpsPartIterator(&iterator));
  std::vector<std::u16string> visited;
  for (; !iterator->IsDone(); iterator->Next()) {
    CComBSTR uri;
    CComPtr<IUnknown> part;
    ASSERT_EQ(S_OK, iterator->Current(&uri, &part));
    visited.emplace_back(uri.View());
    // Deleting the entry the iterator stands on must not make it skip one. With a plain index,
    // removing /a would move /b to place 0, and Next would go on to place 1, which is /c. The
    // visited list below requires /b.
    ASSERT_EQ(S_OK, m_page->DeleteResource(uri));
    CComBSTR again;
    CComPtr<IUnknown> gone;
    // The current entry is gone: past the last one the iterator is done.
    const HRESULT expected = iterator->IsDone() ? E_UNEXPECTED : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    // After /a, /b and /c are deleted, larger keys remain and the entry is merely not found. After
    // /d nothing is left, so the iterator is done. The loop's Next then runs on a finished
    // iterator, which is allowed.
    EXPECT_EQ(expected, iterator->Current(&again, &gone));
  }
  EXPECT_EQ((std::vector<std::u16string>{u"/a", u"/b", u"/c", u"/d"}), visited);

  AddImage("/x");
  AddImage("/y");
  CComPtr<IXpsPartIterator> second;
  ASSERT_EQ(S_OK, m_page->GetXpsPartIterator(&second));
  // From here on the test holds only the iterator, so the iterator itself must keep alive the
  // entries it walks. The loop above emptied the map, which is why just /x and /y are expected.
  m_page.Release();
  m_relationships.Release();
  EXPECT_EQ((std::vector<std::u16string>{u"/x", u"/y"}), Walk(second));
}

}  // namespace
