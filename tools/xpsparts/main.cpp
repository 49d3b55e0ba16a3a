// xpsparts [--deep] file.xps: lists the parts of an XPS package as the package
// provider hands them out. Exit code 0 at the normal end, 1 after a failure of
// the provider, 2 for bad arguments or an unreadable file.
#include <cstring>
#include <iostream>

#include "CException.h"
#include "CFileLockStream.h"
#include "CXpsPartsLister.h"
#include "atl/CComPtr.h"
#include "com/Unicode.h"

int main(int argc, char** argv) {
  bool deep = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--deep") == 0 && !deep) {
      deep = true;
    } else if (path == nullptr && argv[i][0] != '-') {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    std::cerr << "usage: xpsparts [--deep] file.xps\n";
    return 2;
  }
  CComPtr<IStream> file;
  try {
    const std::u16string widePath = Utf8ToUtf16(path);
    file.p = new Korv::CFileLockStream(widePath.c_str());
  } catch (const Korv::CException& error) {
    std::cerr << "xpsparts: cannot open " << path << "\n";
    return 2;
  } catch (...) {
    std::cerr << "xpsparts: cannot open " << path << "\n";
    return 2;
  }
  Korv::CXpsPartsLister lister(std::cout, deep);
  return lister.List(file);
}
