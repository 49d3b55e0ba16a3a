// A package as the fuzz driver sees it: an ordered list of named entries with
// their uncompressed bytes, read from ZIP bytes and written back as ZIP bytes
// with a few writer choices (stored or deflated, data descriptors).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Korv {

using FuzzBytes = std::vector<uint8_t>;

class CFuzzPackage {
 public:
  struct SEntry {
    std::string name;  // as stored in the archive, without a leading "/"
    FuzzBytes data;
    bool deflate = true;
    bool descriptor = false;  // sizes after the data (deflated entries only)
  };

  // Reads the entries through the central directory; false when the bytes are
  // no ZIP archive this reader understands (the entries are then empty).
  bool Parse(const FuzzBytes& zip);
  FuzzBytes Write() const;

  std::vector<SEntry> entries;
};

}  // namespace Korv
