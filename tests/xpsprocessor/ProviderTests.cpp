// The package provider end to end: the part listing of generated packages
// against expected listings written by hand, the provider's own calls, the
// fibers and parsers it takes, and OpenPart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "CXPSProvider.h"
#include "CXpsPartsLister.h"
#include "IXPSProcessor.h"
#include "ProviderTestSupport.h"
#include "atl/CComBSTR.h"
#include "com/ErrorInfo.h"
#include "fibers/Fibers.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// Written as an archive entry name. Where it serves as a part name, a slash is put in front.
const std::string kDoc1 = "Documents/1/FixedDocument.fdoc";

// The offset just after the count-th "/>\n" of text.
std::size_t AfterElement(const std::string& text, int count) {
  std::size_t at = 0;
  // The 3 is the length of "/>\n", so each search starts behind the previous match, and a count of
  // 0 gives offset 0. The text must hold at least count such line ends.
  for (int i = 0; i < count; ++i) at = text.find("/>\n", at) + 3;
  return at;
}

std::string PageName(int document, int page) {
  return "Documents/" + std::to_string(document) + "/Pages/" + std::to_string(page) + ".fpage";
}

Entries ContentTypesLast() {
  Entries entries = ReferenceOrderPackage(1, 2);
  // Moves the first entry, the content types, to the end and leaves the order of the others alone.
  std::rotate(entries.begin(), entries.begin() + 1, entries.end());
  return entries;
}

Entries DocumentAndPageInPieces() {
  Entries entries = ReferenceOrderPackage(1, 0);
  entries.pop_back();  // the document, stored below as pieces
  const std::string document = MakeDocument(3);
  Entries pieces;
  // Two cuts give three pieces of the document, which are then interleaved with the pages: piece
  // 0, page 1 in two pieces, piece 1, page 2 in three pieces, piece 2, and page 3 whole.
  AppendPieces(pieces, kDoc1, document, {AfterElement(document, 1), AfterElement(document, 2)});
  const std::string page = PageXml();
  entries.push_back(pieces[0]);
  AppendPieces(entries, PageName(1, 1), page, {10});
  entries.push_back(pieces[1]);
  AppendPieces(entries, PageName(1, 2), page, {5, 40});
  entries.push_back(pieces[2]);
  entries.emplace_back(PageName(1, 3), page);
  return entries;
}

Entries UnreferencedPage() {
  Entries entries = ReferenceOrderPackage(1, 2);
  // The new entry goes before the last one, so page 9, which the two-page document does not name,
  // lies between pages 1 and 2.
  entries.insert(entries.end() - 1, {PageName(1, 9), PageXml()});
  return entries;
}

Entries SecondDocumentEarly() {
  Entries entries = ReferenceOrderPackage(2, 2);
  // ... doc1, d1p1, d1p2, doc2, d2p1, d2p2: doc2 moves before d1p2.
  std::swap(entries[5], entries[6]);
  return entries;
}

Entries NamesDifferInCase() {
  Entries entries = ReferenceOrderPackage(1, 1);
  // Only the entry's name changes. The document's reference stays as MakeDocument wrote it, so the
  // two must be matched without regard to case.
  entries.back().first = "Documents/1/pages/1.fpage";
  return entries;
}

Entries NoSequence() {
  Entries entries = ReferenceOrderPackage(1, 1);
  // The relationships are replaced before the erase, while index 1 and index 2 still mean the
  // package relationships and the sequence. The document and its page stay in the archive, but no
  // start part leads to them.
  entries[1].second = RelsXml({{"/docProps/core.xml", kCorePropertiesType}});
  entries.erase(entries.begin() + 2);
  return entries;
}

Entries PackageRelationshipsInPieces() {
  Entries entries = ReferenceOrderPackage(1, 2);
  const std::string rels = RelsXml({{"/FixedDocumentSequence.fdseq", kStartPartType}});
  // The space at the end of the search text keeps it from matching the root element
  // "<Relationships". Going back 4 passes two spaces, the newline and the ">" of the root's start
  // tag, so piece 0 ends with that tag still open. The second cut, 30 characters into the element,
  // falls inside its Target value.
  const std::size_t first = rels.find("<Relationship ");
  Entries pieces;
  // Piece 0 stops before the first Relationship element.
  AppendPieces(pieces, "_rels/.rels", rels, {first - 4, first + 30});
  entries.erase(entries.begin() + 1);
  entries.insert(entries.begin() + 1, pieces.begin(), pieces.end());
  return entries;
}

Entries RelationshipsOfUntypedPart() {
  Entries entries = ReferenceOrderPackage(1, 2);
  // ContentTypesXml has no Default for "bin", and no Override is given, so the part these
  // relationships belong to has no content type. The entry lies between the two pages, which shows
  // whether the walk goes on after it.
  entries.insert(entries.end() - 1,
                 {"Data/_rels/blob.bin.rels", RelsXml({{"/Resources/a.png", kRequiredResourceType}})});
  return entries;
}

