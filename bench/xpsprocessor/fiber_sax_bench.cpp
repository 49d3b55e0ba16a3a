// Parsing speed of an XML part through the fiber SAX parser against Expat on
// its own. Input: a deterministic 10 MB FixedPage-like part (a Canvas tree of
// Path elements with 200 to 400 characters of Data, and Glyphs elements with
// UnicodeString and Indices).
//   ExpatDirect: Expat in the SAX layer's namespace mode (triplets), fed in
//     64 KB XML_Parse calls, counting elements and summing the lengths of the
//     attribute values (namespace declarations included, as the layer reports
//     them as attributes).
//   FiberSaxParser: the part stored as 64 KB pieces of an in-memory package;
//     the package walk meets the pieces and hands each to FeedPart; a handler
//     counts the same through getLength and getValue.
// Both report bytes per second of the part; the element counts and value sums
// must agree, else the run stops with an error.
//
// Run on a Release build without sanitizers:
//   fiber_sax_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CFiberSAXParser.h"
#include "ExpatDirect.h"
#include "CSaxHandler.h"
#include "CZipArchive.h"
#include "CPrintReadStreamOnStream.h"
#include "CXPSReadArchive.h"
#include "ILockStream.h"
#include "PartNames.h"
#include "fibers/Fibers.h"

using namespace Korv;

namespace {

const char kPart[] = "/Documents/1/Pages/1.fpage";

using KorvBench::kBlock;
using KorvBench::Part;
using KorvBench::ParseWithExpat;
using KorvBench::SCounts;

// --- The fiber SAX parser ------------------------------------------------------

class CCountingHandler : public CSaxHandler {
 public:
  HRESULT startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int,
                       ISAXAttributes* attributes) override {
    ++counts.elements;
    int count = 0;
    HRESULT hr = attributes->getLength(&count);
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
      const WCHAR* value = nullptr;
      int length = 0;
      hr = attributes->getValue(i, &value, &length);
      counts.valueLength += static_cast<unsigned long long>(length);
    }
    return hr;
  }
  HRESULT Clear() override { return S_OK; }
  HRESULT GetTargets(SPartNameList*) override { return E_NOTIMPL; }
  SCounts counts;
};

// A write stream that keeps what the archive writer writes.
class CBytesWriteStream : public IPrintWriteStream {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override {
    bytes.append(static_cast<const char*>(buffer), count);
    *written = count;
    return S_OK;
  }
  void Close() override {}
  std::string bytes;
};

// The package: a content-types entry, then the part as 64 KB pieces.
const std::string& Package() {
  static const std::string package = [] {
    CBytesWriteStream out;
    auto* zip = new CZipArchive();
    zip->SetWriteStream(&out);
    const char types[] = "<Types/>";
    zip->AddEntry("[Content_Types].xml", types, sizeof types - 1, 0);
    const std::string& part = Part();
    const std::size_t pieces = (part.size() + kBlock - 1) / kBlock;
    for (std::size_t i = 0; i < pieces; ++i) {
      CStringA name(kPart + 1);
      MakePieceName(name, static_cast<unsigned>(i), i + 1 == pieces);
      const std::size_t length = std::min(kBlock, part.size() - i * kBlock);
      if (FAILED(zip->AddEntry(name.GetString(), part.data() + i * kBlock, static_cast<ULONG>(length), 0))) {
        std::abort();
      }
    }
    zip->Finish();
    zip->Release();
    return out.bytes;
  }();
  return package;
}

IPrintReadStream* OpenPackage(const std::string& bytes) {
  ILockStream* memory = nullptr;
  if (FAILED(CreateLockStream(0, &memory))) return nullptr;
  ULONG written = 0;
  memory->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  HRESULT hr = E_FAIL;
  auto* stream = new CPrintReadStreamOnStream(memory, &hr);
  memory->Release();
  if (FAILED(hr)) {
    stream->Release();
    return nullptr;
  }
  return stream;
}

HRESULT ParseWithFibers(IPrintReadStream* stream, void* mainFiber, SCounts* counts) {
  CXPSReadArchive archive;
  HRESULT hr = archive.SetStream(stream);
  CCountingHandler handler;
  IFiberSAXParser* parser = nullptr;
  if (SUCCEEDED(hr)) hr = CreateFiberSAXParser(&archive, mainFiber, &handler, &parser);
  if (SUCCEEDED(hr)) hr = parser->SetPartName(kPart);
  while (SUCCEEDED(hr)) {
    CStringA name;
    hr = archive.NextPartName(&name);
    if (FAILED(hr) || name.IsEmpty()) break;
    CStringA part(name);
    StripPieceSuffix(part);
    if (part != kPart) continue;
    bool orderLost = false;
    hr = parser->FeedPart(name.GetString(), &orderLost);
    if (parser->IsComplete()) break;
  }
  if (parser != nullptr) parser->Release();
  *counts = handler.counts;
  return hr;
}

void ExpatDirect(benchmark::State& state) {
  const std::string& part = Part();
  SCounts counts;
  for (auto _ : state) {
    counts = ParseWithExpat(part);
    benchmark::DoNotOptimize(counts);
  }
  if (counts.elements == 0) state.SkipWithError("Expat refused the part");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * part.size()));
  state.counters["elements"] = static_cast<double>(counts.elements);
  state.counters["value_length"] = static_cast<double>(counts.valueLength);
}

void FiberSaxParser(benchmark::State& state) {
  const std::string& part = Part();
  const std::string& package = Package();
  const SCounts expected = ParseWithExpat(part);
  void* mainFiber = ConvertThreadToFiber(nullptr);
  if (mainFiber == nullptr) {
    state.SkipWithError("the thread cannot become a fiber");
    return;
  }
  SCounts counts;
  HRESULT hr = S_OK;
  for (auto _ : state) {
    state.PauseTiming();
    IPrintReadStream* stream = OpenPackage(package);
    state.ResumeTiming();
    hr = stream != nullptr ? ParseWithFibers(stream, mainFiber, &counts) : E_OUTOFMEMORY;
    state.PauseTiming();
    if (stream != nullptr) stream->Release();
    state.ResumeTiming();
    if (FAILED(hr)) break;
  }
  ConvertFiberToThread();
  if (FAILED(hr)) {
    state.SkipWithError("the fiber parser failed");
  } else if (counts.elements != expected.elements || counts.valueLength != expected.valueLength) {
    state.SkipWithError("the counts differ from Expat's");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * part.size()));
  state.counters["elements"] = static_cast<double>(counts.elements);
  state.counters["value_length"] = static_cast<double>(counts.valueLength);
}

BENCHMARK(ExpatDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FiberSaxParser)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
