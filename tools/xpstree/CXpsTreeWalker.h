// Walks the fixed pages of an XPS package as the package provider hands them
// out and parses each with one page parser over the viewer's resource provider,
// as the viewer does; prints "page N <uri>" and the page's dump (or only its
// statistics line), or "page N <uri> error 0x%08X" for a page the parser
// refused, and goes on to the next page.
#pragma once

#include <cstdint>
#include <ostream>

#include "CTreeDump.h"
#include "IResourceProvider.h"
#include "IXPSParser.h"
#include "com/WinTypes.h"
#include "pipeline/XpsParts.h"

namespace Korv {

class CXpsTreeWalker {
 public:
  // page: the one page (from 1) to parse, 0 for every page. statsOnly: print
  // the page lines and their statistics lines only.
  CXpsTreeWalker(std::ostream& out, std::uint32_t page, bool statsOnly)
      : m_out(out), m_page(page), m_statsOnly(statsOnly) {}

  // Walks the package in file. 0 at the end of the walk, 1 when the package
  // could not be walked to its end.
  int Walk(IStream* file);

 private:
  void ParsePage(CTreeDump& dump, IXPSParser* parser, IResourceProvider* resources, IFixedPage* page,
                 std::uint32_t number);

  std::ostream& m_out;
  std::uint32_t m_page;
  bool m_statsOnly;
};

}  // namespace Korv
