// The page parser under mutated markup: the regression inputs, then fixed-
// seed mutants of the seed pages and of the minbar corpus pages (when the
// corpus is present). Each run ends in S_OK or a failure, both parses of a run
// agree, and the sanitizers stay quiet; the test's TIMEOUT catches hangs.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CFuzzPackage.h"
#include "CPageHarness.h"
#include "CPageMutator.h"

using namespace Korv;

namespace {

constexpr int kShards = 4;
// 12,000 mutants in all: each run makes a parser and parses twice, about
// 2.7 ms of CPU in the sanitizer build.
constexpr int kMutantsPerShard = 3000;

FuzzBytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return FuzzBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::filesystem::path CorpusDir() {
  if (const char* env = std::getenv("KORV_CORPUS_DIR"); env != nullptr && *env != 0) return env;
  return std::filesystem::path(KORV_SOURCE_DIR) / ".." / "shared" / "corpus";
}

// The seed pages, the page-element fixture pages, then the markup of the
// minbar packages.
const std::vector<FuzzBytes>& Seeds() {
  static const std::vector<FuzzBytes> seeds = [] {
    std::vector<FuzzBytes> out;
    for (const auto& file : FilesIn(std::filesystem::path(KORV_SOURCE_DIR) / "tests/data/xpsparser/seeds")) {
      out.push_back(ReadFile(file));
    }
    for (const auto& file : FilesIn(std::filesystem::path(KORV_SOURCE_DIR) / "tests/data/xpsparser/pages")) {
      if (file.extension() == ".fpage") out.push_back(ReadFile(file));
    }
    for (const auto& file : FilesIn(CorpusDir() / "minbar")) {
      if (file.extension() != ".xps") continue;
      CFuzzPackage package;
      if (!package.Parse(ReadFile(file))) continue;
      for (const auto& entry : package.entries) {
        const std::string& name = entry.name;
        if (name.ends_with(".fpage") || name.ends_with(".dict")) out.push_back(entry.data);
      }
    }
    return out;
  }();
  return seeds;
}

void RunShard(int shard) {
  const std::vector<FuzzBytes>& seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  CPageMutator mutator(0x5EED0000u + static_cast<unsigned>(shard));
  CPageHarness harness;
  int parsed = 0;
  for (int i = 0; i < kMutantsPerShard; ++i) {
    std::string description;
    const FuzzBytes& seed = seeds[(static_cast<std::size_t>(i) * 7 + static_cast<std::size_t>(shard)) % seeds.size()];
    const FuzzBytes mutant = mutator.Mutate(seed, seeds, description);
    const CPageHarness::SOutcome outcome = harness.Run(mutant);
    ASSERT_TRUE(outcome.agree) << "mutant " << i << description;
    if (SUCCEEDED(outcome.first)) ++parsed;
  }
  // The seeds are parseable markup: some mutants must still parse.
  EXPECT_GT(parsed, 0);
}

}  // namespace

TEST(XpsParserMutation, RegressionInputs) {
  CPageHarness harness;
  for (const auto& file : FilesIn(std::filesystem::path(KORV_SOURCE_DIR) / "tests/data/xpsparser/regress")) {
    const CPageHarness::SOutcome outcome = harness.Run(ReadFile(file));
    EXPECT_TRUE(outcome.agree) << file;
  }
  // The seeds themselves.
  for (const auto& seed : Seeds()) EXPECT_TRUE(harness.Run(seed).agree);
}

TEST(XpsParserMutation, Mutants0) { RunShard(0); }
TEST(XpsParserMutation, Mutants1) { RunShard(1); }
TEST(XpsParserMutation, Mutants2) { RunShard(2); }
TEST(XpsParserMutation, Mutants3) { RunShard(3); }
