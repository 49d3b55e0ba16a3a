// Walks the fixed pages of an XPS package file as the package reader hands
// them out and parses each with one page parser over a package resource
// provider, as a viewer would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IResourceProvider.h"
#include "com/WinError.h"
#include "com/WinTypes.h"

namespace Korv {

class CPackagePages {
 public:
  struct SPage {
    std::u16string uri;
    HRESULT hr = S_OK;
  };

  // Called with each page's name and bytes before it is parsed.
  using PageVisitor = std::function<void(const std::u16string& uri, const std::vector<std::uint8_t>& bytes)>;
  // Called once after the walk with the package's resource provider, while
  // the package is still open.
  using ResourceVisitor = std::function<void(IResourceProvider* resources)>;

  // Opens the package at path (UTF-16) and parses every fixed page unless
  // parse is false. Returns the package's own failure (it could not be
  // opened or walked), S_OK otherwise; the pages' results are in pages.
  static HRESULT Run(const char16_t* path, bool parse, std::vector<SPage>& pages, const PageVisitor& visit = {},
                     const ResourceVisitor& resourcesVisit = {});
};

}  // namespace Korv
