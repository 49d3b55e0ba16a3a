// xpscopy [-i] [--raw] in.xps out.xps: copies an XPS package through the
// package reader and writer. -i writes the copy interleaved; --raw hands every
// part but the content types to the raw part writer. Exit code 0 when done,
// 1 after a failure ("error 0x%08X copying in.xps: why"; also for an input
// that is no XPS package), 2 for bad arguments or a file that cannot be opened
// or created. After a failure there is no file at out.xps.
#include <cstring>
#include <iostream>

#include "CXpsCopier.h"

int main(int argc, char** argv) {
  bool interleaved = false;
  bool raw = false;
  const char* paths[2] = {nullptr, nullptr};
  int count = 0;
  bool bad = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-i") == 0 && !interleaved) {
      interleaved = true;
    } else if (std::strcmp(argv[i], "--raw") == 0 && !raw) {
      raw = true;
    } else if (argv[i][0] != '-' && count < 2) {
      paths[count++] = argv[i];
    } else {
      bad = true;
    }
  }
  if (bad || count != 2) {
    std::cerr << "usage: xpscopy [-i] [--raw] in.xps out.xps\n";
    return 2;
  }
  Korv::CXpsCopier copier(std::cerr, interleaved, raw);
  return copier.Copy(paths[0], paths[1]);
}