Entries DocumentPiecesSwitchThenSecondDocument() {
  Entries entries = ReferenceOrderPackage(2, 0);
  // The sequence still names both documents, but their entries are dropped, so that document 1 can
  // be stored in two pieces with an unnamed page between them. Document 2 follows only after that
  // page, when the walk has already left stream order.
  entries.resize(3);  // content types, package relationships, sequence
  const std::string first = MakeDocument(2);
  Entries pieces;
  AppendPieces(pieces, kDoc1, first, {AfterElement(first, 1)});
  entries.push_back(pieces[0]);
  // A page that no document names: stream order ends here.
  entries.emplace_back(PageName(1, 7), PageXml());
  entries.push_back(pieces[1]);
  entries.emplace_back(PageName(1, 1), PageXml());
  entries.emplace_back(PageName(1, 2), PageXml());
  entries.emplace_back("Documents/2/FixedDocument.fdoc", MakeDocument(1));
  entries.emplace_back(PageName(2, 1), PageXml());
  return entries;
}

Entries ContentTypesFolderEntry() {
  Entries entries = ContentTypesLast();
  // The entry's name begins like that of a piece of the content types, but its last segment is not
  // a piece name such as "[0].piece". It comes first in the archive, so it is met before the real
  // content types.
  entries.insert(entries.begin(), {"[Content_Types].xml/x.fdseq", SequenceXml({"/Documents/1/FixedDocument.fdoc"})});
  return entries;
}

// The name is used twice, as the file name under the test data's provider folder and as the suffix
// of the test's name, so it must be unique and made of letters, digits and underscores. A plain
// function pointer is enough for make, as a lambda without captures converts to it, and the
// package is built only when the test runs.
struct SGoldenCase {
  const char* name;
  Entries (*make)();
  int exitCode;
};

// GoogleTest finds this function by argument type and prints the case's name with it. Without it,
// a failure would show the bytes of the struct.
void PrintTo(const SGoldenCase& c, std::ostream* out) { *out << c.name; }

class ProviderGolden : public testing::TestWithParam<SGoldenCase> {};

TEST_P(ProviderGolden, ListingMatchesTheExpectedFile) {
  const SGoldenCase& c = GetParam();
  const SListing listing = ListPackage(BuildPackage(c.make()));
  EXPECT_EQ(ReadTestData(std::string("provider/") + c.name + ".txt"), listing.text);
  EXPECT_EQ(c.exitCode, listing.exitCode);
}

// Only relationships_of_untyped_part expects exit code 1, since one of its entries makes a
// provider call fail. Its listing is still compared in full.
INSTANTIATE_TEST_SUITE_P(
    Packages, ProviderGolden,
    testing::Values(SGoldenCase{"reference_order", [] { return ReferenceOrderPackage(1, 2); }, 0},
                    SGoldenCase{"content_types_last", ContentTypesLast, 0},
                    SGoldenCase{"document_and_page_in_pieces", DocumentAndPageInPieces, 0},
                    SGoldenCase{"unreferenced_page", UnreferencedPage, 0},
                    SGoldenCase{"second_document_early", SecondDocumentEarly, 0},
                    SGoldenCase{"names_differ_in_case", NamesDifferInCase, 0},
                    SGoldenCase{"no_sequence", NoSequence, 0},
                    SGoldenCase{"package_rels_in_pieces", PackageRelationshipsInPieces, 0},
                    SGoldenCase{"relationships_of_untyped_part", RelationshipsOfUntypedPart, 1},
                    SGoldenCase{"document_pieces_switch_then_second_document",
                                DocumentPiecesSwitchThenSecondDocument, 0},
                    SGoldenCase{"content_types_folder_entry", ContentTypesFolderEntry, 0}),
    [](const testing::TestParamInfo<SGoldenCase>& info) { return std::string(info.param.name); });

TEST(ProviderGoldenArchive, EmptyArchiveHandsOutNothing) {
  CZipBuilder builder;
  // With nothing but the end record, this is a ZIP archive of no entries. It has to list without
  // an error, unlike data that is no archive.
  builder.AddEnd();
  const SListing listing = ListPackage(builder.bytes);
  EXPECT_EQ(ReadTestData("provider/empty_archive.txt"), listing.text);
  EXPECT_EQ(0, listing.exitCode);
}

