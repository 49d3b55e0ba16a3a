// The package writer against zlib on its own. About 100 MB of seeded parts
// (FixedPage-like markup and incompressible image bytes) are written into a
// memory stream by the raw part writer (RawWritePart) and by the consumer in
// deferred mode (ConsumerDeferred, parts made with GetNewEmptyPart); the
// reference (ZlibReference) is crc32 plus one raw level-8 deflate with
// Z_FINISH of each part. The program prints each writer's MB/s over the
// reference's (target: at least 0.85).
//
// ConsumerInterleaved writes 2,000 and 20,000 one-KB pages interleaved; the
// program prints the time per page at 20,000 over that at 2,000 (target: at
// most 1.5). Run by hand on a Release build, never by ctest.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CXPSConsumer.h"
#include "CXPSStreamWriter.h"
#include "IPropertyMap.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

// All 100 parts have this size, which makes 104,857,600 bytes per pass.
constexpr std::size_t kPartSize = 1 << 20;
constexpr int kMarkupParts = 50;
constexpr int kImageParts = 50;

struct SPart {
  std::string name;
  std::string data;
  bool image = false;
};

// Returns exactly size bytes of page-like text that compresses well, advancing the caller's
// generator, so successive parts differ.
std::string Markup(std::size_t size, std::mt19937& random) {
  std::string text = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">\n";
  std::uniform_int_distribution<int> coordinate(0, 9999);
  char line[160];
  while (text.size() < size) {
    // A line stays under 80 characters, so it always fits the buffer and n is its real length. The
    // largest colour is 9999 * 1677 = 16,768,323, just below 0xFFFFFF, so it keeps to six hex
    // digits.
    const int n = std::snprintf(line, sizeof line,
                                "  <Path Data=\"M %d,%d L %d,%d %d,%d Z\" Fill=\"#FF%06X\"/>\n", coordinate(random),
                                coordinate(random), coordinate(random), coordinate(random), coordinate(random),
                                coordinate(random), coordinate(random) * 1677);
    text.append(line, static_cast<std::size_t>(n));
  }
  // Cuts the last line wherever size falls, so the text has no closing tag; it serves as bytes to
  // compress, not as a well-formed page.
  text.resize(size);
  return text;
}

std::string Noise(std::size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  // Fills whole 4-byte words only. A size of 10 would leave the last two bytes zero; the size used
  // here is a multiple of 4.
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const std::uint32_t value = random();
    std::memcpy(&bytes[i], &value, 4);
  }
  return bytes;
}

// Markup parts come first and images after them, and ConsumerDeferred depends on that order to
// pair them. One generator feeds all the parts, so changing the order or the counts changes the
// bytes of those that follow.
const std::vector<SPart>& Parts() {
  static const std::vector<SPart> parts = [] {
    std::mt19937 random(20261216);
    std::vector<SPart> made;
    for (int i = 0; i < kMarkupParts; ++i) {
      made.push_back({"/Documents/1/Pages/" + std::to_string(i + 1) + ".fpage", Markup(kPartSize, random), false});
    }
    for (int i = 0; i < kImageParts; ++i) {
      made.push_back({"/Resources/Images/" + std::to_string(i + 1) + ".png", Noise(kPartSize, random), true});
    }
    return made;
  }();
  return parts;
}

std::int64_t TotalBytes() {
  std::int64_t total = 0;
  for (const SPart& part : Parts()) total += static_cast<std::int64_t>(part.data.size());
  return total;
}

// A memory stream: the bytes are copied into a block that is kept between
// runs, so the writers pay for the copy and not for growing it.
class CMemorySink : public IPrintWriteStream {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPrintWriteStream)) return E_NOINTERFACE;
    *object = static_cast<IPrintWriteStream*>(this);
    return S_OK;
  }
  // The count is fixed because the sink is a static object that outlives every writer; a Release
  // must not delete it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override {
    // Grows to twice what is needed: with 1,500 bytes used, a write of 1,000 into a block of 2,000
    // makes it 5,000. The block never shrinks, so later runs of the same size only copy.
    if (used + count > block.size()) block.resize((used + count) * 2);
    std::memcpy(block.data() + used, buffer, count);
    used += count;
    *written = count;
    return S_OK;
  }
  void Close() override {}

  std::vector<char> block;
  std::size_t used = 0;
};

// Hands out the one shared sink, rewound to the start but with its block kept. Each call gives up
// the previous output, so only one writer may be using it at a time.
CMemorySink& Sink() {
  static CMemorySink sink;
  sink.used = 0;
  return sink;
}

