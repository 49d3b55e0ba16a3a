// Reading speed of the ZIP archive and the part read file, against plain zlib
// inflate of the same compressed ranges. A package of about 100 MB of
// FixedPage-like markup (fixed seed) is written in memory with the archive's
// own AddEntry, deflated, in entries of 4 KB to 4 MB. Throughput is counted in
// uncompressed bytes per second; the program prints both ratios to the zlib
// reference, which should be at least 0.90.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CPrintReadStreamOnStream.h"
#include "CXPSReadArchive.h"
#include "CXPSReadFile.h"
#include "CZipArchive.h"
#include "ILockStream.h"
#include "ZipFormat.h"
#include "CInterleavedArguments.h"
#include "CRatioReporter.h"

using namespace Korv;

namespace {

// Collects what the archive writes in a growing byte vector. The reference counts are constants
// because the sink is a local variable in Package(): a Release by the archive must not delete it.
class CMemorySink : public IPrintWriteStream {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override {
    const BYTE* p = static_cast<const BYTE*>(buffer);
    data.insert(data.end(), p, p + count);
    *written = count;
    return S_OK;
  }
  void Close() override {}
  std::vector<BYTE> data;
};

struct SRange {
  std::string name;
  std::size_t offset;  // of the compressed data
  ULONG compressed;
  ULONG uncompressed;
};

// The same archive is held twice: zip is the raw bytes that the zlib reference inflates through
// ranges, and memory is a stream copy that the archive readers open. largest sizes the output
// buffers, so that one call can take any entry whole.
struct SPackage {
  std::vector<BYTE> zip;
  std::vector<SRange> ranges;
  ULONGLONG totalUncompressed = 0;
  ULONG largest = 0;
  ILockStream* memory = nullptr;
};

std::vector<BYTE> Markup(std::size_t count, std::mt19937& rng) {
  static const char* const kTags[] = {"<Path Data=\"M ", "<Glyphs OriginX=\"", "<Canvas RenderTransform=\"",
                                      "<ImageBrush Viewbox=\"", "<SolidColorBrush Color=\"#FF"};
  std::vector<BYTE> out;
  out.reserve(count + 64);
  char number[32];
  while (out.size() < count) {
    const char* tag = kTags[rng() % 5];
    out.insert(out.end(), tag, tag + std::strlen(tag));
    // Two to seven numbers follow each tag. The longest, "799.99,", takes seven characters, well
    // within the 32 of number.
    const int values = 2 + static_cast<int>(rng() % 6);
    for (int i = 0; i < values; ++i) {
      const int n = std::snprintf(number, sizeof number, "%u.%02u,", static_cast<unsigned>(rng() % 800), static_cast<unsigned>(rng() % 100));
      out.insert(out.end(), number, number + n);
    }
    static const char kEnd[] = "\" Fill=\"#FF000000\" />\n";
    out.insert(out.end(), kEnd, kEnd + sizeof kEnd - 1);
  }
  // The loop stops only after a whole element, so the text usually runs past count; cutting it
  // gives exactly the requested size, often in the middle of an element.
  out.resize(count);
  return out;
}

// Built once, on the first call, and shared by all three benchmarks. main makes that first call
// before the runs start, so the building is not timed.
const SPackage& Package() {
  static SPackage package = [] {
    SPackage p;
    std::mt19937 rng(20240611);
    CMemorySink sink;
    auto* archive = new CZipArchive();
    archive->SetWriteStream(&sink);
    const ULONGLONG target = 100ULL << 20;
    int index = 0;
    while (p.totalUncompressed < target) {
      // Sizes spread evenly over the powers of two from 4 KB to 4 MB.
      const double exponent = 12.0 + (rng() % 1001) / 100.0;
      // The exponent runs from 12.00 to 22.00 in steps of 0.01, so size runs from 4096 to 4194304
      // bytes.
      std::size_t size = static_cast<std::size_t>(std::exp2(exponent));
      if (p.totalUncompressed + size > target) size = static_cast<std::size_t>(target - p.totalUncompressed);
      // The minimum is applied after the cut to the remainder, so the total may end slightly above
      // the target. With 1000 bytes left, a 4096-byte entry is written and the total is 3096 bytes
      // over.
      if (size < 4096) size = 4096;
      const std::vector<BYTE> data = Markup(size, rng);
      const std::string name = "Documents/1/Pages/" + std::to_string(index++) + ".fpage";
      // Method 8 is deflate in the ZIP format, which is what ZlibInflate expects to find in every
      // range.
      archive->AddEntry(name.c_str(), data.data(), static_cast<ULONG>(data.size()), 8);
      p.totalUncompressed += size;
    }
    archive->Finish();
    archive->Release();
    // The bytes are taken only after Finish and Release, when the archive no longer writes to the
    // sink.
    p.zip = std::move(sink.data);

    // The compressed ranges, from the local headers.
    std::size_t at = 0;
    // Entries lie one after another from offset 0, so each one's end is the next one's start. The
    // walk ends at the first record with another signature, and it depends on the local headers
    // carrying the real sizes.
    while (at + 30 <= p.zip.size() && ReadZipU32(p.zip.data() + at) == kZipLocalFileHeaderSignature) {
      SZipLocalFileHeader header;
      // Copied rather than cast, since an entry can start at any byte offset and the header would
      // then be misaligned.
      std::memcpy(&header, p.zip.data() + at, sizeof header);
      SRange range;
      range.name.assign(reinterpret_cast<const char*>(p.zip.data() + at + 30), header.nameLength);
      // The data follows the 30 fixed bytes, the name and the extra field. For the first entry,
      // "Documents/1/Pages/0.fpage" has 25 characters, so without an extra field its data starts
      // at 55.
      range.offset = at + 30 + header.nameLength + header.extraLength;
      range.compressed = header.compressedSize;
      range.uncompressed = header.uncompressedSize;
      if (range.uncompressed > p.largest) p.largest = range.uncompressed;
      p.ranges.push_back(range);
      at = range.offset + range.compressed;
    }
    CreateLockStream(0, &p.memory);
    ULONG written = 0;
    p.memory->Write(p.zip.data(), static_cast<ULONG>(p.zip.size()), &written);
    return p;
  }();
  return package;
}

// Puts a new reader over the shared memory stream. The caller owns the reference and releases it
// after the archive that reads from it.
IPrintReadStream* OpenInput() {
  HRESULT hr = E_FAIL;
  auto* stream = new CPrintReadStreamOnStream(Package().memory, &hr);
  return stream;
}

// Walks the entries by name, opens each one and reads it with a single call. Creating the reader
// and the archive is inside the timed loop, so their cost counts too.
void ArchiveReadAll(benchmark::State& state) {
  const SPackage& p = Package();
  std::vector<BYTE> buffer(p.largest);
  for (auto _ : state) {
    IPrintReadStream* input = OpenInput();
    auto* archive = new CZipArchive();
    archive->SetReadStream(input);
    ULONGLONG total = 0;
    for (;;) {
      CStringA name;
      // A failure and the empty name at the end leave the loop alike; the comparison of totals
      // below tells a broken walk from a complete one.
      if (FAILED(archive->NextEntryName(&name)) || name.IsEmpty()) break;
      IZipFile* entry = nullptr;
      if (FAILED(archive->OpenEntry(name.GetString(), &entry, FALSE)) || entry == nullptr) {
        state.SkipWithError("entry not found");
        break;
      }
      ULONG read = 0;
      if (FAILED(entry->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read))) {
        state.SkipWithError("read failed");
      }
      total += read;
      entry->Release();
    }
    benchmark::DoNotOptimize(total);
    archive->Release();
    input->Release();
    if (total != p.totalUncompressed) state.SkipWithError("wrong total");
  }
  // All three benchmarks report the same uncompressed byte count per iteration, so the ratio of
  // their rates is purely a ratio of times.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.totalUncompressed));
}