// A file that is no ZIP archive at all is refused, not passed off as an
// empty package.
TEST(ProviderGoldenArchive, NoZipArchiveIsRefused) {
  RunOnOwnThread([] {
    CComPtr<IXpsDocumentProvider> provider;
    // Storing into p adds no reference, so the smart pointer's release drops the one the object
    // was made with. The constructor reports nothing here; the refusal comes from the first
    // GetXpsPart.
    provider.p = new CXPSProvider(MakeReadStream(ToBytes("<FixedPage/> is no package\n")));
    CComPtr<IUnknown> part;
    EXPECT_EQ(provider->GetXpsPart(&part), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_EQ(part.p, nullptr);
  });
}

// An OpenXPS package, whose start part this reader does not read, is refused
// with a description that names it, in stream order and by name; a package
// that names an XPS start part as well is read as before.
TEST(ProviderGoldenArchive, OpenXpsPackageIsRefusedByName) {
  Entries mixed = ReferenceOrderPackage(1, 1);
  // Both relationships lead to the same sequence, which must still be handed out once. The package
  // has one document of one page, so package, sequence, document and page make up the 4 parts
  // expected in its row.
  for (auto& [name, data] : mixed) {
    if (name == "_rels/.rels") {
      data = RelsXml({{"/FixedDocumentSequence.fdseq", kStartPartType},
                      {"/FixedDocumentSequence.fdseq", "http://schemas.openxps.org/oxps/v1.0/fixedrepresentation"}});
    }
  }
  Entries contentTypesLast = OpenXpsPackage(ReferenceOrderPackage(1, 2));
  // With the content types at the end, the provider reaches the relationships by name instead of
  // in stream order, and the refusal must be the same on that path.
  std::rotate(contentTypesLast.begin(), contentTypesLast.begin() + 1, contentTypesLast.end());
  const struct {
    const char* what;
    Entries entries;
    HRESULT hr;
    int parts;
  } rows[] = {
      {"OpenXPS", OpenXpsPackage(ReferenceOrderPackage(1, 2)), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), 0},
      {"OpenXPS, content types last", contentTypesLast, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), 0},
      {"both start parts", mixed, S_OK, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RunOnOwnThread([&] {
      CComPtr<IXpsDocumentProvider> provider;
      provider.p = new CXPSProvider(MakeReadStream(BuildPackage(row.entries)));
      int parts = 0;
      HRESULT hr = S_OK;
      // The walk normally ends with a failure or a null part. The limit of 100 keeps a provider
      // that never ends from hanging the test.
      for (int i = 0; i < 100; ++i) {
        CComPtr<IUnknown> part;
        hr = provider->GetXpsPart(&part);
        if (FAILED(hr) || part == nullptr) break;
        ++parts;
      }
      EXPECT_EQ(hr, row.hr);
      EXPECT_EQ(parts, row.parts);
      // COM keeps error information per thread, so it has to be fetched here, before the thread
      // ends. The row that succeeds expects an empty text, which shows that no description is left
      // behind.
      const std::u16string description = TakeErrorDescription();
      EXPECT_EQ(description, FAILED(row.hr) ? u"OpenXPS (ECMA-388) packages are not supported" : u"");
    });
  }
}

TEST(ProviderGoldenArchive, PackageRelationshipsWithoutAnyRelationshipHandOutNothing) {
  Entries entries = ContentTypesLast();
  for (auto& [name, data] : entries) {
    if (name == "_rels/.rels") data = RelsXml({});
  }
  const SListing listing = ListPackage(BuildPackage(entries));
  // The file is shared with the no_sequence case: relationships without any element must list just
  // like relationships without a start part.
  EXPECT_EQ(ReadTestData("provider/no_sequence.txt"), listing.text);
  EXPECT_EQ(0, listing.exitCode);
}

// "[Content_Types].xml" in pieces, the first declaring the extension "xml":
// the later piece is still fed to the content types, so the walk keeps to
// stream order.
TEST(ProviderContentTypes, PiecesAreRecognisedByNameWhateverTheirExtensionSays) {
  Entries entries = ReferenceOrderPackage(1, 2);
  const std::string types = ContentTypesXml({}, true);
  // Piece 0 declares xml, rels, fdseq and fdoc. The type of the pages comes only with piece 1, so
  // pages can be recognised only if that piece is parsed as content types, although xml now has a
  // type of its own.
  const std::size_t cut = types.find("<Default Extension=\"fpage\"");
  Entries pieces;
  AppendPieces(pieces, "[Content_Types].xml", types, {cut});
  entries.erase(entries.begin());
  entries.insert(entries.begin(), pieces.begin(), pieces.end());
  const Bytes bytes = BuildPackage(entries);
  RunOnOwnThread([&] {
    CComPtr<IXpsDocumentProvider> provider;
    // The pointer to the class is kept beside the interface pointer for the call to IsRandomAccess
    // below. Only provider holds the reference.
    auto* made = new CXPSProvider(MakeReadStream(bytes));
    provider.p = made;
    int pages = 0;
    for (;;) {
      CComPtr<IUnknown> part;
      ASSERT_EQ(S_OK, provider->GetXpsPart(&part));
      if (part == nullptr) break;
      CComPtr<IFixedPage> page;
      if (SUCCEEDED(part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&page)))) ++pages;
    }
    EXPECT_EQ(2, pages);
    // Reading by name would find both pages too, so the page count alone would not show that the
    // walk kept to stream order.
    EXPECT_FALSE(made->IsRandomAccess());
  });
}

