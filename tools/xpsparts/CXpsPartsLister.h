// Lists the parts a package provider hands out, one line per part (its kind
// and its URI), then the number of pages. With the deep walk it also reads
// every page to its end, lists each page's resources (with the restriction of
// font parts), opens and reads every resource by name, and asks the document
// part for its thumbnail; failures of those steps are printed and the walk
// goes on.
#pragma once

#include <ostream>

#include "com/Streams.h"

namespace Korv {

class CXpsPartsLister {
 public:
  CXpsPartsLister(std::ostream& out, bool deep);

  // Lists the package in file. 0 when every part was handed out, 1 after a
  // failure of the provider (printed as "error 0x%08X" before the page count).
  // Must run on a thread that is no fiber; it becomes one while it runs.
  int List(IStream* file);

 private:
  std::ostream& m_out;
  bool m_deep = false;
};

}  // namespace Korv
