// The table of compiled-in resources, generated from the files that
// EmbedResources.cmake is given.
#pragma once

#include <cstddef>

#include "com/WinTypes.h"

namespace Korv::Resources {

struct SResourceEntry {
  const char* type;  // upper case ASCII
  WORD id;
  WORD language;
  const unsigned char* data;
  std::size_t size;
};

extern const SResourceEntry kResourceTable[];
extern const std::size_t kResourceCount;

}  // namespace Korv::Resources
