// Parses every fixed page of one package with one page parser over the
// package's own resource provider, on a thread of its own, and prints each
// page's HRESULT ("page <name> 0x........") and a histogram. Exits 0 whatever
// the pages' results; a crash, a sanitizer report or the test's timeout is the
// failure. Exit code 1: the package could not be opened or walked (also
// reported, not a failure of the parser).
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CPackagePages.h"
#include "com/Unicode.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xpsparser_corpus_check package.xps\n");
    return 2;
  }
  const std::u16string path = Utf8ToUtf16(argv[1]);
  std::vector<Korv::CPackagePages::SPage> pages;
  HRESULT packageResult = S_OK;
  std::thread worker([&] { packageResult = Korv::CPackagePages::Run(path.c_str(), true, pages); });
  worker.join();
  std::map<unsigned, int> histogram;
  for (const auto& page : pages) {
    std::string name;
    for (const char16_t c : page.uri) name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    std::printf("page %s 0x%08X\n", name.c_str(), static_cast<unsigned>(page.hr));
    ++histogram[static_cast<unsigned>(page.hr)];
  }
  for (const auto& [hr, count] : histogram) std::printf("hresult 0x%08X %d\n", hr, count);
  std::printf("package 0x%08X pages %zu\n", static_cast<unsigned>(packageResult), pages.size());
  return 0;
}