TEST(ProviderGoldenCorpus, MinbarPackagesGiveOnePage) {
  const std::filesystem::path folder = KORV_SOURCE_DIR "/../shared/corpus/minbar";
  // The corpus lies beside the source tree, not in it. Without the folder the test is skipped
  // instead of failing.
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no corpus at " << folder;
  for (const char* file : {"mb01.xps", "mb02.xps", "mb04.xps"}) {
    SCOPED_TRACE(file);
    const SListing listing = ListPackage(ReadFileBytes((folder / file).string()));
    EXPECT_EQ(ReadTestData("provider/minbar.txt"), listing.text);
    EXPECT_EQ(0, listing.exitCode);
  }
}

// The lines of a listing that name parts, without the indented deep lines.
std::string PartLines(const std::string& text) {
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The line keeps its newline, so the lines put together again equal the original text. The
    // text must end with a newline, because the next start is taken from the one found here.
    const std::string line = text.substr(start, end - start + 1);
    // With a start position of 0, rfind compares only the beginning of the line, so two spaces
    // further on do not count.
    if (line.rfind("  ", 0) != 0) lines += line;
    start = end + 1;
  }
  return lines;
}

// One sequence, two documents of two pages, page relationships naming a
// font, stored in any order with the markup cut into pieces anywhere.
TEST(ProviderProperty, RandomEntryOrdersAndPiecesGiveTheInOrderListing) {
  Entries parts = ReferenceOrderPackage(2, 2);
  for (int d = 1; d <= 2; ++d) {
    for (int p = 1; p <= 2; ++p) {
      // The target is relative to the page's folder: from /Documents/1/Pages/, three steps up
      // reach the root, which gives /Resources/font.ttf.
      parts.emplace_back("Documents/" + std::to_string(d) + "/Pages/_rels/" + std::to_string(p) + ".fpage.rels",
                         RelsXml({{"../../../Resources/font.ttf", kRequiredResourceType}}));
    }
  }
  parts.emplace_back("Resources/font.ttf", std::string(200, 'f'));
  // The expected text is the lister's own result for the uncut package in order, not a stored
  // file. The ASSERT below stops the test if that listing already fails, as the rounds would then
  // prove nothing.
  const SListing expected = ListPackage(BuildPackage(parts));
  ASSERT_EQ(0, expected.exitCode) << expected.text;
  // The fixed seed makes a failing round repeatable, so its number in the trace is enough to find
  // it again. The order std::shuffle produces from the same seed may differ between standard
  // libraries.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 50; ++round) {
    Entries entries;
    for (const auto& [name, data] : parts) {
      // The names of the pages' relationships contain ".fpage" as well, so the check for "_rels"
      // below is what keeps them whole.
      const bool markup = name.find(".fdoc") != std::string::npos || name.find(".fpage") != std::string::npos;
      if (markup && name.find("_rels") == std::string::npos && rng() % 2 == 0) {
        std::vector<std::size_t> cuts;
        const int count = 1 + static_cast<int>(rng() % 3);
        // One to three cuts give two to four pieces. Offsets may be 0, the end of the data or
        // equal to one another, so empty pieces occur: for 10 bytes, the sorted cuts 0, 4 and 4
        // give pieces of 0, 4, 0 and 6 bytes.
        for (int i = 0; i < count; ++i) cuts.push_back(rng() % (data.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        AppendPieces(entries, name, data, cuts);
      } else {
        entries.emplace_back(name, data);
      }
    }
    // The pieces are shuffled one by one with everything else, so a part's last piece may come
    // before its first, and a page before the content types.
    std::shuffle(entries.begin(), entries.end(), rng);
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes bytes = BuildPackage(entries);
    const SListing listing = ListPackage(bytes);
    EXPECT_EQ(expected.text, listing.text);
    EXPECT_EQ(0, listing.exitCode);
    // Whether a page lists its resources depends on whether its relationships
    // came before it; the parts and their order do not.
    const SListing deep = ListPackage(bytes, true);
    EXPECT_EQ(0, deep.exitCode);
    EXPECT_EQ(expected.text, PartLines(deep.text));
  }
}

// A read stream that counts the bytes read through it.
class CCountingReadStream : public IPrintReadStream {
 public:
  explicit CCountingReadStream(IPrintReadStream* inner) : m_inner(inner) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPrintReadStream)) return E_NOINTERFACE;
    *object = static_cast<IPrintReadStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  // The count never deletes the object, because it lives on the test's stack. It must therefore be
  // declared before the provider that reads through it, so that it is destroyed later.
  ULONG Release() override { return --m_refs; }
  HRESULT Seek(LONGLONG offset, DWORD origin, ULONGLONG* position) override {
    return m_inner->Seek(offset, origin, position);
  }
  HRESULT ReadBytes(void* buffer, ULONG count, ULONG* read, BOOL* end) override {
    const HRESULT hr = m_inner->ReadBytes(buffer, count, read, end);
    // Counts what the inner stream delivered, not what was asked for. The inner result is passed
    // on unchanged.
    if (SUCCEEDED(hr) && read != nullptr) bytes += *read;
    return hr;
  }
  ULONGLONG bytes = 0;

 private:
  CComPtr<IPrintReadStream> m_inner;
  ULONG m_refs = 1;
};

