// xpsfuzz: a mutation driver over the package reader, run in-process.
//
//   xpsfuzz [--iterations N] [--seconds S] [--seed N] [--timeout S] [--out DIR]
//           [--leak-check-every N] [--no-generated] SEED...
//   xpsfuzz --replay FILE...
//   xpsfuzz --pages [options] [SEED...]       (page parser)
//   xpsfuzz --pages --replay FILE...
//   xpsfuzz --write-page-seeds DIR
//   xpsfuzz --render [--jobs N] [--first N] [--memory-mb N] [--batch N]
//           [--min-reach SHARE] [--retime XPSFUZZ] [options] [SEED...]
//                                             (parse, process, render)
//   xpsfuzz --render --replay FILE...
//
// SEED is an .xps file, a folder searched for .xps files, or @LIST (a file
// naming one seed per line). The driver adds packages it makes itself. Each
// iteration mutates a random seed and lists the mutant as `xpsparts --deep`
// does, on a thread of its own (the provider turns its thread into a fiber),
// then opens every font-named entry of the mutant as a font object. Before each
// run the mutant is written to DIR/current.xps, so a sanitizer report leaves it
// behind; a run that outlasts the timeout is kept as DIR/hang-N.xps and the
// driver aborts. With --leak-check-every, LeakSanitizer looks for leaks after
// every Nth run and keeps the mutant as DIR/leak-N.xps when it finds one.
//
// With --pages the inputs are FixedPage and dictionary markup: the built-in
// page seeds, plus every .fpage and .dict file given, or found inside the
// .xps packages given (the fixed pages of a package are parsed over its own
// parts). Most mutants are well-formed changes (CPageMutator). Each mutant
// runs through the page harness (parsed twice with one page parser); a run
// whose two parses
// disagree is kept as DIR/disagree-N.page, a hang as DIR/hang-N.page.
//
// With --render the seeds are fixed pages: those of the .xps packages given
// (with their resources), the .fpage files given, and the built-in page
// seeds. Each mutant (mostly well-formed changes) is parsed, its transparency
// flattened on some runs, and drawn twice on a target of at most 256 x 256
// pixels (CRenderHarness). --jobs worker lanes, lane k with seed N + k, run
// --iterations mutants each, numbered from --first, in worker processes under
// a supervisor (CFuzzSupervisor): a crash, sanitizer report, leak, mutant over
// --timeout seconds (default 10) or worker over --memory-mb resident is kept
// in DIR as a finding and the lane goes on after it. Mutant I of seed N is
// the same in every run with the same seed inputs, so
// "--seed N --first I --iterations 1" runs it again. --retime names an
// xpsfuzz built optimised without sanitizers: a mutant over the timeout runs
// again in it that way, and is a finding only when it passes a bound there
// too (otherwise it is kept as "slow"; its run logs to DIR/retime). Exit code 0 without
// findings, 1 with some, 5 when less than --min-reach of the mutants reached
// the renderer. --replay runs .fpage or .xps files in-process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CFuzzPackage.h"
#include "CPackageMutator.h"
#include "CPageHarness.h"
#include "CPageMutator.h"
#include "CFuzzSupervisor.h"
#include "CPageSeeds.h"
#include "CRenderHarness.h"
#include "CRenderSeeds.h"
#include "CSeedPackages.h"
#include "CXpsPartsLister.h"
#include "FuzzSanitizers.h"
#include "IFontBuffer.h"
#include "SGlyphIndex.h"
#include "ILockStream.h"
#include "atl/CComPtr.h"


using Korv::FuzzBytes;

