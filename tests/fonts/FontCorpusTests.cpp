// Real and damaged fonts: every face of every font part of the shared corpus
// constructs or fails cleanly and then gives every glyph plain and bold; and
// seeded byte mutations of DejaVu Sans, each with a sample of fetches. The
// sanitizers are the judges: any failure HRESULT is a clean answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CObfscData.h"
#include "CXPSObfscFontURI.h"
#include "FontTestStreams.h"
#include "IFontBuffer.h"
#include "IXPSProcessor.h"
#include "SGlyphIndex.h"
#include "TestFontBuilder.h"
#include "atl/CComBSTR.h"
#include "pipeline/XpsParts.h"

namespace {

using KorvTest::Bytes;
using Korv::IFontBuffer;

// An unreadable file and an empty one both give an empty vector, which the callers treat as
// nothing to test.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A nonempty KORV_CORPUS_DIR in the environment takes precedence over the directory compiled in
// under the same name.
std::filesystem::path CorpusDir() {
  if (const char* env = std::getenv("KORV_CORPUS_DIR"); env != nullptr && *env != 0) return env;
  return KORV_CORPUS_DIR;
}

// Uses the error-code forms of the filesystem calls for the walk, so a missing or unreadable
// corpus gives a short or empty list and not an exception. An empty list makes the test skip.
std::vector<std::string> CorpusPackages() {
  std::vector<std::string> packages;
  std::error_code error;
  const std::filesystem::path root = CorpusDir();
  if (!std::filesystem::is_directory(root, error)) return packages;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && it->path().extension() == ".xps") {
      packages.push_back(std::filesystem::relative(it->path(), root, error).string());
    }
  }
  // Directory order is not specified. Sorting fixes which package meets a shared font first, and
  // with it the number that font gets.
  std::sort(packages.begin(), packages.end());
  return packages;
}

// One glyph's outline, plain or bold, by index; any HRESULT is an answer.
HRESULT Fetch(IFontBuffer* font, USHORT glyph, bool bold, bool byCharacter = false) {
  // A glyph can be asked for in two ways: by index, with hasIndex set, or by character, with only
  // unicodeChar filled in.
  Korv::SGlyphIndex record;
  if (byCharacter) {
    record.unicodeChar = glyph;
  } else {
    record.hasIndex = 1;
    record.glyphIndex = glyph;
  }
  const float origin[2] = {10, 20};
  float next[2];
  double position[2];
  Korv::CTransformT<double> transform;
  CComPtr<Korv::IPointBuffer> outline;
  const HRESULT hr = font->GetGlyphOutline(false, false, bold, bold, 12.0, &record, origin, &transform, &outline, next);
  // The one thing checked about the answer itself: a success code must come with an outline.
  if (SUCCEEDED(hr) && outline == nullptr) ADD_FAILURE() << "success without an outline";
  (void)font->GetGlyphPlacement(false, false, bold, false, 12.0, &record, origin, next, position);
  return hr;
}

struct SCorpusCounts {
  int fontParts = 0;
  int distinctFonts = 0;
  int faces = 0;
  int loaded = 0;
  int refused = 0;
  int glyphFailures = 0;
};

// Every face of a font's bytes, every glyph plain and bold.
void ExerciseFaces(const Bytes& bytes, SCorpusCounts& counts, int number) {
  // The real count is known only once a face has loaded, so the loop starts with one. A collection
  // of three raises it to 3 on face 0, and a font whose face 0 is refused ends after that face.
  // The limit of 16 also keeps the letter in the name between a and p.
  ULONG faceCount = 1;
  for (ULONG face = 0; face < faceCount && face < 16; ++face) {
    ++counts.faces;
    // Font number 12, face 1 gets the name "12xbKorv". The digit repeats every ten fonts, so names
    // are not unique over a run.
    const std::u16string name = u"1" + std::u16string(1, static_cast<char16_t>(u'0' + number % 10)) + u"x" +
                                std::u16string(1, static_cast<char16_t>(u'a' + face)) + u"Korv";
    CComPtr<IFontBuffer> font;
    const HRESULT hr = Korv::CreateFontBuffer(KorvTest::MakeLockStream(bytes), name.c_str(), face, &font);
    if (FAILED(hr)) {
      EXPECT_EQ(font, nullptr);
      ++counts.refused;
      continue;
    }
    ++counts.loaded;
    faceCount = font->GetFontCount();
    for (ULONG g = 0; g < font->GetGlyphCount(); ++g) {
      if (FAILED(Fetch(font, static_cast<USHORT>(g), false))) ++counts.glyphFailures;
      if (FAILED(Fetch(font, static_cast<USHORT>(g), true))) ++counts.glyphFailures;
    }
  }
}

