// xpstree [--page N] [--stats] file.xps: parses the fixed pages of an XPS
// package and prints each page's tree dump, or with --stats only the page
// lines and their statistics. Exit code 0 at the end of the walk, 1 when the
// package could not be walked, 2 for bad arguments or an unreadable file.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "CException.h"
#include "CFileLockStream.h"
#include "CXpsTreeWalker.h"
#include "atl/CComPtr.h"
#include "com/Unicode.h"

namespace {

// A page number from 1 to 2^32 - 1 written in decimal digits only.
bool ReadPageNumber(const char* text, std::uint32_t* page) {
  if (text == nullptr || *text == 0) return false;
  std::uint64_t value = 0;
  for (const char* c = text; *c != 0; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
    if (value > 0xFFFFFFFFu) return false;
  }
  if (value == 0) return false;
  *page = static_cast<std::uint32_t>(value);
  return true;
}

int Usage() {
  std::cerr << "usage: xpstree [--page N] [--stats] file.xps\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t page = 0;
  bool stats = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stats") == 0 && !stats) {
      stats = true;
    } else if (std::strcmp(argv[i], "--page") == 0 && page == 0) {
      if (i + 1 >= argc || !ReadPageNumber(argv[i + 1], &page)) return Usage();
      ++i;
    } else if (path == nullptr && argv[i][0] != '-') {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (path == nullptr) return Usage();
  CComPtr<IStream> file;
  try {
    const std::u16string widePath = Utf8ToUtf16(path);
    file.p = new Korv::CFileLockStream(widePath.c_str());
  } catch (...) {
    std::cerr << "xpstree: cannot open " << path << "\n";
    return 2;
  }
  Korv::CXpsTreeWalker walker(std::cout, page, stats);
  return walker.Walk(file);
}
