// The package provider over generated packages of 2,000 and 20,000 pages, each
// page with a relationships part and an Override in "[Content_Types].xml":
// read in stream order, and with the content types last (which reads every
// part by name). The time per page should not grow with the page count.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "CPrintReadStreamOnStream.h"
#include "CXPSProvider.h"
#include "CZipArchive.h"
#include "ILockStream.h"
#include "atl/CComPtr.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Collects what the archive writer writes.
class CSink : public IPrintWriteStream {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count is fixed because the sink is a local of Package: no Release by the archive writer
  // may try to delete it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT WriteBytes(const void* data, ULONG count, ULONG* written) override {
    bytes.append(static_cast<const char*>(data), count);
    if (written != nullptr) *written = count;
    return S_OK;
  }
  void Close() override {}
  std::string bytes;
};

// Gives the name as the archive entry has it, without a leading slash; the Override lines add the
// slash that part names need.
std::string PageName(int page) { return "Documents/1/Pages/" + std::to_string(page) + ".fpage"; }

// Builds the entries in the order they will be stored. The flag moves only the content types, from
// first to last; the other entries and all bytes stay the same, so the two benchmarks differ in
// order alone.
Entries MakePackage(int pages, bool contentTypesLast) {
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
      "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>\n"
      "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>\n"
      "<Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>\n";
  // One Override per page makes this part grow with the package, so a lookup that scans the list
  // for each page would show up as a higher time per page at 20,000.
  for (int p = 1; p <= pages; ++p) {
    types += "<Override PartName=\"/" + PageName(p) +
             "\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>\n";
  }
  types += "</Types>\n";
  std::string document = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n";
  // The source is relative to the folder of the document part: "Pages/7.fpage" in /Documents/1/
  // names /Documents/1/Pages/7.fpage, the same part as PageName(7).
  for (int p = 1; p <= pages; ++p) document += "<PageContent Source=\"Pages/" + std::to_string(p) + ".fpage\"/>\n";
  document += "</FixedDocument>\n";
  const std::string page =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">"
      "<Path Data=\"M 0,0 L 10,10\" Fill=\"#FF000000\"/></FixedPage>\n";
  // The target climbs out of Pages, 1 and Documents, so it resolves to /Resources/font.ttf from
  // every page.
  const std::string pageRels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Target=\"../../../Resources/font.ttf\" Id=\"R1\" "
      "Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\"/></Relationships>\n";
  Entries entries;
  if (!contentTypesLast) entries.emplace_back("[Content_Types].xml", types);
  entries.emplace_back("_rels/.rels",
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Target=\"/FixedDocumentSequence.fdseq\" Id=\"R0\" "
                       "Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\"/></Relationships>\n");
  entries.emplace_back("FixedDocumentSequence.fdseq",
                       "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                       "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>\n");
  entries.emplace_back("Documents/1/FixedDocument.fdoc", document);
  // Each page is followed at once by its relationships, while the font they require is stored
  // after the last page.
  for (int p = 1; p <= pages; ++p) {
    entries.emplace_back(PageName(p), page);
    entries.emplace_back("Documents/1/Pages/_rels/" + std::to_string(p) + ".fpage.rels", pageRels);
  }
  entries.emplace_back("Resources/font.ttf", std::string(64, 'f'));
  if (contentTypesLast) entries.emplace_back("[Content_Types].xml", types);
  return entries;
}

// Makes each package once per page count and order, and returns the kept bytes. The reference
// holds until another package is added, since growth of the vector moves the strings; ReadPackage
// asks once and uses it within that call.
const std::string& Package(int pages, bool contentTypesLast) {
  static std::vector<std::pair<std::pair<int, bool>, std::string>> made;
  for (const auto& [key, bytes] : made) {
    if (key == std::make_pair(pages, contentTypesLast)) return bytes;
  }
  CSink sink;
  auto* zip = new Korv::CZipArchive();
  zip->SetWriteStream(&sink);
  for (const auto& [name, data] : MakePackage(pages, contentTypesLast)) {
    zip->AddEntry(name.c_str(), data.data(), static_cast<ULONG>(data.size()), 8);
  }
  // Finish comes before the bytes are taken, as the archive is complete only then.
  zip->Finish();
  zip->Release();
  made.emplace_back(std::make_pair(pages, contentTypesLast), std::move(sink.bytes));
  return made.back().second;
}

CComPtr<IPrintReadStream> OpenPackage(const std::string& bytes) {
  CComPtr<ILockStream> memory;
  Korv::CreateLockStream(0, &memory.p);
  ULONG written = 0;
  memory->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  HRESULT hr = S_OK;
  CComPtr<IPrintReadStream> stream;
  // Storing into p takes over the reference that new leaves; an ordinary assignment would add a
  // second one.
  stream.p = new Korv::CPrintReadStreamOnStream(memory, &hr);
  return stream;
}

// The package is made before the timing loop. Each iteration then times the copy into a memory
// stream, the opening and the reading of all parts.
void ReadPackage(benchmark::State& state, bool contentTypesLast) {
  const int pages = static_cast<int>(state.range(0));
  const std::string& bytes = Package(pages, contentTypesLast);
  for (auto _ : state) {
    CComPtr<IXpsDocumentProvider> provider;
    provider.p = new Korv::CXPSProvider(OpenPackage(bytes));
    int seen = 0;
    // GetXpsPart delivers one part per call; success with a null part marks the end, and a failure
    // ends the loop with an error.
    for (;;) {
      CComPtr<IUnknown> part;
      if (FAILED(provider->GetXpsPart(&part))) {
        state.SkipWithError("GetXpsPart failed");
        break;
      }
      if (part == nullptr) break;
      CComPtr<IFixedPage> page;
      // Other kinds of parts come through the same call, so asking for IFixedPage is what picks
      // out the pages to count.
      if (SUCCEEDED(part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&page)))) ++seen;
    }
    // Guards the figure: a provider that dropped pages would otherwise look faster.
    if (seen != pages) state.SkipWithError("pages missing");
  }
  state.SetItemsProcessed(state.iterations() * pages);
  // Seconds per page, printed with its unit (us, ms).
  state.counters["per_page"] = benchmark::Counter(
      static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StreamOrder(benchmark::State& state) { ReadPackage(state, false); }
void BM_ContentTypesLast(benchmark::State& state) { ReadPackage(state, true); }

// The argument reaches ReadPackage as state.range(0). With ten times the pages, per_page should
// stay about level while the total time grows about tenfold.
BENCHMARK(BM_StreamOrder)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentTypesLast)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
