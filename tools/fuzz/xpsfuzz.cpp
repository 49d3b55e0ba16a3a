// xpsfuzz: a mutation driver over the package reader, run in-process.
//
//   xpsfuzz [--iterations N] [--seconds S] [--seed N] [--timeout S] [--out DIR]
//           [--leak-check-every N] [--no-generated] SEED...
//   xpsfuzz --replay FILE...
//   xpsfuzz --pages [options] [SEED...]       (page parser)
//   xpsfuzz --pages --replay FILE...
//   xpsfuzz --write-page-seeds DIR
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
// .xps packages given (extracted in memory). Each mutant runs through the page
// harness (parsed twice with one page parser); a run whose two parses
// disagree is kept as DIR/disagree-N.page, a hang as DIR/hang-N.page.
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
#include "CPageSeeds.h"
#include "CSeedPackages.h"
#include "CXpsPartsLister.h"
#include "IFontBuffer.h"
#include "SGlyphIndex.h"
#include "ILockStream.h"
#include "atl/CComPtr.h"

#if defined(__SANITIZE_ADDRESS__)
#define KORV_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORV_FUZZ_ASAN 1
#endif
#endif
#if defined(KORV_FUZZ_ASAN) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define KORV_FUZZ_LSAN 1
#endif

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
    } else if (arg == "--out" && (v = value())) {
      options.out = v;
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

// One page through the harness, on a thread of its own, watched.
Korv::CPageHarness::SOutcome RunPage(const FuzzBytes& page, double timeout, bool& hung) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  Korv::CPageHarness::SOutcome outcome;
  std::thread worker([&] {
    Korv::CPageHarness harness;
    const Korv::CPageHarness::SOutcome result = harness.Run(page);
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

bool IsMarkupName(const std::string& name) {
  const auto ends = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  return ends(".fpage") || ends(".dict");
}

// The markup seeds of an input: a markup file itself, the markup entries of a
// package, or those of every file in a folder.
void AddPageSeeds(const std::string& input, std::vector<FuzzBytes>& seeds) {
  namespace fs = std::filesystem;
  if (fs::is_directory(input)) {
    for (const auto& item : fs::recursive_directory_iterator(input)) {
      if (item.is_regular_file()) AddPageSeeds(item.path().string(), seeds);
    }
    return;
  }
  if (IsMarkupName(input)) {
    seeds.push_back(ReadFile(input));
    return;
  }
  if (fs::path(input).extension() != ".xps") return;
  Korv::CFuzzPackage package;
  if (!package.Parse(ReadFile(input))) return;
  for (const auto& entry : package.entries) {
    if (IsMarkupName(entry.name)) seeds.push_back(entry.data);
  }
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
  std::vector<FuzzBytes> seeds;
  if (options.generated) {
    for (auto& [name, bytes] : Korv::CPageSeeds::Make()) seeds.push_back(std::move(bytes));
  }
  for (const std::string& input : options.inputs) AddPageSeeds(input, seeds);
  if (seeds.empty()) {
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
  for (; iteration < options.iterations; ++iteration) {
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.seconds > 0 && elapsed > options.seconds) break;
    const std::size_t index = pick() % seeds.size();
    std::string description = "seed " + std::to_string(index) + ":";
    const FuzzBytes mutant = mutator.Mutate(seeds[index], seeds, description);
    WriteFile(options.out + "/current.page", mutant);
    bool hung = false;
    const auto outcome = RunPage(mutant, options.timeout, hung);
    if (hung) {
      const std::string kept = options.out + "/hang-" + std::to_string(iteration) + ".page";
      WriteFile(kept, mutant);
      std::cerr << "xpsfuzz: run " << iteration << " (" << description << ") outlasted " << options.timeout
                << " s; kept as " << kept << "\n";
      std::abort();
    }
    if (!outcome.agree) {
      ++disagreements;
      const std::string kept = options.out + "/disagree-" + std::to_string(iteration) + ".page";
      WriteFile(kept, mutant);
      std::cerr << "xpsfuzz: run " << iteration << " (" << description << ") gave " << Hex32(outcome.first)
                << " then " << Hex32(outcome.second) << "; kept as " << kept << "\n";
    }
    ++(SUCCEEDED(outcome.first) ? succeeded : failed);
#ifdef KORV_FUZZ_LSAN
    if (options.leakCheckEvery > 0 && (iteration + 1) % options.leakCheckEvery == 0 &&
        __lsan_do_recoverable_leak_check() != 0) {
      const std::string kept = options.out + "/leak-" + std::to_string(iteration) + ".page";
      WriteFile(kept, mutant);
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
            << failed << " refused, " << disagreements << " disagreements, " << seeds.size() << " seeds\n";
  return disagreements == 0 ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  SOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: xpsfuzz [--iterations N] [--seconds S] [--seed N] [--timeout S] [--out DIR]\n"
                 "               [--leak-check-every N] [--no-generated] SEED...\n"
                 "       xpsfuzz --replay FILE...\n"
                 "       xpsfuzz --pages [options] [SEED...]   (.fpage, .dict, .xps or folders)\n"
                 "       xpsfuzz --write-page-seeds DIR\n";
    return 2;
  }
  if (!options.writeSeeds.empty()) {
    std::filesystem::create_directories(options.writeSeeds);
    for (const auto& [name, bytes] : Korv::CPageSeeds::Make()) WriteFile(options.writeSeeds + "/" + name, bytes);
    return 0;
  }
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
