// The seed pages and dictionaries of the page-mode fuzzing: small markup that
// names every element, uses markup compatibility and namespace prefixes,
// inline and Source dictionaries and every geometry form, plus a UTF-16 page.
// tests/data/xpsparser/seeds holds them as written by "xpsfuzz
// --write-page-seeds".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CFuzzPackage.h"

namespace Korv {

class CPageSeeds {
 public:
  // File name and bytes of each seed.
  static std::vector<std::pair<std::string, FuzzBytes>> Make();
};

}  // namespace Korv