// The font parts of one package, each restored when obfuscated; font bytes
// already seen in an earlier package are passed over.
void ExercisePackage(const std::filesystem::path& path, std::set<std::size_t>& seenFonts, SCorpusCounts& counts) {
  const Bytes package = ReadFile(path);
  // A fatal assertion leaves only this function, so the caller still goes on to the next package.
  ASSERT_FALSE(package.empty());
  CComPtr<ILockStream> input = KorvTest::MakeLockStream(package);
  CComPtr<IXPSProcessor> processor;
  ASSERT_EQ(Korv::CreateXPSProcessor(&processor), S_OK);
  ASSERT_EQ(processor->SetStreams(input, nullptr), S_OK);
  CComPtr<IXpsDocumentProvider> provider;
  ASSERT_EQ(processor->GetProvider(&provider), S_OK);
  std::set<std::u16string> seenParts;
  // The fixed bound ends the loop even if the provider never stops handing out parts. Normally the
  // first failure or null part ends it.
  for (int parts = 0; parts < 100000; ++parts) {
    CComPtr<IUnknown> part;
    if (FAILED(provider->GetXpsPart(&part)) || part == nullptr) break;
    CComPtr<IFixedPage> page;
    if (FAILED(part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&page))) || page == nullptr) continue;
    CComPtr<IXpsPartIterator> iterator;
    if (FAILED(page->GetXpsPartIterator(&iterator)) || iterator == nullptr) continue;
    for (; !iterator->IsDone(); iterator->Next()) {
      // Declared inside the loop so that each call to Current gets empty out parameters and the
      // previous string and resource are freed.
      CComBSTR uri;
      CComPtr<IUnknown> resource;
      if (FAILED(iterator->Current(&uri, &resource)) || resource == nullptr) continue;
      CComPtr<IPartFont> font;
      if (FAILED(resource->QueryInterface(IID_IPartFont, reinterpret_cast<void**>(&font))) || font == nullptr) continue;
      const std::u16string key(uri.m_str, SysStringLen(uri.m_str));
      // Pages often share a font, so a part name is opened once per package. The set is local
      // because the same name in another package may hold a different font.
      if (!seenParts.insert(key).second) continue;
      Korv::EXPSResourceKind kind = Korv::ResourceKind_Other;
      CComPtr<IStream> stream;
      CComBSTR folder;
      if (FAILED(processor->OpenPart(uri, nullptr, &kind, &stream, &folder)) || stream == nullptr) continue;
      CComPtr<ILockStream> copy;
      if (FAILED(Korv::CreateLockStreamCopy(stream, &copy)) || copy == nullptr) continue;
      void* data = nullptr;
      ULONGLONG size = 0;
      if (FAILED(copy->Lock(&data, &size))) continue;
      // The bytes are copied out before Unlock, as the pointer is valid only while the lock is
      // held. The vector can then be changed in place.
      Bytes bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      copy->Unlock();
      ++counts.fontParts;
      // An obfuscated font's first 32 bytes are restored with the key its
      // part name carries, as the page parser does.
      if (kind == Korv::ResourceKind_ObfuscatedFont && bytes.size() >= Korv::CXPSObfscFontURI::kObfuscatedSize &&
          Korv::CXPSObfscFontURI::IsObfuscated(bytes.data())) {
        // If the name yields no key, the bytes stay as they are and are still exercised, as one
        // more damaged font.
        Korv::CXPSObfscFontURI name(key.c_str());
        BYTE fontKey[Korv::CXPSObfscFontURI::kKeySize];
        if (SUCCEEDED(name.GetKey(fontKey))) {
          Korv::CObfscData(bytes.data(), Korv::CXPSObfscFontURI::kObfuscatedSize, fontKey,
                           Korv::CXPSObfscFontURI::kKeySize)
              .Combine();
        }
      }
      // Taken after the restoring step, so one font stored under different keys counts as one.
      // Only the hash is kept, which means two fonts with equal hashes would be exercised once.
      const std::size_t hash =
          std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!seenFonts.insert(hash).second) continue;
      ++counts.distinctFonts;
      ExerciseFaces(bytes, counts, counts.distinctFonts);
    }
  }
}

TEST(FontCorpus, EveryFaceOfEveryFontPartConstructsOrFailsCleanly) {
  const std::vector<std::string> packages = CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  std::set<std::size_t> seenFonts;
  SCorpusCounts counts;
  for (const std::string& package : packages) {
    SCOPED_TRACE(package);
    ExercisePackage(CorpusDir() / package, seenFonts, counts);
  }
  std::printf("packages %zu, font parts %d, distinct fonts %d, faces %d, loaded %d, refused %d, glyph failures %d\n",
              packages.size(), counts.fontParts, counts.distinctFonts, counts.faces, counts.loaded, counts.refused,
              counts.glyphFailures);
  // Without this, a run in which every face was refused would pass.
  EXPECT_GT(counts.loaded, 0);
}