// One file object serves all parts: ReadPart attaches it, LoadAll fetches the content, and
// ResetFile detaches it before the next part.
void ReadFileLoadAll(benchmark::State& state) {
  const SPackage& p = Package();
  for (auto _ : state) {
    IPrintReadStream* input = OpenInput();
    ULONGLONG total = 0;
    {
      // The inner block destroys the archive before input is released below.
      CXPSReadArchive archive;
      archive.SetStream(input);
      auto* file = new CXPSReadFile();
      for (const SRange& range : p.ranges) {
        // Part names begin with a slash, while the names stored in the ZIP do not.
        const std::string part = "/" + range.name;
        if (FAILED(archive.ReadPart(file, part.c_str())) || FAILED(file->LoadAll())) {
          state.SkipWithError("part failed");
          break;
        }
        void* data = nullptr;
        ULONG size = 0;
        file->GetBuffer(&data, &size);
        total += size;
        archive.ResetFile(file);
      }
      file->Release();
    }
    benchmark::DoNotOptimize(total);
    input->Release();
    if (total != p.totalUncompressed) state.SkipWithError("wrong total");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.totalUncompressed));
}

void ZlibInflate(benchmark::State& state) {
  const SPackage& p = Package();
  std::vector<BYTE> buffer(p.largest);
  for (auto _ : state) {
    ULONGLONG total = 0;
    for (const SRange& range : p.ranges) {
      z_stream zs{};
      zs.next_in = const_cast<Bytef*>(p.zip.data() + range.offset);
      zs.avail_in = range.compressed;
      zs.next_out = buffer.data();
      zs.avail_out = range.uncompressed;
      // Negative window bits select raw deflate, because ZIP entries carry no zlib header or
      // trailer.
      inflateInit2(&zs, -MAX_WBITS);
      // Input and output are both complete, so a single Z_FINISH call must reach the end of the
      // stream; any other result means a wrong range or size.
      if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
      total += zs.total_out;
      inflateEnd(&zs);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.totalUncompressed));
}

// Repeated and interleaved, so that a busy machine slows all three alike; the
// ratios compare medians.
BENCHMARK(ArchiveReadAll)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(7);
BENCHMARK(ReadFileLoadAll)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(7);
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(7);

}  // namespace

// Returns 1 when a measured ratio is below 0.90, so a script can use the exit status. At 850 MB/s
// against a reference of 1000 MB/s the ratio is 0.850 and the status is 1.
int main(int argc, char** argv) {
  const CInterleavedArguments arguments(argc, argv);
  benchmark::Initialize(&argc, argv);
  Package();
  std::printf("package: %zu entries, %llu bytes uncompressed, %zu bytes compressed\n", Package().ranges.size(),
              static_cast<unsigned long long>(Package().totalUncompressed), Package().zip.size());
  std::map<std::string, double> rates;
  CRatioReporter reporter("bytes_per_second", rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Indexing the map yields 0 for a missing entry, for example when a filter left ZlibInflate out.
  // The loop then skips both ratios and the status stays 0.
  const double reference = rates["ZlibInflate"];
  int status = 0;
  for (const char* name : {"ArchiveReadAll", "ReadFileLoadAll"}) {
    if (reference <= 0 || rates.count(name) == 0) continue;
    const double ratio = rates[name] / reference;
    std::printf("%s / ZlibInflate = %.3f%s\n", name, ratio, ratio >= 0.90 ? "" : "  (below 0.90)");
    if (ratio < 0.90) status = 1;
  }
  benchmark::Shutdown();
  return status;
}