std::string KindOf(IUnknown* part) {
  if (part == nullptr) return "none";
  // One pointer serves all four queries. The first that succeeds returns at once, so at most one
  // reference is ever stored, and it is dropped on return.
  CComPtr<IUnknown> answer;
  if (SUCCEEDED(part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&answer)))) return "page";
  if (SUCCEEDED(part->QueryInterface(IID_IFixedDocument, reinterpret_cast<void**>(&answer)))) return "document";
  if (SUCCEEDED(part->QueryInterface(IID_IFixedDocumentSequence, reinterpret_cast<void**>(&answer)))) {
    return "sequence";
  }
  if (SUCCEEDED(part->QueryInterface(IID_IXpsDocument, reinterpret_cast<void**>(&answer)))) return "package";
  return "unknown";
}

// Read by name, a start part, document or page named over and over is walked
// once: a few hundred bytes of repeated references must not make the walk
// parse a document once per reference and step through its pages each time.
TEST(ProviderRandomAccess, RepeatedReferencesAreWalkedOnce) {
  const int repeats = 3000;
  Targets starts(repeats, {"/FixedDocumentSequence.fdseq", kStartPartType});
  std::vector<std::string> documents(repeats, "/" + kDoc1);
  // A new name follows the 3000 repeats, here and in the document's page list, so skipping a
  // repeat must not end the walk. Document 1 makes 3001 page references and document 2 one, and
  // together they come down to "pages 3".
  documents.push_back("/Documents/2/FixedDocument.fdoc");
  std::string document = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n";
  for (int i = 0; i < repeats; ++i) document += "  <PageContent Source=\"Pages/1.fpage\"/>\n";
  document += "  <PageContent Source=\"Pages/2.fpage\"/>\n</FixedDocument>\n";
  // The content types come last, so the whole walk goes by name.
  const Entries entries = {{"_rels/.rels", RelsXml(starts)},
                           {"FixedDocumentSequence.fdseq", SequenceXml(documents)},
                           {kDoc1, document},
                           {PageName(1, 1), PageXml()},
                           {PageName(1, 2), PageXml()},
                           {"Documents/2/FixedDocument.fdoc", MakeDocument(1)},
                           {PageName(2, 1), PageXml()},
                           {"[Content_Types].xml", ContentTypesXml()}};
  const SListing listing = ListPackage(BuildPackage(entries, 8));
  EXPECT_EQ(listing.text,
            "XpsDocument\n"
            "FixedDocumentSequence /FixedDocumentSequence.fdseq\n"
            "FixedDocument /Documents/1/FixedDocument.fdoc\n"
            "FixedPage /Documents/1/Pages/1.fpage\n"
            "FixedPage /Documents/1/Pages/2.fpage\n"
            "FixedDocument /Documents/2/FixedDocument.fdoc\n"
            "FixedPage /Documents/2/Pages/1.fpage\n"
            "pages 3\n");
  EXPECT_EQ(listing.exitCode, 0);
}

TEST(ProviderCalls, HeldPartsComeOutOfCallsThatReadNothing) {
  RunOnOwnThread([] {
    CCountingReadStream counting(MakeReadStream(BuildPackage(ReferenceOrderPackage(1, 2))));
    CComPtr<IXpsDocumentProvider> provider;
    provider.p = new CXPSProvider(&counting);
    // The end is not an error and can be asked for again: both last calls return S_OK with a null
    // part.
    const char* expected[] = {"package", "sequence", "document", "page", "page", "none", "none"};
    for (int call = 0; call < 7; ++call) {
      const ULONGLONG before = counting.bytes;
      CComPtr<IUnknown> part;
      ASSERT_EQ(S_OK, provider->GetXpsPart(&part));
      EXPECT_EQ(expected[call], KindOf(part)) << "call " << call + 1;
      // The first call has to read until it comes to page 1 and holds back the sequence, the
      // document and that page. Calls 2 to 4 then hand these out, so the byte count may not move.
      // For later calls, reading is not checked.
      if (call == 0) {
        EXPECT_GT(counting.bytes, 0u);
      } else if (call <= 3) {
        EXPECT_EQ(before, counting.bytes) << "call " << call + 1 << " read";
      }
    }
    // The last reference goes here, on the provider's own thread, so that the check below sees the
    // thread after the provider has turned its fiber back.
    provider.Release();
    EXPECT_EQ(nullptr, GetCurrentFiber()) << "the thread is no fiber after the provider";
  });
}

