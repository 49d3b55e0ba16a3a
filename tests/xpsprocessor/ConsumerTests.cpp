// The package consumer: its states, its two modes over the same input, the
// parts it makes, and the faults of the output and of the parts it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CXPSConsumer.h"
#include "WriterTestSupport.h"
#include "atl/CComBSTR.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// Drives one package consumer from its first call to its close and checks the HRESULTs, the state
// and the bytes that reach a recording stream. SConsumer ties the stream, the property map and the
// consumer together and makes parts through the consumer itself, while fake pages, fonts and read
// streams supply what a filter would not write. Parts go in the order document, sequence, fixed
// document, pages, and CloseSender ends the package. The recorded bytes are then read back as a
// ZIP archive and its XML parts are parsed. An InterleaveMode of 2 makes the consumer write on
// arrival, and the other accepted values hold everything back until CloseSender, so many tests run
// the same input both ways.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
constexpr char kRelsType[] = "application/vnd.openxmlformats-package.relationships+xml";
constexpr char kRequired[] = "http://schemas.microsoft.com/xps/2005/06/required-resource";
constexpr char kRestricted[] = "http://schemas.microsoft.com/xps/2005/06/restricted-font";

// Gives null for a null object and also when QueryInterface fails, because the HRESULT is dropped
// and the pointer stays unset. The iid must belong to T: the pointer passes through a void**, so
// the compiler cannot catch a mismatch.
template <class T>
CComPtr<T> As(IUnknown* object, REFIID iid) {
  CComPtr<T> answer;
  if (object != nullptr) object->QueryInterface(iid, reinterpret_cast<void**>(&answer));
  return answer;
}

// A consumer over a recording stream, and parts made by its GetNewEmptyPart.
struct SConsumer {
  // The zeroed VARIANT has type VT_EMPTY, which stands for no chosen mode and therefore gives the
  // deferred consumer.
  explicit SConsumer(bool interleaved) : SConsumer(interleaved ? IntVariant(2) : VARIANT{}) {}
  explicit SConsumer(const VARIANT& mode) {
    bag = BagWithMode(mode);
    // Assigning to p attaches the new object without an AddRef, so the CComPtr owns the reference
    // that came with construction. Going through the pointer's normal assignment would add a
    // second one, and the consumer would outlive its release.
    consumer.p = new CXPSConsumer(&sink, bag);
  }

  // Asks the consumer for a part and fills it through the write stream returned beside it. A
  // failure is recorded but does not stop the test, so the result can be null. Content given for a
  // kind that has no stream, such as a fixed document, is dropped without a word.
  CComPtr<IUnknown> Make(const char16_t* uri, REFIID iid, const std::string& content = {}) {
    CComPtr<IUnknown> made;
    CComPtr<IPrintWriteStream> stream;
    EXPECT_EQ(consumer->GetNewEmptyPart(uri, iid, reinterpret_cast<void**>(&made), &stream), S_OK);
    if (stream != nullptr && !content.empty()) {
      ULONG written = 0;
      EXPECT_EQ(stream->WriteBytes(content.data(), static_cast<ULONG>(content.size()), &written), S_OK);
    }
    return made;
  }
  CComPtr<IXpsDocument> Document() { return As<IXpsDocument>(Make(u"/", IID_IXpsDocument), IID_IXpsDocument); }
  CComPtr<IFixedDocumentSequence> Sequence() {
    return As<IFixedDocumentSequence>(Make(u"/FixedDocumentSequence.fdseq", IID_IFixedDocumentSequence),
                                      IID_IFixedDocumentSequence);
  }
  // The number becomes a single character, so it must be 0 to 9: 1 gives
  // /Documents/1/FixedDocument.fdoc, while 10 would give a colon in place of the digit.
  CComPtr<IFixedDocument> FixedDocument(int n) {
    const std::u16string uri = u"/Documents/" + std::u16string(1, static_cast<char16_t>(u'0' + n)) +
                               u"/FixedDocument.fdoc";
    return As<IFixedDocument>(Make(uri.c_str(), IID_IFixedDocument), IID_IFixedDocument);
  }
  // Both numbers become single characters and must stay within 0 to 9; document 1 and page 2 give
  // /Documents/1/Pages/2.fpage. The tests look entries up by these names without the leading
  // slash.
  CComPtr<IFixedPage> Page(int document, int page, const std::string& markup = "<FixedPage/>") {
    const std::u16string uri = u"/Documents/" + std::u16string(1, static_cast<char16_t>(u'0' + document)) +
                               u"/Pages/" + std::u16string(1, static_cast<char16_t>(u'0' + page)) + u".fpage";
    return As<IFixedPage>(Make(uri.c_str(), IID_IFixedPage, markup), IID_IFixedPage);
  }
  // The content type is set apart from the bytes, and neither is checked here, so a test can pass
  // a type the consumer does not know and see the fault only when the page is sent or the package
  // closed. The part is used without a null check, so Make must have succeeded.
  CComPtr<IUnknown> Image(const char16_t* uri, const char16_t* type, const std::string& bytes) {
    CComPtr<IUnknown> image = Make(uri, IID_IPartImage, bytes);
    As<IPartImage>(image, IID_IPartImage)->SetImageContent(type);
    return image;
  }