void ZlibReference(benchmark::State& state) {
  // Incompressible input comes out slightly larger than it went in. The 1,112 spare bytes leave
  // room for that, so one deflate call can finish a part.
  std::vector<Bytef> output(kPartSize + kPartSize / 1000 + 64);
  for (auto _ : state) {
    for (const SPart& part : Parts()) {
      const auto* data = reinterpret_cast<const Bytef*>(part.data.data());
      const auto size = static_cast<uInt>(part.data.size());
      // The inner call with a null buffer returns the starting value of the checksum.
      uLong crc = crc32(crc32(0L, Z_NULL, 0), data, size);
      z_stream zs{};
      // Negative window bits select raw deflate, with no zlib header or trailer, as zip entries
      // store it. A new stream per part keeps the parts independent, and its setup is part of the
      // measured cost.
      deflateInit2(&zs, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      zs.next_in = const_cast<Bytef*>(data);
      zs.avail_in = size;
      zs.next_out = output.data();
      zs.avail_out = static_cast<uInt>(output.size());
      const int result = deflate(&zs, Z_FINISH);
      benchmark::DoNotOptimize(crc);
      benchmark::DoNotOptimize(result);
      deflateEnd(&zs);
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

// Passes the same parts as ZlibReference, in the same order, so the two rates differ by the
// writer's own work: the container and the copy into the sink.
void RawWritePart(benchmark::State& state) {
  for (auto _ : state) {
    CMemorySink& sink = Sink();
    CComPtr<IXPSStreamWriter> writer;
    // Storing into p takes over the reference from new, so the writer is released at the end of
    // each iteration, inside the measured time.
    writer.p = new CXPSStreamWriter(&sink);
    for (const SPart& part : Parts()) {
      const HRESULT hr = writer->WritePart(part.name.c_str(), part.data.data(), static_cast<ULONG>(part.data.size()),
                                          part.image ? ContentType_Png : ContentType_FixedPage);
      if (FAILED(hr)) state.SkipWithError("WritePart failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

// Asks the consumer for an empty part, writes the content if there is some, and returns the part
// as T. The iid must be that of T, because the result passes through untyped pointers. The result
// is null when the part could not be made or lacks the interface.
template <class T>
CComPtr<T> NewPart(IXpsDocumentConsumer* consumer, const char* name, REFIID iid, const std::string* content) {
  // Widens the name char by char, which is right for the ASCII names used here.
  const std::u16string uri(name, name + std::strlen(name));
  CComPtr<IUnknown> made;
  CComPtr<IPrintWriteStream> stream;
  consumer->GetNewEmptyPart(uri.c_str(), iid, reinterpret_cast<void**>(&made), &stream);
  if (stream != nullptr && content != nullptr) {
    ULONG written = 0;
    stream->WriteBytes(content->data(), static_cast<ULONG>(content->size()), &written);
  }
  // The query takes a reference of its own for the caller; those of made and stream end with this
  // function.
  CComPtr<T> part;
  if (made != nullptr) made->QueryInterface(iid, reinterpret_cast<void**>(&part));
  return part;
}

// Only the interleaved case sets a property. The deferred benchmark passes an empty bag and so
// runs with the consumer's defaults.
CComPtr<IPropertyMap> Bag(bool interleaved) {
  CComPtr<IPropertyMap> bag;
  CreatePropertyBag(&bag);
  if (interleaved) {
    VARIANT mode;
    VariantInit(&mode);
    mode.vt = VT_I4;
    mode.lVal = 2;
    bag->SetProperty(u"InterleaveMode", &mode);
  }
  return bag;
}

// The document, the sequence and one fixed document, made and sent.
void StartPackage(IXpsDocumentConsumer* consumer) {
  auto document = NewPart<IXpsDocument>(consumer, "/", IID_IXpsDocument, nullptr);
  auto sequence =
      NewPart<IFixedDocumentSequence>(consumer, "/FixedDocumentSequence.fdseq", IID_IFixedDocumentSequence, nullptr);
  auto fixedDocument = NewPart<IFixedDocument>(consumer, "/Documents/1/FixedDocument.fdoc", IID_IFixedDocument, nullptr);
  // Sent from the outermost level inwards, and before the first page.
  consumer->SendXpsDocument(document);
  consumer->SendFixedDocumentSequence(sequence);
  consumer->SendFixedDocument(fixedDocument);
}

void ConsumerDeferred(benchmark::State& state) {
  CComPtr<IPropertyMap> bag = Bag(false);
  for (auto _ : state) {
    CMemorySink& sink = Sink();
    CComPtr<IXpsDocumentConsumer> consumer;
    consumer.p = new CXPSConsumer(&sink, bag);
    StartPackage(consumer);
    // Each page carries one image.
    for (int i = 0; i < kMarkupParts; ++i) {
      const SPart& pagePart = Parts()[i];
      // The offset skips the markup parts: for i = 3, page 4 at index 3 goes with image 4 at index
      // 53. Over the loop every part is used once, so TotalBytes holds here as well.
      const SPart& imagePart = Parts()[kMarkupParts + i];
      auto page = NewPart<IFixedPage>(consumer, pagePart.name.c_str(), IID_IFixedPage, &pagePart.data);
      auto image = NewPart<IPartImage>(consumer, imagePart.name.c_str(), IID_IPartImage, &imagePart.data);
      image->SetImageContent(u"image/png");
      // The image is attached before the page is sent, so the consumer receives the two together.
      page->SetPagePart(image);
      consumer->SendFixedPage(page);
    }
    // Closing is inside the timed loop, so work the consumer puts off until the end still counts.
    if (FAILED(consumer->CloseSender())) state.SkipWithError("CloseSender failed");
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

// Every page has the same 1 KB of markup and the names are made before timing starts, so the
// number of pages is the only thing that varies between the two arguments.
void ConsumerInterleaved(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  std::mt19937 random(7);
  const std::string markup = Markup(1024, random);
  CComPtr<IPropertyMap> bag = Bag(true);
  std::vector<std::string> names;
  for (int i = 0; i < pages; ++i) names.push_back("/Documents/1/Pages/" + std::to_string(i + 1) + ".fpage");
  for (auto _ : state) {
    CMemorySink& sink = Sink();
    CComPtr<IXpsDocumentConsumer> consumer;
    consumer.p = new CXPSConsumer(&sink, bag);
    StartPackage(consumer);
    for (const std::string& name : names) {
      auto page = NewPart<IFixedPage>(consumer, name.c_str(), IID_IFixedPage, &markup);
      if (FAILED(consumer->SendFixedPage(page))) state.SkipWithError("SendFixedPage failed");
    }
    if (FAILED(consumer->CloseSender())) state.SkipWithError("CloseSender failed");
  }
  // An inverted rate, that is seconds per page: 0.4 s for an iteration of 2,000 pages gives 200
  // us.
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(pages),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// Repeated and interleaved, so that a busy machine slows all of them alike;
// the ratios compare medians.
BENCHMARK(ZlibReference)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(RawWritePart)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(ConsumerDeferred)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(ConsumerInterleaved)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

// Keeps the console output and remembers the medians: bytes per second by
// benchmark, and seconds per page by page count.
class CMedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Medians exist only for repeated benchmarks, hence the Repetitions(5) above. Without them
      // both maps stay empty and main prints no ratios.
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      if (const auto rate = run.counters.find("bytes_per_second"); rate != run.counters.end()) {
        bytesPerSecond[run.run_name.function_name] = rate->second.value;
      }
      if (const auto page = run.counters.find("per_page"); page != run.counters.end()) {
        // The key is the argument as text, "2000" or "20000", which is how main looks it up.
        secondsPerPage[run.run_name.args] = page->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> bytesPerSecond;
  std::map<std::string, double> secondsPerPage;
};

}  // namespace

int main(int argc, char** argv) {
  // Runs interleaved unless the caller says otherwise.
  setenv("BENCHMARK_ENABLE_RANDOM_INTERLEAVING", "true", 0);
  benchmark::Initialize(&argc, argv);
  // Also the first use of Parts, so the data is generated here and not within a benchmark.
  std::printf("parts: %zu, %lld bytes\n", Parts().size(), static_cast<long long>(TotalBytes()));
  CMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Becomes 1 when a computed ratio misses its target; a ratio skipped for lack of data leaves it
  // at 0.
  int status = 0;
  // If the reference did not run, the lookup gives 0 and the loop below skips both writers instead
  // of dividing by it.
  const double reference = reporter.bytesPerSecond["ZlibReference"];
  for (const char* name : {"RawWritePart", "ConsumerDeferred"}) {
    if (reference <= 0 || reporter.bytesPerSecond.count(name) == 0) continue;
    // For example, 160 MB/s against a reference of 200 gives 0.800, which is marked as below
    // target; 180 gives 0.900 and passes.
    const double ratio = reporter.bytesPerSecond[name] / reference;
    std::printf("%s / ZlibReference = %.3f%s\n", name, ratio, ratio >= 0.85 ? "" : "  (below 0.85)");
    if (ratio < 0.85) status = 1;
  }
  if (reporter.secondsPerPage.count("2000") != 0 && reporter.secondsPerPage.count("20000") != 0) {
    // Near 1 means the cost of a page does not depend on how many came before: 240 us against 200
    // us gives 1.200 and passes, 320 us gives 1.600 and fails.
    const double ratio = reporter.secondsPerPage["20000"] / reporter.secondsPerPage["2000"];
    std::printf("ConsumerInterleaved per page, 20000 / 2000 = %.3f%s\n", ratio, ratio <= 1.5 ? "" : "  (above 1.5)");
    if (ratio > 1.5) status = 1;
  }
  benchmark::Shutdown();
  return status;
}