TEST(ProviderCalls, NullOutPointer) {
  RunOnOwnThread([] {
    CComPtr<IXpsDocumentProvider> provider;
    provider.p = new CXPSProvider(MakeReadStream(BuildPackage(ReferenceOrderPackage(1, 1))));
    EXPECT_EQ(E_POINTER, provider->GetXpsPart(nullptr));
  });
}

TEST(ProviderCalls, FailedRelationshipsPartLetsTheNextCallGoOn) {
  RunOnOwnThread([] {
    CComPtr<IXpsDocumentProvider> provider;
    provider.p = new CXPSProvider(MakeReadStream(BuildPackage(RelationshipsOfUntypedPart())));
    std::vector<std::string> kinds;
    HRESULT failure = S_OK;
    // Ten calls leave room for the five parts, the failure and the closing null, and they stop a
    // provider that would fail again and again.
    for (int call = 0; call < 10; ++call) {
      IUnknown* part = reinterpret_cast<IUnknown*>(&kinds);  // must come back null on failure
      const HRESULT hr = provider->GetXpsPart(&part);
      if (FAILED(hr)) {
        EXPECT_EQ(nullptr, part);
        failure = hr;
        // A failed call does not end the walk. The next one must carry on behind the bad part, so
        // page 2 is still found.
        continue;
      }
      if (part == nullptr) break;
      kinds.push_back(KindOf(part));
      part->Release();
    }
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), failure);
    EXPECT_EQ((std::vector<std::string>{"package", "sequence", "document", "page", "page"}), kinds);
  });
}

TEST(ProviderFibers, ThreadThatIsAFiberIsRefused) {
  RunOnOwnThread([] {
    ASSERT_NE(nullptr, ConvertThreadToFiber(nullptr));
    {
      // The inner scope destroys the provider while the thread is still the fiber made above,
      // before that fiber is turned back.
      CComPtr<IXpsDocumentProvider> provider;
      provider.p = new CXPSProvider(MakeReadStream(BuildPackage(ReferenceOrderPackage(1, 1))));
      CComPtr<IUnknown> part;
      EXPECT_EQ(E_UNEXPECTED, provider->GetXpsPart(&part));
      EXPECT_EQ(nullptr, part.p);
    }
    // This succeeds only if the provider left the caller's fiber as it was when it refused.
    EXPECT_TRUE(ConvertFiberToThread());
  });
}

TEST(ProviderFibers, ReleasedAfterTheFirstPageWithPartsQueued) {
  RunOnOwnThread([] {
    CComPtr<IXpsDocumentProvider> provider;
    provider.p = new CXPSProvider(MakeReadStream(BuildPackage(ReferenceOrderPackage(2, 2))));
    CComPtr<IUnknown> part;
    ASSERT_EQ(S_OK, provider->GetXpsPart(&part));
    EXPECT_EQ("package", KindOf(part));
    part.Release();
    // Only the package has been taken, so parts found by the first call are still queued. They
    // have to go with the provider, and its fibers must be wound up although the walk has not
    // finished.
    provider.Release();
    EXPECT_EQ(nullptr, GetCurrentFiber());
  });
}

TEST(ProviderFibers, ManyRelationshipPartsInPiecesKeepTheParserCountBounded) {
  constexpr int kPages = 1000;
  Entries entries = ReferenceOrderPackage(1, 0);
  entries.back().second = MakeDocument(kPages);
  Entries lastPieces;
  for (int p = 1; p <= kPages; ++p) {
    const std::string rels = RelsXml({{"/Resources/a.png", kRequiredResourceType}});
    Entries pieces;
    // Offset 60 lies inside the start tag of the Relationships element, so the parser fed with the
    // first piece is left waiting in the middle of the markup.
    AppendPieces(pieces, "Documents/1/Pages/_rels/" + std::to_string(p) + ".fpage.rels", rels, {60});
    entries.push_back(pieces[0]);
    entries.emplace_back(PageName(1, p), PageXml());
    lastPieces.push_back(pieces[1]);
  }
  // All second pieces come after the last page. Up to then, none of the 1000 relationships parts
  // can be completed.
  entries.insert(entries.end(), lastPieces.begin(), lastPieces.end());
  const Bytes bytes = BuildPackage(entries);
  RunOnOwnThread([&] {
    CComPtr<IXpsDocumentProvider> provider;
    auto* made = new CXPSProvider(MakeReadStream(bytes));
    provider.p = made;
    int pages = 0;
    std::size_t most = 0;
    for (;;) {
      CComPtr<IUnknown> part;
      ASSERT_EQ(S_OK, provider->GetXpsPart(&part));
      if (part == nullptr) break;
      if (KindOf(part) == "page") ++pages;
      // The count is taken after each part handed out, while unfinished relationships keep piling
      // up in the archive's order.
      most = std::max(most, made->GetParserPool()->GetActiveCount());
    }
    EXPECT_EQ(kPages, pages);
    EXPECT_LE(most, 65u);
    // The limit holds because the provider gives up stream order instead of keeping a parser for
    // every unfinished part. All 1000 pages must come out nevertheless.
    EXPECT_TRUE(made->IsRandomAccess());
  });
}