namespace {

struct SOptions {
  uint64_t iterations = 10000;
  double seconds = 0;
  uint64_t seed = 1;
  double timeout = 20;
  std::string out = "xpsfuzz-out";
  uint64_t leakCheckEvery = 0;
  bool generated = true;
  bool replay = false;
  bool pages = false;
  bool render = false;
  bool verbose = false;
  bool timeoutGiven = false;
  unsigned jobs = 1;
  uint64_t first = 0;
  uint64_t memoryMb = 3072;
  uint64_t batch = 250;
  double minReach = 0;
  std::string retime;
  std::string writeSeeds;
  std::vector<std::string> inputs;
};

std::string Hex32(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

FuzzBytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return FuzzBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const FuzzBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void AddSeeds(const std::string& input, std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  if (!input.empty() && input[0] == '@') {
    std::ifstream list(input.substr(1));
    for (std::string line; std::getline(list, line);) {
      if (!line.empty()) AddSeeds(line, paths);
    }
  } else if (fs::is_directory(input)) {
    for (const auto& item : fs::recursive_directory_iterator(input)) {
      if (item.is_regular_file() && item.path().extension() == ".xps") paths.push_back(item.path().string());
    }
  } else if (fs::is_regular_file(input)) {
    paths.push_back(input);
  } else {
    std::cerr << "xpsfuzz: no seed " << input << "\n";
  }
}

CComPtr<ILockStream> MemoryStream(const uint8_t* data, std::size_t size) {
  CComPtr<ILockStream> memory;
  if (FAILED(Korv::CreateLockStream(0, &memory.p))) return {};
  if (size > 0) {
    ULONG written = 0;
    if (FAILED(memory->Write(data, static_cast<ULONG>(size), &written))) return {};
  }
  LARGE_INTEGER zero{};
  memory->Seek(zero, STREAM_SEEK_SET, nullptr);
  return memory;
}

// The character map, metrics and outlines of a font object: a sample of
// glyphs by index and by character, each plain and bold, placed upright,
// sideways and right to left.
void ExerciseGlyphs(Korv::IFontBuffer* font) {
  BSTR name = nullptr;
  if (SUCCEEDED(font->GetFaceName(&name))) SysFreeString(name);
  const USHORT count = font->GetGlyphCount();
  const USHORT limit = count < 48 ? count : 48;
  for (ULONG i = 0; i < ULONG{limit} + 4; ++i) {
    const auto glyph = static_cast<USHORT>(i < limit ? i : count + (i - limit) * 997);
    USHORT character = 0;
    USHORT mapped = 0;
    font->GetCharForGlyph(glyph, &character);
    font->GetGlyphForChar(static_cast<USHORT>(0x20 + i), &mapped);
    ULONG offset = 0;
    ULONG length = 0;
    SHORT value = 0;
    font->GetGlyphDataLocation(glyph, &offset, &length);
    font->GetAdvanceWidth(glyph, &value);
    font->GetLeftSideBearing(glyph, &value);
    font->GetAdvanceHeight(glyph, &value);
    font->GetTopSideBearing(glyph, &value);
    for (int variant = 0; variant < 4; ++variant) {
      const bool bold = (variant & 1) != 0;
      const bool byCharacter = variant >= 2;
      Korv::SGlyphIndex record;
      record.hasIndex = byCharacter ? 0 : 1;
      record.glyphIndex = glyph;
      record.unicodeChar = static_cast<uint16_t>(0x20 + i);
      const float origin[2] = {10, 20};
      float next[2] = {0, 0};
      double position[2] = {0, 0};
      Korv::CTransformT<double> transform;
      CComPtr<Korv::IPointBuffer> outline;
      font->GetGlyphOutline(i % 3 == 1, i % 3 == 2, bold, bold && i % 2 == 0, 12.0, &record, origin, &transform,
                            &outline, next);
      font->GetGlyphPlacement(i % 3 == 1, i % 3 == 2, bold, false, 12.0, &record, origin, next, position);
    }
  }
}

// Every query of the font object that reads the directory or the data.
void ExerciseFont(const FuzzBytes& bytes) {
  for (ULONG face = 0; face < 3; ++face) {
    CComPtr<ILockStream> data = MemoryStream(bytes.data(), bytes.size());
    if (data == nullptr) return;
    CComPtr<Korv::IFontBuffer> font;
    if (FAILED(Korv::CreateFontBuffer(data, nullptr, face, &font.p))) {
      if (face > 0) return;
      continue;
    }
    font->GetFontCount();
    font->IsCFF();
    font->GetGlyphCount();
    for (int id = -1; id <= 37; ++id) {
      const auto table = static_cast<Korv::EFontTable>(id);
      BYTE entry[16];
      font->HasTable(table);
      font->GetTableEntry(table, entry);
      ULONG offset = 0;
      ULONG length = 0;
      if (FAILED(font->GetTableOffset(table, &offset)) || FAILED(font->GetTableLength(table, &length))) continue;
      if (length > (4u << 20)) continue;
      std::vector<BYTE> buffer(length + 1);
      font->ReadTable(table, buffer.data(), static_cast<ULONG>(buffer.size()));
      font->ReadTable(table, buffer.data(), length / 2);
      font->ReadData(offset, length, buffer.data(), static_cast<ULONG>(buffer.size()));
      CComPtr<ILockStream> target = MemoryStream(nullptr, 0);
      font->WriteData(target, offset, length, 1 + (length & 1));
      font->WriteData(target, offset + length, 0xFFFFFFFF - length, 3);
    }
    BYTE small[8];
    font->ReadData(0xFFFFFFF0u, 0x20, small, sizeof small);
    font->ReadData(static_cast<ULONG>(bytes.size()), 8, small, sizeof small);
    ExerciseGlyphs(font);
    // Again under a face name, which renames the face in its own copy.
    CComPtr<ILockStream> renamed = MemoryStream(bytes.data(), bytes.size());
    CComPtr<Korv::IFontBuffer> named;
    if (renamed != nullptr && SUCCEEDED(Korv::CreateFontBuffer(renamed, u"7x0Korv", face, &named.p))) {
      ExerciseGlyphs(named);
    }
    if (font->GetFontCount() <= face + 1) return;
  }
}

// One deep listing plus the font pass, on a thread of its own, watched.
int RunOne(const FuzzBytes& zip, double timeout, bool& hung) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int exitCode = -1;
  std::thread worker([&] {
    {
      CComPtr<ILockStream> stream = MemoryStream(zip.data(), zip.size());
      std::ostringstream out;
      Korv::CXpsPartsLister lister(out, true);
      exitCode = lister.List(stream);
      Korv::CFuzzPackage package;
      if (package.Parse(zip)) {
        for (const auto& entry : package.entries) {
          const std::string& name = entry.name;
          if (name.find(".ttf") != std::string::npos || name.find(".ttc") != std::string::npos ||
              name.find(".otf") != std::string::npos) {
            ExerciseFont(entry.data);
          }
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    done.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    hung = !done.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return finished; });
  }
  if (hung) {
    worker.detach();
    return -1;
  }
  worker.join();
  return exitCode;
}

bool ParseOptions(int argc, char** argv, SOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--iterations" && (v = value())) {
      options.iterations = std::strtoull(v, nullptr, 10);
    } else if (arg == "--seconds" && (v = value())) {
      options.seconds = std::strtod(v, nullptr);
    } else if (arg == "--seed" && (v = value())) {
      options.seed = std::strtoull(v, nullptr, 10);
    } else if (arg == "--timeout" && (v = value())) {
      options.timeout = std::strtod(v, nullptr);
      options.timeoutGiven = true;
    } else if (arg == "--render") {
      options.render = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--jobs" && (v = value())) {
      options.jobs = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    } else if (arg == "--first" && (v = value())) {
      options.first = std::strtoull(v, nullptr, 10);
    } else if (arg == "--memory-mb" && (v = value())) {
      options.memoryMb = std::strtoull(v, nullptr, 10);
    } else if (arg == "--batch" && (v = value())) {
      options.batch = std::strtoull(v, nullptr, 10);
    } else if (arg == "--min-reach" && (v = value())) {
      options.minReach = std::strtod(v, nullptr);
    } else if (arg == "--out" && (v = value())) {
      options.out = v;
    } else if (arg == "--retime" && (v = value())) {
      options.retime = v;
    } else if (arg == "--leak-check-every" && (v = value())) {
      options.leakCheckEvery = std::strtoull(v, nullptr, 10);
    } else if (arg == "--no-generated") {
      options.generated = false;
    } else if (arg == "--replay") {
      options.replay = true;
    } else if (arg == "--pages") {
      options.pages = true;
    } else if (arg == "--write-page-seeds" && (v = value())) {
      options.writeSeeds = v;
    } else if (!arg.empty() && arg[0] != '-') {
      options.inputs.push_back(arg);
    } else {
      return false;
    }
  }
  return true;
}

// One page through the harness, on a thread of its own, watched: over the
// harness's own provider, or with provider set over that one with the page
// standing in folder base.
Korv::CPageHarness::SOutcome RunPage(const FuzzBytes& page, double timeout, bool& hung,
                                     Korv::IResourceProvider* provider = nullptr, const std::u16string& base = {}) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  Korv::CPageHarness::SOutcome outcome;
  std::thread worker([&] {
    Korv::CPageHarness::SOutcome result;
    if (provider == nullptr) {
      Korv::CPageHarness harness;
      result = harness.Run(page);
    } else {
      result = Korv::CPageHarness::Run(page, provider, base);
    }
    std::lock_guard<std::mutex> lock(mutex);
    outcome = result;
    finished = true;
    done.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    hung = !done.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return finished; });
  }
  if (hung) {
    worker.detach();
    return outcome;
  }
  worker.join();
  return outcome;
}