// Seeded byte mutations of DejaVu Sans: half the changed bytes land in a table
// chosen at random (so the small tables are hit as often as glyf), the rest
// anywhere. Every mutant is constructed; one loaded mutant in kFetchSample is
// fetched 50 times (installing 750 KB of font data per mutant dominates the
// time under the sanitizers).
constexpr int kMutants = 1000;
// Both the number of test instances and the stride through the mutants, so each of the 1000
// mutants belongs to exactly one shard, 250 to each.
constexpr int kShards = 4;
constexpr int kFetchesPerMutant = 50;
constexpr int kFetchSample = 10;

class FontCorpusMutations : public ::testing::TestWithParam<int> {};

TEST_P(FontCorpusMutations, DejaVuSansMutantsLoadOrFailCleanly) {
  const Bytes original = ReadFile(KORV_DEJAVU_SANS_FILE);
  if (original.empty()) GTEST_SKIP() << "font not installed: " << KORV_DEJAVU_SANS_FILE;
  // The table count is big-endian in bytes 4 and 5. It must not be zero, because it is used as a
  // divisor when a record is picked below.
  const std::size_t tableCount = (std::size_t{original[4]} << 8) | original[5];
  ASSERT_GT(tableCount, 0u);
  int loaded = 0;
  for (int mutant = GetParam(); mutant < kMutants; mutant += kShards) {
    // Seeded by the mutant's number and not by the shard, so the number in the trace is enough to
    // rebuild a failing mutant, even with another shard count. The generator's sequence is fixed
    // by the C++ standard.
    std::mt19937 random(static_cast<std::uint32_t>(0x5EED0000u + mutant));
    CComPtr<ILockStream> stream = KorvTest::MakeLockStream(original);
    void* locked = nullptr;
    ULONGLONG size = 0;
    ASSERT_EQ(stream->Lock(&locked, &size), S_OK);
    std::uint8_t* bytes = static_cast<std::uint8_t*>(locked);
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < changes; ++k) {
      std::size_t at = random() % size;
      if (random() % 2 == 0) {
        // Records start after the 12-byte header and are 16 bytes each. They are read from the
        // original, so an earlier change to the directory does not steer the later ones.
        const std::size_t record = 12 + 16 * (random() % tableCount);
        const std::size_t offset = KorvTest::GetBE32(&original[record + 8]);
        // An empty table counts as one byte, which avoids a division by zero in the next line.
        const std::size_t length = std::max<std::size_t>(1, KorvTest::GetBE32(&original[record + 12]));
        // Aims at the first 4096 bytes of a table at most, where changes to its header fields are
        // likelier. The outer limit keeps the write inside the locked data.
        at = std::min<std::size_t>(size - 1, offset + random() % std::min<std::size_t>(length, 4096));
      }
      // Replaces either earlier choice about one time in eight, so fewer than half of the changes
      // end up in a chosen table.
      if (random() % 8 == 0) at = 12 + random() % (16 * tableCount);  // the directory itself
      bytes[at] = static_cast<std::uint8_t>(random());
    }
    stream->Unlock();
    SCOPED_TRACE(mutant);
    CComPtr<IFontBuffer> font;
    const HRESULT hr = Korv::CreateFontBuffer(stream, u"13x0Korv", 0, &font);
    if (FAILED(hr)) continue;
    // Counts each loaded mutant but fetches only from the 1st, 11th, 21st and so on.
    if (loaded++ % kFetchSample != 0) continue;
    const USHORT glyphs = std::max<USHORT>(1, font->GetGlyphCount());
    for (int f = 0; f < kFetchesPerMutant; ++f) {
      // Every fifth fetch goes by character, from 0x20 to 0x201F. The others go by index and reach
      // up to four past the last glyph, so out-of-range indices are tried as well.
      const bool byCharacter = f % 5 == 4;
      const USHORT glyph = byCharacter ? static_cast<USHORT>(0x20 + random() % 0x2000)
                                       : static_cast<USHORT>(random() % (glyphs + 4u));
      (void)Fetch(font, glyph, f % 2 == 1, byCharacter);
      USHORT value = 0;
      (void)font->GetCharForGlyph(glyph, &value);
    }
  }
  std::printf("mutants of shard %d loaded: %d\n", GetParam(), loaded);
  EXPECT_GT(loaded, 0) << "most single-byte mutants still load";
}

// Gives the shards 0 to 3 as separate tests, which can be run side by side.
INSTANTIATE_TEST_SUITE_P(Shards, FontCorpusMutations, ::testing::Range(0, kShards));

}  // namespace