TEST(ProviderSourceName, RelationshipPartNames) {
  // Only the last "_rels" folder and a ".rels" at the very end are removed, so "x.rels2" and an
  // earlier "_rels" folder stay. "/_rels/.rels" becomes "/", the package itself, and a name
  // without the ending still loses its folder.
  const std::pair<const char*, const char*> cases[] = {
      {"/_rels/.rels", "/"},
      {"/Documents/1/_rels/FixedDocument.fdoc.rels", "/Documents/1/FixedDocument.fdoc"},
      {"/P/_rels/x.rels2.fpage.rels", "/P/x.rels2.fpage"},
      {"/_rels/a/_rels/b.fpage.rels", "/_rels/a/b.fpage"},
      {"/a/_rels/b.fpage", "/a/b.fpage"},
  };
  for (const auto& [rels, source] : cases) {
    CStringA name;
    EXPECT_EQ(S_OK, CXPSProvider::GetSourcePartName(CStringA(rels), &name));
    EXPECT_STREQ(source, name.GetString()) << rels;
  }
  EXPECT_EQ(E_POINTER, CXPSProvider::GetSourcePartName(CStringA("/x"), nullptr));
}

// OpenPart over a package with one part of every content type.
class ProviderOpenPart : public testing::Test {
 protected:
  static Bytes Package() {
    Entries entries = ReferenceOrderPackage(1, 1);
    // Entry 0 is the content types. The Overrides cover extensions without a Default, among them a
    // second spelling of the TIFF type, and two types that have no resource kind.
    entries[0].second = ContentTypesXml({{"/Resources/ticket.xml", "application/vnd.ms-printing.printticket+xml"},
                                         {"/Resources/b.tiff", "image/tif"},
                                         {"/Resources/c.bin", "application/vnd.ms-package.xps-fixedpage+xml"}});
    for (const char* name : {"Resources/a.ttf", "Resources/a.odttf", "Resources/a.dict", "Resources/a.jpg",
                             "Resources/a.png", "Resources/a.tif", "Resources/b.tiff", "Resources/a.wdp",
                             "Resources/a.icc", "Resources/ticket.xml", "Resources/c.bin",
                             "Documents/1/Pages/Resources/r.png"}) {
      // Each part's data contains its own name, so a test can tell from the bytes which part was
      // opened.
      entries.emplace_back(name, std::string("bytes of ") + name);
    }
    entries.emplace_back("Resources/empty.ttf", std::string());
    return BuildPackage(entries);
  }

  // Runs body with the provider after its first part.
  static void WithProvider(const std::function<void(IXPSProviderEx*)>& body) {
    const Bytes bytes = Package();
    RunOnOwnThread([&] {
      CComPtr<IXPSProviderEx> provider;
      provider.p = new CXPSProvider(MakeReadStream(bytes));
      CComPtr<IUnknown> part;
      // If this fails, the body is not run, but the failure is recorded and the test still fails.
      ASSERT_EQ(S_OK, provider->GetXpsPart(&part));
      body(provider);
    });
  }
};

std::string ReadAll(IStream* stream) {
  std::string text;
  char buffer[64];
  for (;;) {
    ULONG read = 0;
    // A failed read ends the loop just as the end of the data does, and what was read so far is
    // returned.
    if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) return text;
    text.append(buffer, read);
  }
}

