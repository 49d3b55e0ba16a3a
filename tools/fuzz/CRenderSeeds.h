// The seed markup of the render and page fuzzing, each with the resources it
// is parsed against: the fixed pages of XPS packages (every part of the
// package copied into an in-memory provider, with the kind the package
// reader gives it), and loose markup (the built-in page seeds, .fpage files
// and, for the page fuzzing, dictionaries), which stands in the page
// harness's folder and uses its provider.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CFakeResourceProvider.h"
#include "CFuzzPackage.h"
#include "atl/CComPtr.h"

namespace Korv {

class CRenderSeeds {
 public:
  struct SSeed {
    FuzzBytes page;
    std::u16string uri;        // the page's part name
    std::size_t provider = 0;  // index into Providers()
    std::string origin;        // the file (and page) it came from
    std::string package;       // the package file; empty for loose markup
  };

  // Provider 0 is the page harness's, for loose markup.
  CRenderSeeds();

  // The built-in page seeds; the dictionary too when dictionaries is set.
  void AddBuiltIn(bool dictionaries = false);
  // An .xps package, a .fpage file, or a folder searched for both; with
  // dictionaries set also .dict files, and the .dict parts of packages as
  // loose markup.
  void Add(const std::string& input, bool dictionaries = false);
  void AddLoose(const std::string& origin, FuzzBytes page);

  const std::vector<SSeed>& Seeds() const { return m_seeds; }
  // The pages alone, for splicing.
  const std::vector<FuzzBytes>& Pages() const { return m_pages; }
  CFakeResourceProvider* Provider(std::size_t index) const { return m_providers[index]; }
  std::size_t PackageCount() const { return m_providers.size() - 1; }

  // The folder of a part name ("/a/b.fpage" gives "/a/").
  static std::u16string Folder(const std::u16string& uri);

  // A package whose page seed.uri holds page instead: the seed's package file
  // with that entry replaced, or an empty result for loose markup.
  static FuzzBytes Repackage(const SSeed& seed, const FuzzBytes& page);

  // Pages and their provider from a package file; false when it cannot be
  // opened or has no page.
  bool AddPackage(const std::string& path);

 private:
  std::vector<CComPtr<CFakeResourceProvider>> m_providers;
  std::vector<SSeed> m_seeds;
  std::vector<FuzzBytes> m_pages;
};

}  // namespace Korv