int RunPages(const SOptions& options) {
  if (options.replay) {
    for (const std::string& path : options.inputs) {
      bool hung = false;
      const auto outcome = RunPage(ReadFile(path), options.timeout, hung);
      std::cout << path << ": " << (hung ? std::string("hang") : Hex32(outcome.first) + " " + Hex32(outcome.second))
                << (outcome.agree ? "" : " disagree") << std::endl;
      if (hung) std::abort();
    }
    return 0;
  }
  // Fixed pages of packages are parsed over their package's parts.
  Korv::CRenderSeeds seeds;
  if (options.generated) seeds.AddBuiltIn(true);
  for (const std::string& input : options.inputs) seeds.Add(input, true);
  if (seeds.Seeds().empty()) {
    std::cerr << "xpsfuzz: no page seeds\n";
    return 2;
  }
  std::filesystem::create_directories(options.out);
  Korv::CPageMutator mutator(options.seed);
  std::mt19937_64 pick(options.seed ^ 0x9E3779B97F4A7C15ull);
  const auto start = std::chrono::steady_clock::now();
  uint64_t succeeded = 0;
  uint64_t failed = 0;
  uint64_t disagreements = 0;
  uint64_t iteration = 0;
  double elapsed = 0;
  const auto keep = [&](const std::string& kind, const Korv::CRenderSeeds::SSeed& seed, const FuzzBytes& mutant) {
    const std::string kept = options.out + "/" + kind + "-" + std::to_string(iteration) + ".page";
    WriteFile(kept, mutant);
    const FuzzBytes package = Korv::CRenderSeeds::Repackage(seed, mutant);
    if (!package.empty()) WriteFile(options.out + "/" + kind + "-" + std::to_string(iteration) + ".xps", package);
    return kept;
  };
  for (; iteration < options.iterations; ++iteration) {
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.seconds > 0 && elapsed > options.seconds) break;
    const std::size_t index = pick() % seeds.Seeds().size();
    const Korv::CRenderSeeds::SSeed& seed = seeds.Seeds()[index];
    std::string description = "seed " + std::to_string(index) + ":";
    const FuzzBytes mutant = mutator.Mutate(seed.page, seeds.Pages(), description);
    WriteFile(options.out + "/current.page", mutant);
    bool hung = false;
    const auto outcome = seed.provider == 0
                             ? RunPage(mutant, options.timeout, hung)
                             : RunPage(mutant, options.timeout, hung, seeds.Provider(seed.provider),
                                       Korv::CRenderSeeds::Folder(seed.uri));
    if (hung) {
      const std::string kept = keep("hang", seed, mutant);
      std::cerr << "xpsfuzz: run " << iteration << " (" << description << ") outlasted " << options.timeout
                << " s; kept as " << kept << "\n";
      std::abort();
    }
    if (!outcome.agree) {
      ++disagreements;
      const std::string kept = keep("disagree", seed, mutant);
      std::cerr << "xpsfuzz: run " << iteration << " (" << description << ") gave " << Hex32(outcome.first)
                << " then " << Hex32(outcome.second) << "; kept as " << kept << "\n";
    }
    ++(SUCCEEDED(outcome.first) ? succeeded : failed);
#ifdef KORV_FUZZ_LSAN
    if (options.leakCheckEvery > 0 && (iteration + 1) % options.leakCheckEvery == 0 &&
        __lsan_do_recoverable_leak_check() != 0) {
      const std::string kept = keep("leak", seed, mutant);
      std::cerr << "xpsfuzz: leak after run " << iteration << " (" << description << "); kept as " << kept << "\n";
      return 3;
    }
#endif
    if ((iteration + 1) % 1000 == 0) {
      std::cerr << "xpsfuzz: " << iteration + 1 << " runs, " << succeeded << " parsed, " << failed << " refused, "
                << elapsed << " s\n";
    }
  }
  elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr << "xpsfuzz: done, " << iteration << " runs in " << elapsed << " s ("
            << (elapsed > 0 ? static_cast<double>(iteration) / elapsed : 0.0) << "/s), " << succeeded << " parsed, "
            << failed << " refused (" << (iteration > 0 ? 100.0 * static_cast<double>(succeeded) / static_cast<double>(iteration) : 0.0)
            << "% parsed), " << disagreements << " disagreements, " << seeds.Seeds().size() << " seeds\n";
  return disagreements == 0 ? 0 : 4;
}