TEST_F(ProviderOpenPart, EveryContentTypeGivesItsKind) {
  WithProvider([](IXPSProviderEx* provider) {
    const std::pair<const char16_t*, EXPSResourceKind> rows[] = {
        {u"/Resources/a.ttf", ResourceKind_Font},     {u"/Resources/a.odttf", ResourceKind_ObfuscatedFont},
        {u"/Resources/a.dict", ResourceKind_ResourceDictionary}, {u"/Resources/a.jpg", ResourceKind_Jpeg},
        {u"/Resources/a.png", ResourceKind_Png},       {u"/Resources/a.tif", ResourceKind_Tiff},
        {u"/Resources/b.tiff", ResourceKind_Tiff},     {u"/Resources/a.wdp", ResourceKind_HdPhoto},
        {u"/Resources/a.icc", ResourceKind_IccProfile}};
    for (const auto& [uri, kind] : rows) {
      // Starts with a value that no row expects, so a kind that was never set would show.
      EXPSResourceKind got = ResourceKind_Reserved;
      CComPtr<IStream> stream;
      CComBSTR folder;
      ASSERT_EQ(S_OK, provider->OpenPart(uri, nullptr, &got, &stream, &folder));
      EXPECT_EQ(kind, got);
      ASSERT_NE(nullptr, stream.p);
      // The 1 skips the leading slash: "/Resources/a.ttf" has the data "bytes of Resources/a.ttf".
      EXPECT_EQ("bytes of " + std::string(CStringA(CStringW(uri)).GetString() + 1), ReadAll(stream));
      EXPECT_EQ(u"/Resources/", folder.View());
    }
  });
}

TEST_F(ProviderOpenPart, RelativeNameMissingPartAndTypesWithoutKind) {
  WithProvider([](IXPSProviderEx* provider) {
    EXPSResourceKind kind = ResourceKind_Reserved;
    {
      CComPtr<IStream> stream;
      CComBSTR folder;
      ASSERT_EQ(S_OK, provider->OpenPart(u"Resources/r.png", u"/Documents/1/Pages/", &kind, &stream, &folder));
      EXPECT_EQ(ResourceKind_Png, kind);
      EXPECT_EQ("bytes of Documents/1/Pages/Resources/r.png", ReadAll(stream));
      EXPECT_EQ(u"/Documents/1/Pages/Resources/", folder.View());
    }
    {
      CComPtr<IStream> stream;
      CComBSTR folder;
      // From /Documents/, one step up gives /Resources/none.png, which is not in the package. A
      // missing part is no error: the call succeeds with a null stream, and the folder is still
      // filled in.
      ASSERT_EQ(S_OK, provider->OpenPart(u"../Resources/none.png", u"/Documents/", &kind, &stream, &folder));
      EXPECT_EQ(ResourceKind_Other, kind);
      EXPECT_EQ(nullptr, stream.p);
      EXPECT_EQ(u"/Resources/", folder.View());
    }
    for (const char16_t* uri : {u"/Resources/ticket.xml", u"/Resources/c.bin"}) {
      CComPtr<IStream> stream;
      CComBSTR folder;
      kind = ResourceKind_Reserved;
      // The part exists but its type has no kind, so the call fails and yet returns the stream,
      // which the caller has to release.
      EXPECT_EQ(E_FAIL, provider->OpenPart(uri, nullptr, &kind, &stream, &folder));
      EXPECT_EQ(ResourceKind_Other, kind);
      EXPECT_NE(nullptr, stream.p) << "the stream stays with the caller";
    }
    {
      CComPtr<IStream> stream;
      CComBSTR folder;
      ASSERT_EQ(S_OK, provider->OpenPart(u"/Resources/empty.ttf", nullptr, &kind, &stream, &folder));
      EXPECT_EQ(ResourceKind_Font, kind);
      // An empty part differs from a missing one: it has a stream, which ends at once.
      ASSERT_NE(nullptr, stream.p);
      EXPECT_EQ("", ReadAll(stream));
    }
  });
}

TEST_F(ProviderOpenPart, ArgumentChecks) {
  WithProvider([](IXPSProviderEx* provider) {
    EXPSResourceKind kind = ResourceKind_Reserved;
    IStream* stream = nullptr;
    BSTR folder = nullptr;
    // No part is called "/a", and a missing part would give S_OK, so the errors here can only come
    // from checking the pointers.
    EXPECT_EQ(E_POINTER, provider->OpenPart(u"/a", nullptr, nullptr, &stream, &folder));
    EXPECT_EQ(E_POINTER, provider->OpenPart(u"/a", nullptr, &kind, nullptr, &folder));
    EXPECT_EQ(E_POINTER, provider->OpenPart(u"/a", nullptr, &kind, &stream, nullptr));
    EXPECT_EQ(E_POINTER, provider->OpenPart(nullptr, nullptr, &kind, &stream, &folder));
    // A relative name needs a base folder to be resolved against, and none is given.
    EXPECT_EQ(E_INVALIDARG, provider->OpenPart(u"a.png", nullptr, &kind, &stream, &folder));
    // From /x/, the first step up reaches the root and the second would go above it.
    EXPECT_EQ(E_UNEXPECTED, provider->OpenPart(u"../../a.png", u"/x/", &kind, &stream, &folder));
    EXPECT_EQ(nullptr, stream);
    // SysFreeString accepts null, so this holds whether or not one of the refused calls set the
    // folder.
    SysFreeString(folder);
  });
}

}  // namespace