  // Document, sequence, then the fixed documents with their pages.
  void SendAll(IXpsDocument* document, IFixedDocumentSequence* sequence,
               const std::vector<std::pair<IFixedDocument*, std::vector<IFixedPage*>>>& documents) {
    // Leaves the package open on purpose. Callers look at the stream, change the mode or make the
    // output fail before they call CloseSender themselves.
    EXPECT_EQ(consumer->SendXpsDocument(document), S_OK);
    EXPECT_EQ(consumer->SendFixedDocumentSequence(sequence), S_OK);
    // Each page belongs to the fixed document sent last before it, so a document's pages must all
    // go out before the next document.
    for (const auto& [fixedDocument, pages] : documents) {
      EXPECT_EQ(consumer->SendFixedDocument(fixedDocument), S_OK);
      for (IFixedPage* page : pages) EXPECT_EQ(consumer->SendFixedPage(page), S_OK);
    }
  }

  // GetState is reached through the concrete class, and the static_cast holds because the
  // constructor put a CXPSConsumer in this pointer.
  CXPSConsumer::EConsumerState State() { return static_cast<CXPSConsumer*>(consumer.p)->GetState(); }
  std::vector<SZipEntry> Entries() { return ReadZipEntries(sink.data); }

  // The consumer keeps the address of this stream and closes it when it is itself released.
  // Members are destroyed in reverse order, so the stream has to be declared before the consumer
  // or that last call would reach a dead object.
  CVectorWriteStream sink;
  CComPtr<IPropertyMap> bag;
  CComPtr<IXpsDocumentConsumer> consumer;
};

// Equality covers the id as well as target and type, so comparing whole lists also pins the
// numbering and the order of the relationships.
struct SRelationship {
  std::string target, id, type;
  bool operator==(const SRelationship& o) const { return target == o.target && id == o.id && type == o.type; }
};

// Reads the part whether it is stored whole or in pieces, and returns its relationships in
// document order. An attribute that is not there makes at() throw, which fails the test.
std::vector<SRelationship> Relationships(const std::vector<SZipEntry>& entries, const std::string& part) {
  const auto text = JoinPart(entries, part);
  // An absent part yields one marker row instead of an empty list. Without it, a test that expects
  // a part with no relationships would also pass when the part was never written.
  if (!text) return {{"<missing>", "", ""}};
  bool wellFormed = false;
  const auto elements = ParseXml(*text, &wellFormed);
  EXPECT_TRUE(wellFormed) << part;
  std::vector<SRelationship> found;
  for (const SXmlElement& e : elements) {
    if (e.name != "Relationship") continue;
    found.push_back({e.attributes.at("Target"), e.attributes.at("Id"), e.attributes.at("Type")});
  }
  return found;
}

// Returns part names with their content types in the order written, with the same marker row for
// an absent part.
std::vector<std::pair<std::string, std::string>> Overrides(const std::vector<SZipEntry>& entries) {
  const auto text = JoinPart(entries, "[Content_Types].xml");
  if (!text) return {{"<missing>", ""}};
  bool wellFormed = false;
  const auto elements = ParseXml(*text, &wellFormed);
  EXPECT_TRUE(wellFormed);
  std::vector<std::pair<std::string, std::string>> found;
  for (const SXmlElement& e : elements) {
    if (e.name == "Override") found.emplace_back(e.attributes.at("PartName"), e.attributes.at("ContentType"));
    // Types must be given part by part. A Default element would cover parts by extension, and the
    // lists compared by the callers would no longer tell the whole story.
    EXPECT_NE(e.name, "Default");
  }
  return found;
}

// Compares the raw entry name, so it finds an entry written twice and keeps a whole part apart
// from its pieces: "[Content_Types].xml" does not match "[Content_Types].xml/[0].piece".
std::size_t CountEntries(const std::vector<SZipEntry>& entries, const std::string& name) {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [&](const SZipEntry& e) { return e.name == name; }));
}

// ---------------------------------------------------------------------------

enum EOp { OpDocument, OpSequence, OpFixedDocument, OpPage, OpClose };