// splitmix64: a well-spread value for each (seed, iteration).
uint64_t Mix(uint64_t seed, uint64_t iteration) {
  uint64_t z = seed * 0x9E3779B97F4A7C15ull + iteration + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct SRenderMutant {
  const Korv::CRenderSeeds::SSeed* seed = nullptr;
  FuzzBytes page;
  std::string description;
  Korv::CRenderHarness::SView view;
};

// Mutant iteration of seed: the seed page (loose markup one time in three,
// when there are both kinds), its mutation and the view it is drawn in.
SRenderMutant MakeRenderMutant(const Korv::CRenderSeeds& seeds, const std::vector<std::size_t>& loose,
                               const std::vector<std::size_t>& packaged, Korv::CPageMutator& mutator, uint64_t seed,
                               uint64_t iteration) {
  std::mt19937_64 random(Mix(seed, iteration));
  const bool fromLoose = packaged.empty() || (!loose.empty() && random() % 3 == 0);
  const std::vector<std::size_t>& pool = fromLoose ? loose : packaged;
  SRenderMutant mutant;
  mutant.seed = &seeds.Seeds()[pool[random() % pool.size()]];
  mutator.Reseed(random());
  mutant.page = mutator.MutateWellFormed(mutant.seed->page, seeds.Pages(), mutant.description);
  static const Korv::EPredefinedPixelFormat formats[] = {
      Korv::EPredefinedPixelFormat::RGB24, Korv::EPredefinedPixelFormat::BGRA32, Korv::EPredefinedPixelFormat::BGR48,
      Korv::EPredefinedPixelFormat::RGB48, Korv::EPredefinedPixelFormat::Gray8,  Korv::EPredefinedPixelFormat::Gray16};
  Korv::CRenderHarness::SView& view = mutant.view;
  view.aliasedFirst = random() % 2 == 0;
  view.second = formats[random() % std::size(formats)];
  view.flatten = random() % 4 == 0;
  if (random() % 8 == 0) {
    view.zoom = static_cast<double>(2u << (random() % 6));
    view.panX = static_cast<double>(random() % 1001) / 1000;
    view.panY = static_cast<double>(random() % 1001) / 1000;
  }
  return mutant;
}

Korv::CRenderHarness::SOutcome RunRenderMutant(const Korv::CRenderSeeds& seeds, const Korv::CRenderSeeds::SSeed& seed,
                                              const FuzzBytes& page, const Korv::CRenderHarness::SView& view) {
  Korv::CFakeResourceProvider* const provider = seeds.Provider(seed.provider);
  // Loose markup is also "self.dict", as in the page harness.
  if (seed.provider == 0) {
    provider->AddPart(std::u16string(Korv::CPageHarness::kPageFolder) + u"self.dict", page,
                      Korv::ResourceKind_ResourceDictionary);
  }
  const auto outcome = Korv::CRenderHarness::Run(provider, Korv::CRenderSeeds::Folder(seed.uri), page, view);
  provider->opens.clear();
  provider->bases.clear();
  return outcome;
}

int ReplayRender(const SOptions& options) {
  // Every page in a few views that together take each path once.
  Korv::CRenderHarness::SView views[4];
  views[1].aliasedFirst = true;
  views[1].second = Korv::EPredefinedPixelFormat::Gray8;
  views[1].flatten = true;
  views[2].second = Korv::EPredefinedPixelFormat::RGB48;
  views[2].zoom = 16;
  views[2].panX = views[2].panY = 0.5;
  views[3].aliasedFirst = true;
  views[3].second = Korv::EPredefinedPixelFormat::Gray16;
  views[3].zoom = 64;
  for (const std::string& path : options.inputs) {
    Korv::CRenderSeeds seeds;
    seeds.Add(path);
    if (seeds.Seeds().empty()) std::cout << path << ": no page" << std::endl;
    for (const auto& seed : seeds.Seeds()) {
      for (const auto& view : views) {
        const auto outcome = RunRenderMutant(seeds, seed, seed.page, view);
        std::cout << seed.origin << " (" << Korv::CRenderHarness::Describe(view) << "): parse "
                  << Hex32(outcome.parsed) << ", flatten " << Hex32(outcome.flattened) << ", render "
                  << (outcome.reached ? Hex32(outcome.rendered[0]) + " " + Hex32(outcome.rendered[1]) : "-")
                  << std::endl;
      }
    }
  }
  return 0;
}

int RunRender(const SOptions& options) {
  if (options.replay) return ReplayRender(options);
  Korv::CRenderSeeds seeds;
  if (options.generated) seeds.AddBuiltIn();
  for (const std::string& input : options.inputs) seeds.Add(input);
  std::vector<std::size_t> loose;
  std::vector<std::size_t> packaged;
  for (std::size_t i = 0; i < seeds.Seeds().size(); ++i) {
    (seeds.Seeds()[i].provider == 0 ? loose : packaged).push_back(i);
  }
  if (seeds.Seeds().empty()) {
    std::cerr << "xpsfuzz: no page seeds\n";
    return 2;
  }
  std::cerr << "xpsfuzz: " << seeds.Seeds().size() << " seed pages (" << packaged.size() << " from "
            << seeds.PackageCount() << " packages, " << loose.size() << " loose)" << std::endl;
  Korv::CPageMutator mutator(options.seed);
  const auto run = [&](uint64_t seed, uint64_t iteration) {
    const SRenderMutant mutant = MakeRenderMutant(seeds, loose, packaged, mutator, seed, iteration);
    const auto outcome = RunRenderMutant(seeds, *mutant.seed, mutant.page, mutant.view);
    if (options.verbose) {
      // Into the worker's log.
      std::cerr << seed << "/" << iteration << " " << mutant.seed->origin << ":" << mutant.description << " ["
                << Korv::CRenderHarness::Describe(mutant.view) << "] parse " << Hex32(outcome.parsed) << ", flatten "
                << Hex32(outcome.flattened) << ", render " << Hex32(outcome.rendered[0]) << " "
                << Hex32(outcome.rendered[1]) << std::endl;
    }
    if (outcome.reached) return Korv::CFuzzSupervisor::EResult::Reached;
    return SUCCEEDED(outcome.parsed) ? Korv::CFuzzSupervisor::EResult::Parsed
                                     : Korv::CFuzzSupervisor::EResult::Refused;
  };
  const auto save = [&](uint64_t seed, uint64_t iteration, const std::string& kind, const std::string& stem) {
    const SRenderMutant mutant = MakeRenderMutant(seeds, loose, packaged, mutator, seed, iteration);
    WriteFile(stem + ".fpage", mutant.page);
    const FuzzBytes package = Korv::CRenderSeeds::Repackage(*mutant.seed, mutant.page);
    if (!package.empty()) WriteFile(stem + ".xps", package);
    std::ofstream note(stem + ".txt", std::ios::trunc);
    note << kind << ": seed " << seed << ", iteration " << iteration << "\n"
         << "page: " << mutant.seed->origin << "\n"
         << "steps:" << mutant.description << "\n"
         << "view: " << Korv::CRenderHarness::Describe(mutant.view) << "\n"
         << "again: xpsfuzz --render --seed " << seed << " --first " << iteration
         << " --iterations 1 (with the same seed inputs), or xpsfuzz --render --replay " << stem
         << (package.empty() ? ".fpage" : ".xps") << "\n";
  };
  Korv::CFuzzSupervisor::SOptions supervised;
  supervised.jobs = options.jobs;
  supervised.seed = options.seed;
  supervised.first = options.first;
  supervised.iterations = options.iterations;
  supervised.seconds = options.seconds;
  supervised.timeout = options.timeoutGiven ? options.timeout : 10;
  supervised.memoryMb = options.memoryMb;
  supervised.batch = options.batch;
  supervised.out = options.out;
  // The mutant again in the optimised build, in a supervisor of its own with
  // the same bounds and seed inputs.
  const auto retime = [&](uint64_t seed, uint64_t iteration, std::string& note) {
    const std::string folder = options.out + "/retime";
    std::vector<std::string> args = {options.retime, "--render", "--jobs", "1", "--seed", std::to_string(seed),
                                     "--first", std::to_string(iteration), "--iterations", "1", "--timeout",
                                     std::to_string(supervised.timeout), "--memory-mb",
                                     std::to_string(options.memoryMb), "--min-reach", "0", "--verbose", "--out",
                                     folder};
    if (!options.generated) args.push_back("--no-generated");
    args.insert(args.end(), options.inputs.begin(), options.inputs.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::filesystem::create_directories(folder);
    const std::string logPath = folder + "/run.log";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (std::freopen(logPath.c_str(), "a", stderr) != nullptr) dup2(fileno(stderr), 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
      note = "the optimised build could not be run";
      return false;
    }
    const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const bool within = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string outcome = "within the bounds";
    if (WIFSIGNALED(status)) {
      outcome = "signal " + std::to_string(WTERMSIG(status));
    } else if (!within) {
      outcome = WEXITSTATUS(status) == 1 ? "a finding there too" : "exit " + std::to_string(WEXITSTATUS(status));
    }
    char text[200];
    std::snprintf(text, sizeof text, "optimised build: %s, %.2f s of processor time with its seeds' loading",
                  outcome.c_str(), seconds);
    note = text;
    return within;
  };
  const auto totals = Korv::CFuzzSupervisor::Run(
      supervised, run, save, std::cerr,
      options.retime.empty() ? Korv::CFuzzSupervisor::RetimeFunction{} : Korv::CFuzzSupervisor::RetimeFunction(retime));
  std::cerr << "xpsfuzz: done, " << Korv::CFuzzSupervisor::Describe(totals, options.jobs == 0 ? 1 : options.jobs)
            << ", seeds " << options.seed << " to " << options.seed + (options.jobs == 0 ? 0 : options.jobs - 1)
            << ", iterations from " << options.first << std::endl;
  if (totals.findings > 0) return 1;
  const double reach = totals.runs == 0 ? 0 : static_cast<double>(totals.reached) / static_cast<double>(totals.runs);
  if (reach < options.minReach) {
    std::cerr << "xpsfuzz: " << reach << " of the mutants reached the renderer, less than " << options.minReach
              << std::endl;
    return 5;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: xpsfuzz [--iterations N] [--seconds S] [--seed N] [--timeout S] [--out DIR]\n"
                 "               [--leak-check-every N] [--no-generated] SEED...\n"
                 "       xpsfuzz --replay FILE...\n"
                 "       xpsfuzz --pages [options] [SEED...]   (.fpage, .dict, .xps or folders)\n"
                 "       xpsfuzz --write-page-seeds DIR\n"
                 "       xpsfuzz --render [--jobs N] [--first N] [--memory-mb N] [--batch N] [--min-reach SHARE]\n"
                 "               [--retime XPSFUZZ] [options] [SEED...]   (.xps, .fpage or folders)\n"
                 "       xpsfuzz --render --replay FILE...\n";
    return 2;
  }
  if (!options.writeSeeds.empty()) {
    std::filesystem::create_directories(options.writeSeeds);
    for (const auto& [name, bytes] : Korv::CPageSeeds::Make()) WriteFile(options.writeSeeds + "/" + name, bytes);
    return 0;
  }
  if (options.render) return RunRender(options);
  if (options.pages) return RunPages(options);
  if (options.replay) {
    for (const std::string& path : options.inputs) {
      bool hung = false;
      const int code = RunOne(ReadFile(path), options.timeout, hung);
      std::cout << path << ": " << (hung ? "hang" : "exit " + std::to_string(code)) << std::endl;
      if (hung) std::abort();
    }
    return 0;
  }

  std::vector<std::string> paths;
  for (const std::string& input : options.inputs) AddSeeds(input, paths);
  std::vector<FuzzBytes> seeds;
  for (const std::string& path : paths) seeds.push_back(ReadFile(path));
  if (options.generated) {
    for (FuzzBytes& seed : Korv::CSeedPackages::Make()) seeds.push_back(std::move(seed));
  }
  if (seeds.empty()) {
    std::cerr << "xpsfuzz: no seeds\n";
    return 2;
  }
  std::filesystem::create_directories(options.out);
  if (options.generated) {
    for (std::size_t i = paths.size(); i < seeds.size(); ++i) {
      WriteFile(options.out + "/generated-" + std::to_string(i - paths.size()) + ".xps", seeds[i]);
    }
  }

  Korv::CPackageMutator mutator(options.seed);
  std::mt19937_64 pick(options.seed ^ 0x9E3779B97F4A7C15ull);
  const auto start = std::chrono::steady_clock::now();
  uint64_t counts[3] = {};
  uint64_t iteration = 0;
  for (; iteration < options.iterations; ++iteration) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.seconds > 0 && elapsed > options.seconds) break;
    // Generated seeds are small and reach every part kind: picked as often as
    // the corpus as a whole.
    const std::size_t generatedCount = seeds.size() - paths.size();
    std::size_t index = 0;
    if (generatedCount > 0 && (paths.empty() || pick() % 2 == 0)) {
      index = paths.size() + pick() % generatedCount;
    } else {
      index = pick() % paths.size();
    }
    std::string description = index < paths.size() ? paths[index] : "generated-" + std::to_string(index - paths.size());
    FuzzBytes mutant = mutator.Mutate(seeds[index], description);
    WriteFile(options.out + "/current.xps", mutant);
    {
      std::ofstream note(options.out + "/current.txt", std::ios::trunc);
      note << iteration << ": " << description << "\n";
    }
    bool hung = false;
    const int code = RunOne(mutant, options.timeout, hung);
    if (hung) {
      const std::string kept = options.out + "/hang-" + std::to_string(iteration) + ".xps";
      WriteFile(kept, mutant);
      std::cerr << "xpsfuzz: run " << iteration << " (" << description << ") outlasted " << options.timeout
                << " s; kept as " << kept << "\n";
      std::abort();
    }
    ++counts[code == 0 ? 0 : code == 1 ? 1 : 2];
#ifdef KORV_FUZZ_LSAN
    if (options.leakCheckEvery > 0 && (iteration + 1) % options.leakCheckEvery == 0 &&
        __lsan_do_recoverable_leak_check() != 0) {
      const std::string kept = options.out + "/leak-" + std::to_string(iteration) + ".xps";
      WriteFile(kept, mutant);
      std::cerr << "xpsfuzz: leak after run " << iteration << " (" << description << "); kept as " << kept << "\n";
      return 3;
    }
#endif
    if ((iteration + 1) % 500 == 0) {
      std::cerr << "xpsfuzz: " << iteration + 1 << " runs, " << counts[0] << " listed, " << counts[1]
                << " refused, " << elapsed << " s\n";
    }
  }
  std::cerr << "xpsfuzz: done, " << iteration << " runs, " << counts[0] << " listed, " << counts[1] << " refused, "
            << counts[2] << " other\n";
  return 0;
}