// Tries each operation in each state, in both modes. A refused call must leave the state as it
// was, and the order rules must not depend on the mode.
TEST(Consumer, StateTable) {
  using S = CXPSConsumer::EConsumerState;
  // For each state the consumer is driven to, each operation's result and
  // the state it leaves.
  struct SRow {
    // Both arrays are indexed by the state the consumer was in before the call: 0 Initial, 1
    // DocumentSent, 2 SequenceSent, 3 DocumentOpen, 4 PageSent, 5 Closed.
    EOp op;
    HRESULT results[6];
    S states[6];
  };
  const HRESULT I = E_INVALIDARG;
  // Reading the page row: at index 2 the sequence is sent but no fixed document is open, so the
  // result is E_INVALIDARG and the state stays SequenceSent; at index 3 the page is taken and the
  // state becomes PageSent. In the close row, index 3 is refused because the open fixed document
  // has no page yet, while closing an untouched or an already closed consumer succeeds.
  const SRow rows[] = {
      {OpDocument, {S_OK, I, I, I, I, I},
       {S::DocumentSent, S::DocumentSent, S::SequenceSent, S::DocumentOpen, S::PageSent, S::Closed}},
      {OpSequence, {I, S_OK, I, I, I, I},
       {S::Initial, S::SequenceSent, S::SequenceSent, S::DocumentOpen, S::PageSent, S::Closed}},
      {OpFixedDocument, {I, I, S_OK, I, S_OK, I},
       {S::Initial, S::DocumentSent, S::DocumentOpen, S::DocumentOpen, S::DocumentOpen, S::Closed}},
      {OpPage, {I, I, I, S_OK, S_OK, I},
       {S::Initial, S::DocumentSent, S::SequenceSent, S::PageSent, S::PageSent, S::Closed}},
      {OpClose, {S_OK, I, I, I, S_OK, S_OK},
       {S::Closed, S::DocumentSent, S::SequenceSent, S::DocumentOpen, S::Closed, S::Closed}},
  };
  for (const bool interleaved : {false, true}) {
    for (const SRow& row : rows) {
      for (int state = 0; state < 6; ++state) {
        SCOPED_TRACE(testing::Message() << "interleaved " << interleaved << " op " << row.op << " state " << state);
        // A fresh consumer for each cell keeps one operation's effect out of the next: 2 modes, 5
        // operations and 6 states make 60 of them.
        SConsumer c(interleaved);
        auto document = c.Document();
        auto sequence = c.Sequence();
        auto fixedDocument = c.FixedDocument(1);
        auto page = c.Page(1, 1);
        auto page2 = c.Page(1, 2);
        // The steps add up, so state 3 runs the first three sends and nothing more. They use
        // ASSERT because a failed step would leave the consumer in another state and make the
        // row's result meaningless.
        if (state >= 1) { ASSERT_EQ(c.consumer->SendXpsDocument(document), S_OK); }
        if (state >= 2) { ASSERT_EQ(c.consumer->SendFixedDocumentSequence(sequence), S_OK); }
        if (state >= 3) { ASSERT_EQ(c.consumer->SendFixedDocument(fixedDocument), S_OK); }
        if (state >= 4) { ASSERT_EQ(c.consumer->SendFixedPage(page), S_OK); }
        if (state >= 5) { ASSERT_EQ(c.consumer->CloseSender(), S_OK); }
        // The cast relies on the enumerators having the values 0 to 5 in the order of the steps
        // above; reordering the enum breaks the table as well.
        ASSERT_EQ(c.State(), static_cast<S>(state));
        HRESULT hr = S_OK;
        switch (row.op) {
          case OpDocument: hr = c.consumer->SendXpsDocument(document); break;
          case OpSequence: hr = c.consumer->SendFixedDocumentSequence(sequence); break;
          // From state 3 on, fixed document 1 has already been sent, so a second one with its own
          // name is offered.
          case OpFixedDocument: hr = c.consumer->SendFixedDocument(c.FixedDocument(2)); break;
          case OpPage: hr = c.consumer->SendFixedPage(page2); break;
          case OpClose: hr = c.consumer->CloseSender(); break;
        }
        EXPECT_EQ(hr, row.results[state]);
        EXPECT_EQ(c.State(), row.states[state]);
      }
    }
  }
  // Null arguments, and the calls that work in every state.
  SConsumer c(false);
  EXPECT_EQ(c.consumer->SendXpsDocument(nullptr), E_INVALIDARG);
  EXPECT_EQ(c.consumer->SendFixedDocumentSequence(nullptr), E_INVALIDARG);
  EXPECT_EQ(c.consumer->SendFixedDocument(nullptr), E_INVALIDARG);
  // A page that is not null gets E_INVALIDARG in this state, as the table shows, so E_POINTER
  // means the null check is answered ahead of the order check.
  EXPECT_EQ(c.consumer->SendFixedPage(nullptr), E_POINTER);
  EXPECT_EQ(c.consumer->SendXpsUnknown(nullptr), E_INVALIDARG);
  EXPECT_EQ(c.consumer->CloseSender(), S_OK);
  // The consumer serves as its own unknown object, since the call needs only some pointer that is
  // not null.
  EXPECT_EQ(c.consumer->SendXpsUnknown(c.consumer), S_OK);
  EXPECT_NE(c.Make(u"/after.png", IID_IPartImage), nullptr);
  EXPECT_TRUE(c.sink.data.empty()) << "a package of no parts is an empty stream";
  // CloseSender finishes the package but leaves the stream open. The stream is closed once, when
  // the last reference to the consumer goes.
  EXPECT_EQ(c.sink.closes, 0);
  c.consumer = nullptr;
  EXPECT_EQ(c.sink.closes, 1);
}

TEST(Consumer, InterleaveModeValues) {
  VARIANT big;
  VariantInit(&big);
  big.vt = VT_UI8;
  // The low 32 bits are exactly 2, so a reader that cut the value down to 32 bits would take it
  // for the interleaved mode. The full value is a different number and must give the deferred one.
  big.ullVal = 0x100000002ULL;
  VARIANT small;
  VariantInit(&small);
  // The integer's width must not matter: 2 held in a single byte selects interleaving just as a
  // wider 2 does.
  small.vt = VT_UI1;
  small.bVal = 2;
  VARIANT empty;
  VariantInit(&empty);
  const struct {
    const char* what;
    VARIANT mode;
    bool absent;
    bool interleaved;
  } cases[] = {
      {"absent", empty, true, false},   {"0", IntVariant(0), false, false}, {"1", IntVariant(1), false, false},
      {"3", IntVariant(3), false, false}, {"2", IntVariant(2), false, true}, {"2 in a byte", small, false, true},
      {"2 beyond 32 bits", big, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SConsumer s(c.mode);
    auto document = s.Document();
    auto sequence = s.Sequence();
    auto fixedDocument = s.FixedDocument(1);
    auto page = s.Page(1, 1);
    s.SendAll(document, sequence, {{fixedDocument, {page}}});
    EXPECT_EQ(s.sink.data.empty(), !c.interleaved) << "written on arrival only when interleaved";
    // A change of the key after the first read has no effect.
    s.bag->SetProperty(u"InterleaveMode", c.interleaved ? &empty : &small);
    EXPECT_EQ(s.consumer->CloseSender(), S_OK);
    const auto entries = s.Entries();
    // The form of the content types part tells the modes apart: one whole entry when deferred,
    // numbered pieces when interleaved.
    EXPECT_EQ(CountEntries(entries, "[Content_Types].xml"), c.interleaved ? 0u : 1u);
    EXPECT_EQ(CountEntries(entries, "[Content_Types].xml/[0].piece"), c.interleaved ? 1u : 0u);
  }
  // Neither an integer nor empty: the call that reads the key fails.
  VARIANT text;
  VariantInit(&text);
  // The variant now holds a string. The text "2" is refused and not converted to the number 2.
  CComBSTR("2").CopyTo(&text);
  SConsumer s(text);
  VariantClear(&text);
  EXPECT_EQ(s.consumer->SendXpsDocument(s.Document()), E_INVALIDARG);
  EXPECT_EQ(s.consumer->SendFixedDocumentSequence(s.Sequence()), E_INVALIDARG);
}

// ---------------------------------------------------------------------------

TEST(Consumer, DeferredOnePage) {
  for (const bool thumbnail : {false, true}) {
    SCOPED_TRACE(thumbnail ? "with thumbnail" : "without thumbnail");
    SConsumer c(false);
    auto document = c.Document();
    if (thumbnail) {
      auto made = c.Make(u"/Metadata/thumb.png", IID_IPartThumbnail, "PNG");
      auto part = As<IPartThumbnail>(made, IID_IPartThumbnail);
      part->SetThumbnailContent(u"image/png");
      document->SetThumbnail(part);
    }
    auto sequence = c.Sequence();
    auto fixedDocument = c.FixedDocument(1);
    auto page = c.Page(1, 1);
    c.SendAll(document, sequence, {{fixedDocument, {page}}});
    EXPECT_TRUE(c.sink.data.empty());
    ASSERT_EQ(c.consumer->CloseSender(), S_OK);
    EXPECT_FALSE(c.sink.data.empty()) << "the package is complete when CloseSender returns";
    const auto entries = c.Entries();
    // The page has a relationships entry even though it refers to nothing, and that entry comes
    // before the page. The sequence and the fixed document, which have no relationships here
    // either, get no such entry.
    std::vector<std::string> names = {"[Content_Types].xml", "_rels/.rels", "FixedDocumentSequence.fdseq",
                                      "Documents/1/FixedDocument.fdoc", "Documents/1/Pages/_rels/1.fpage.rels",
                                      "Documents/1/Pages/1.fpage"};
    // The thumbnail is written right after the content types and ahead of the package
    // relationships that point to it.
    if (thumbnail) names.insert(names.begin() + 1, "Metadata/thumb.png");
    EXPECT_EQ(EntryNames(entries), names);
    // This list is longer than the list of entries: it also gives types for the relationship parts
    // of the sequence and the fixed document, which are not stored in this package.
    std::vector<std::pair<std::string, std::string>> overrides = {
        {"/_rels/.rels", kRelsType},
        {"/FixedDocumentSequence.fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"},
        {"/_rels/FixedDocumentSequence.fdseq.rels", kRelsType},
        {"/Documents/1/FixedDocument.fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
        {"/Documents/1/_rels/FixedDocument.fdoc.rels", kRelsType},
        {"/Documents/1/Pages/1.fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
        {"/Documents/1/Pages/_rels/1.fpage.rels", kRelsType},
    };
    if (thumbnail) overrides.insert(overrides.begin(), {"/Metadata/thumb.png", "image/png"});
    EXPECT_EQ(Overrides(entries), overrides);
    // Deferred ids start at R1, and the start part comes before the thumbnail. Interleaved
    // packages number from R0 in order of arrival, so ids cannot be compared across the modes.
    std::vector<SRelationship> package = {
        {"/FixedDocumentSequence.fdseq", "R1", "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation"}};
    if (thumbnail) {
      package.push_back(
          {"/Metadata/thumb.png", "R2",
           "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"});
    }
    EXPECT_EQ(Relationships(entries, "_rels/.rels"), package);
    // An empty list means the part exists and holds no relationships; an absent part would give
    // the marker row.
    EXPECT_EQ(Relationships(entries, "Documents/1/Pages/_rels/1.fpage.rels"), std::vector<SRelationship>{});
    bool wellFormed = false;
    EXPECT_EQ(AttributeValues(ParseXml(*EntryData(entries, "FixedDocumentSequence.fdseq"), &wellFormed),
                              "DocumentReference", "Source"),
              std::vector<std::string>{"/Documents/1/FixedDocument.fdoc"});
    EXPECT_EQ(AttributeValues(ParseXml(*EntryData(entries, "Documents/1/FixedDocument.fdoc"), &wellFormed),
                              "PageContent", "Source"),
              std::vector<std::string>{"/Documents/1/Pages/1.fpage"});
    EXPECT_EQ(EntryData(entries, "Documents/1/Pages/1.fpage"), "<FixedPage/>");
  }
}

TEST(Consumer, InterleavedOnePageInStreamOrder) {
  SConsumer c(true);
  auto document = c.Document();
  auto sequence = c.Sequence();
  auto fixedDocument = c.FixedDocument(1);
  auto page = c.Page(1, 1);
  c.SendAll(document, sequence, {{fixedDocument, {page}}});
  ASSERT_EQ(c.consumer->CloseSender(), S_OK);
  const auto entries = c.Entries();
  // A part's content type is written before the first mention of that part: the page's type in
  // piece 3, then its PageContent, then the page. The page goes out whole, as it is complete on
  // arrival, while parts that can still grow go out in pieces numbered per part. At the close they
  // end from the inside out, with the content types last.
  const std::vector<std::string> names = {
      "[Content_Types].xml/[0].piece",                // package relationships' type
      "[Content_Types].xml/[1].piece",                // the sequence's type
      "_rels/.rels/[0].piece",                        // start part
      "[Content_Types].xml/[2].piece",                // the fixed document's type
      "FixedDocumentSequence.fdseq/[0].piece",        // its DocumentReference
      "[Content_Types].xml/[3].piece",                // the page's type
      "Documents/1/FixedDocument.fdoc/[0].piece",     // its PageContent
      "Documents/1/Pages/1.fpage",                    // the page itself
      "Documents/1/FixedDocument.fdoc/[1].last.piece",
      "FixedDocumentSequence.fdseq/[1].last.piece",
      "_rels/.rels/[1].last.piece",
      "[Content_Types].xml/[4].last.piece",
  };
  EXPECT_EQ(EntryNames(entries), names);
  EXPECT_EQ(Relationships(entries, "_rels/.rels"),
            (std::vector<SRelationship>{
                {"/FixedDocumentSequence.fdseq", "R0", "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation"}}));
  // The four are the package relationships, the sequence, the fixed document and the page. The
  // page's relationships part is neither written nor listed here, unlike in the deferred package.
  EXPECT_EQ(Overrides(entries).size(), 4u);
}

// Checks which kinds of part come with a write stream, that each answers for the interface asked
// for, and what happens to bad arguments.
TEST(Consumer, GetNewEmptyPartTable) {
  const struct {
    const IID* iid;
    bool hasStream;
  } rows[] = {
      {&IID_IXpsDocument, false},       {&IID_IFixedDocumentSequence, false}, {&IID_IFixedDocument, false},
      {&IID_IFixedPage, true},          {&IID_IPartImage, true},             {&IID_IPartThumbnail, true},
      {&IID_IPartFont, true},           {&IID_IPartFont2, true},             {&IID_IPartPrintTicket, true},
      {&IID_IPartColorProfile, true},   {&IID_IPartResourceDictionary, true},
  };
  SConsumer c(false);
  for (const auto& row : rows) {
    CComPtr<IUnknown> made;
    CComPtr<IPrintWriteStream> stream;
    // The rows share one consumer and one name, and each call must still succeed, so making a part
    // does not reserve its name.
    ASSERT_EQ(c.consumer->GetNewEmptyPart(u"/Resources/part.bin", *row.iid, reinterpret_cast<void**>(&made), &stream),
              S_OK);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(As<IUnknown>(made, *row.iid), nullptr) << "answers what was asked";
    EXPECT_EQ(stream != nullptr, row.hasStream);
    if (row.hasStream) {
      CComBSTR uri;
      ASSERT_EQ(As<IPartBase>(made, IID_IPartBase)->GetUri(&uri), S_OK);
      EXPECT_EQ(uri.View(), u"/Resources/part.bin");
    }
  }
  // Starts out pointing at itself, so it is certainly not null. The check after the failed call
  // then proves that the call cleared it.
  void* object = &object;
  CComPtr<IPrintWriteStream> stream;
  EXPECT_EQ(c.consumer->GetNewEmptyPart(u"/a", IID_IUnknown, &object, &stream), E_NOTIMPL);
  EXPECT_EQ(object, nullptr);
  // A null name is a bad argument, while a null place for either result is E_POINTER, even when
  // the other one is given.
  EXPECT_EQ(c.consumer->GetNewEmptyPart(nullptr, IID_IPartImage, &object, &stream), E_INVALIDARG);
  EXPECT_EQ(c.consumer->GetNewEmptyPart(u"/a", IID_IPartImage, nullptr, &stream), E_POINTER);
  EXPECT_EQ(c.consumer->GetNewEmptyPart(u"/a", IID_IPartImage, &object, nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------
// Both modes over the same input.

TEST(Consumer, PagesResourcesAndFontsInBothModes) {
  // Sends two fixed documents with two pages each, sharing an image and a font, and expects the
  // same parts, types and relationships in both modes, though their storage differs.
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "deferred");
    SConsumer c(interleaved);
    auto document = c.Document();
    auto sequence = c.Sequence();
    auto doc1 = c.FixedDocument(1);
    auto doc2 = c.FixedDocument(2);
    // A page a filter wrote, a page copied from a reader (empty write
    // stream), a page whose write stream overrides its read stream, and an
    // empty page read from a reader.
    auto written = c.Page(1, 1, "<FixedPage>written</FixedPage>");
    CComPtr<CFakePage> copied;
    copied.p = new CFakePage("/Documents/1/Pages/2.fpage", ReadStreamOf("<FixedPage>read</FixedPage>"));
    CComPtr<CFakePage> overridden;
    overridden.p = new CFakePage("/Documents/2/Pages/1.fpage", ReadStreamOf("old"));
    ULONG count = 0;
    // The read stream still says "old". The write stream wins as soon as it holds something, so
    // the package must contain "new".
    overridden->writeStream->WriteBytes("new", 3, &count);
    CComPtr<CFakePage> empty;
    empty.p = new CFakePage("/Documents/2/Pages/2.fpage", ReadStreamOf(""));

    auto shared = c.Image(u"/Resources/shared.png", u"image/png", "PNGDATA");
    CComPtr<CFakeFont> restricted;
    restricted.p = new CFakeFont("/Resources/restricted.odttf", "FONT-R", Xps_Restricted_Font_PreviewPrint | 8, true);
    CComPtr<CFakeFont> installable;
    installable.p = new CFakeFont("/Resources/free.ttf", "FONT-F", Xps_Restricted_Font_Installable);
    // The name is untidy on purpose: the backslash becomes a slash, the "./" step goes and a
    // leading slash is added, which gives /Resources/blank.png. It has no bytes, so it also shows
    // that an empty resource still gets its entry.
    auto emptyImage = c.Image(u"Resources\\./blank.png", u"image/png", "");
    for (IFixedPage* page : std::vector<IFixedPage*>{written, copied}) {
      ASSERT_EQ(page->SetPagePart(shared), S_OK);
      ASSERT_EQ(page->SetPagePart(static_cast<IPartFont2*>(restricted)), S_OK);
    }
    ASSERT_EQ(copied->SetPagePart(static_cast<IPartFont2*>(installable)), S_OK);
    // The restricted font now serves pages of both fixed documents. Its bytes must be stored once,
    // but each document needs its own relationship to it.
    ASSERT_EQ(overridden->SetPagePart(static_cast<IPartFont2*>(restricted)), S_OK);
    ASSERT_EQ(overridden->SetPagePart(emptyImage), S_OK);

    c.SendAll(document, sequence, {{doc1, {written, copied}}, {doc2, {overridden, empty}}});
    ASSERT_EQ(c.consumer->CloseSender(), S_OK);
    const auto entries = c.Entries();

    EXPECT_EQ(EntryData(entries, "Documents/1/Pages/1.fpage"), "<FixedPage>written</FixedPage>");
    EXPECT_EQ(EntryData(entries, "Documents/1/Pages/2.fpage"), "<FixedPage>read</FixedPage>");
    EXPECT_EQ(EntryData(entries, "Documents/2/Pages/1.fpage"), "new");
    EXPECT_EQ(EntryData(entries, "Documents/2/Pages/2.fpage"), "") << "an empty part is an empty entry";
    EXPECT_EQ(EntryData(entries, "Resources/blank.png"), "") << "named as normalised";
    // Two pages carry this image, and the second must find it already written.
    EXPECT_EQ(CountEntries(entries, "Resources/shared.png"), 1u);
    EXPECT_EQ(CountEntries(entries, "Resources/restricted.odttf"), 1u);
    EXPECT_EQ(EntryData(entries, "Resources/shared.png"), "PNGDATA");

    // Each part has one content type.
    const auto overrides = Overrides(entries);
    std::vector<std::string> names;
    for (const auto& o : overrides) names.push_back(o.first);
    std::vector<std::string> unique = names;
    std::sort(unique.begin(), unique.end());
    // Sorting a copy brings equal names together, so adjacent_find reaches the end only if no part
    // was given two content types.
    EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end()) << "no name listed twice";
    EXPECT_NE(std::find(names.begin(), names.end(), "/Resources/blank.png"), names.end());
    EXPECT_NE(std::find(overrides.begin(), overrides.end(),
                        std::make_pair(std::string("/Resources/restricted.odttf"),
                                       std::string("application/vnd.ms-package.obfuscated-opentype"))),
              overrides.end());

    // One required-resource relationship per page and resource; one
    // restricted-font relationship from each fixed document using it.
    const auto targets = [](const std::vector<SRelationship>& rels, const char* type) {
      std::vector<std::string> found;
      for (const auto& r : rels) {
        if (r.type == type) found.push_back(r.target);
      }
      std::sort(found.begin(), found.end());
      return found;
    };
    EXPECT_EQ(targets(Relationships(entries, "Documents/1/Pages/_rels/1.fpage.rels"), kRequired),
              (std::vector<std::string>{"/Resources/restricted.odttf", "/Resources/shared.png"}));
    EXPECT_EQ(targets(Relationships(entries, "Documents/1/Pages/_rels/2.fpage.rels"), kRequired),
              (std::vector<std::string>{"/Resources/free.ttf", "/Resources/restricted.odttf",
                                        "/Resources/shared.png"}));
    EXPECT_EQ(targets(Relationships(entries, "Documents/2/Pages/_rels/1.fpage.rels"), kRequired),
              (std::vector<std::string>{"/Resources/blank.png", "/Resources/restricted.odttf"}));
    // Both pages of document 1 use the restricted font, yet one relationship is expected. The
    // installable font on page 2 must not appear in this list.
    for (const char* rels : {"Documents/1/_rels/FixedDocument.fdoc.rels", "Documents/2/_rels/FixedDocument.fdoc.rels"}) {
      EXPECT_EQ(targets(Relationships(entries, rels), kRestricted),
                std::vector<std::string>{"/Resources/restricted.odttf"})
          << rels;
    }
    // A second, independent ZIP reader tests the archive where Python can be run; elsewhere this
    // check is skipped.
    const SPythonZip python = PythonReadZip(c.sink.data);
    if (python.available) {
      EXPECT_TRUE(python.tested);
      EXPECT_EQ(python.entries.size(), entries.size());
    }
  }
}

TEST(Consumer, UnknownImageTypeFailsInBothModes) {
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "deferred");
    SConsumer c(interleaved);
    auto document = c.Document();
    auto sequence = c.Sequence();
    auto doc1 = c.FixedDocument(1);
    auto page = c.Page(1, 1);
    auto image = c.Image(u"/Resources/odd.img", u"image/x-odd", "ODD");
    ASSERT_EQ(page->SetPagePart(image), S_OK);
    EXPECT_EQ(c.consumer->SendXpsDocument(document), S_OK);
    EXPECT_EQ(c.consumer->SendFixedDocumentSequence(sequence), S_OK);
    EXPECT_EQ(c.consumer->SendFixedDocument(doc1), S_OK);
    // Both results are kept because the mode decides which call reports the fault: the page send
    // when parts are written on arrival, the close when everything is written there.
    const HRESULT sent = c.consumer->SendFixedPage(page);
    const HRESULT closed = c.consumer->CloseSender();
    EXPECT_EQ(interleaved ? sent : closed, E_FAIL);
    const auto entries = c.Entries();
    EXPECT_EQ(CountEntries(entries, "Resources/odd.img"), 0u);
    if (!interleaved) { EXPECT_TRUE(entries.empty()) << "the deferred close wrote nothing"; }
    // Searching the contents catches what the entry count cannot: a content type or relationship
    // that names an image which was never stored.
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.data.find("odd.img"), std::string::npos) << entry.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Faults of the parts and of the output.

TEST(Consumer, FaultRows) {
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "deferred");
    {
      // A page whose read stream says 4 GiB + 10 bytes: refused before a read.
      SConsumer c(interleaved);
      CComPtr<CFakeReadStream> huge;
      // The size is 4 GiB + 10, whose low 32 bits are just 10. Cut to 32 bits it would pass for a
      // tiny page, so the refusal has to look at the full size.
      huge.p = new CFakeReadStream(0x10000000AULL, 1 << 20);
      CComPtr<CFakePage> page;
      page.p = new CFakePage("/Documents/1/Pages/1.fpage", huge);
      auto document = c.Document();
      auto sequence = c.Sequence();
      auto doc1 = c.FixedDocument(1);
      EXPECT_EQ(c.consumer->SendXpsDocument(document), S_OK);
      EXPECT_EQ(c.consumer->SendFixedDocumentSequence(sequence), S_OK);
      EXPECT_EQ(c.consumer->SendFixedDocument(doc1), S_OK);
      const HRESULT sent = c.consumer->SendFixedPage(page);
      const HRESULT closed = c.consumer->CloseSender();
      EXPECT_EQ(interleaved ? sent : closed, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
      EXPECT_EQ(huge->reads, 0u);
      // Finished all the same: the stream ends with the end record.
      if (!c.sink.data.empty()) {
        // A ZIP end record without a comment is 22 bytes long and begins 50 4B 05 06. Its first
        // byte is therefore 22 from the end and its fourth 19 from the end.
        ASSERT_GE(c.sink.data.size(), 22u);
        EXPECT_EQ(c.sink.data[c.sink.data.size() - 22], 0x50);
        EXPECT_EQ(c.sink.data[c.sink.data.size() - 19], 0x06);
      }
    }
    {
      // A stream that delivers a few bytes per call is read to its size; one
      // that ends early is refused.
      for (const ULONGLONG shortBy : {0ULL, 5ULL}) {
        SConsumer c(interleaved);
        CComPtr<CFakeReadStream> stream;
        stream.p = new CFakeReadStream(1000, 7, shortBy);
        CComPtr<CFakePage> page;
        page.p = new CFakePage("/Documents/1/Pages/1.fpage", stream);
        // The document and sequence are temporaries that the test lets go of after this statement,
        // so a deferred consumer must hold on to what it needs from them until CloseSender.
        c.SendAll(c.Document(), c.Sequence(), {});
        EXPECT_EQ(c.consumer->SendFixedDocument(c.FixedDocument(1)), S_OK);
        const HRESULT sent = c.consumer->SendFixedPage(page);
        const HRESULT closed = c.consumer->CloseSender();
        EXPECT_EQ(interleaved ? sent : closed, shortBy == 0 ? S_OK : E_UNEXPECTED);
        if (shortBy != 0) continue;
        std::string expected;
        // The bytes are computed from their offset, so a block that is lost, repeated or out of
        // place shows up in the comparison.
        for (ULONGLONG i = 0; i < 1000; ++i) expected.push_back(static_cast<char>(CFakeReadStream::ByteAt(i)));
        EXPECT_EQ(EntryData(c.Entries(), "Documents/1/Pages/1.fpage"), expected);
      }
    }
    {
      // The output fails when the package is finished: CloseSender says so,
      // and nothing is written after it.
      SConsumer c(interleaved);
      auto document = c.Document();
      auto sequence = c.Sequence();
      auto doc1 = c.FixedDocument(1);
      auto page = c.Page(1, 1);
      c.SendAll(document, sequence, {{doc1, {page}}});
      // Set only after the sends have succeeded, so the fault strikes during the close in both
      // modes.
      c.sink.failWith = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
      EXPECT_EQ(c.consumer->CloseSender(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
      // A failed close still closes. The next CloseSender returns S_OK, so the error must be taken
      // from the first call, though SendXpsUnknown goes on reporting it.
      EXPECT_EQ(c.State(), CXPSConsumer::Closed);
      EXPECT_EQ(c.consumer->CloseSender(), S_OK);
      EXPECT_EQ(c.consumer->SendXpsUnknown(c.consumer), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    }
  }
  {
    // Interleaved: a failed end of the previous fixed document is returned
    // by the next SendFixedDocument.
    SConsumer c(true);
    auto document = c.Document();
    auto sequence = c.Sequence();
    auto doc1 = c.FixedDocument(1);
    auto page = c.Page(1, 1);
    c.SendAll(document, sequence, {{doc1, {}}});
    c.sink.failWith = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    EXPECT_EQ(c.consumer->SendFixedPage(page), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    // A call out of order would return E_INVALIDARG, as it does when the open document has no
    // page. Getting the disk error shows that the failed page did not leave the next document
    // refused for its order.
    EXPECT_EQ(c.consumer->SendFixedDocument(c.FixedDocument(2)), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  }
}

TEST(Consumer, PrintTicketsAndThumbnailInterleaved) {
  SConsumer c(true);
  auto document = c.Document();
  auto thumb = As<IPartThumbnail>(c.Make(u"/Metadata/thumb.jpg", IID_IPartThumbnail, "JPG"), IID_IPartThumbnail);
  thumb->SetThumbnailContent(u"image/jpeg");
  // The thumbnail must be attached before the document is sent, because an interleaved consumer
  // deals with it during SendXpsDocument. The same goes for the tickets set on the sequence and
  // the page below.
  document->SetThumbnail(thumb);
  auto sequence = c.Sequence();
  auto ticket = As<IPartPrintTicket>(c.Make(u"/Metadata/Job_PT.xml", IID_IPartPrintTicket, "<pt/>"),
                                     IID_IPartPrintTicket);
  sequence->SetPrintTicket(ticket);
  auto doc1 = c.FixedDocument(1);
  auto page = c.Page(1, 1);
  auto pageTicket = As<IPartPrintTicket>(c.Make(u"/Metadata/Page_PT.xml", IID_IPartPrintTicket, "<ppt/>"),
                                         IID_IPartPrintTicket);
  page->SetPrintTicket(pageTicket);
  c.SendAll(document, sequence, {{doc1, {page}}});
  ASSERT_EQ(c.consumer->CloseSender(), S_OK);
  const auto entries = c.Entries();
  EXPECT_EQ(EntryData(entries, "Metadata/thumb.jpg"), "JPG");
  EXPECT_EQ(EntryData(entries, "Metadata/Job_PT.xml"), "<pt/>");
  // The thumbnail goes with the document and takes R0; the start part follows with the sequence
  // and takes R1. This is the reverse of the deferred order.
  EXPECT_EQ(Relationships(entries, "_rels/.rels"),
            (std::vector<SRelationship>{
                {"/Metadata/thumb.jpg", "R0",
                 "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"},
                {"/FixedDocumentSequence.fdseq", "R1",
                 "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation"}}));
  EXPECT_EQ(Relationships(entries, "_rels/FixedDocumentSequence.fdseq.rels"),
            (std::vector<SRelationship>{
                {"/Metadata/Job_PT.xml", "R0", "http://schemas.microsoft.com/xps/2005/06/printticket"}}));
  // Ids are counted for each relationships part on its own, so the page's ticket is R0 again.
  EXPECT_EQ(Relationships(entries, "Documents/1/Pages/_rels/1.fpage.rels"),
            (std::vector<SRelationship>{
                {"/Metadata/Page_PT.xml", "R0", "http://schemas.microsoft.com/xps/2005/06/printticket"}}));
  const auto overrides = Overrides(entries);
  EXPECT_NE(std::find(overrides.begin(), overrides.end(),
                      std::make_pair(std::string("/Metadata/thumb.jpg"), std::string("image/jpeg"))),
            overrides.end());

  // A thumbnail of no known type is refused before anything of it is written.
  SConsumer odd(true);
  auto oddDocument = odd.Document();
  auto oddThumb = As<IPartThumbnail>(odd.Make(u"/t.bmp", IID_IPartThumbnail, "BMP"), IID_IPartThumbnail);
  oddThumb->SetThumbnailContent(u"image/bmp");
  oddDocument->SetThumbnail(oddThumb);
  // The fault shows at once, in the send itself, and the lookup's not-found code comes through
  // unchanged, whereas an image of unknown type gives E_FAIL.
  EXPECT_EQ(odd.consumer->SendXpsDocument(oddDocument), kNotFound);
  // Refusing a part is not a fault of the output, so the consumer still accepts this call, unlike
  // after a full disk.
  EXPECT_EQ(odd.consumer->SendXpsUnknown(odd.consumer), S_OK);
  // No content type or relationship may mention the refused thumbnail. A stream with no entries
  // also passes.
  for (const auto& entry : odd.Entries()) EXPECT_EQ(entry.data.find("t.bmp"), std::string::npos);
}

}  // namespace
