// The 37 four-byte table tags of OpenType and TrueType fonts that the SDK
// knows, stored one after another; the position of a tag is its EFontTable id.
#pragma once

#include <cstring>

#include "EFontTable.h"
#include "com/WinTypes.h"

namespace Korv {

class COpenTypeFontTags {
 public:
  static constexpr LONG kCount = kFontTableCount;

  // The 148 bytes of the tags (plus a terminating NUL).
  static constexpr char kTags[] =
      "OTTO" "ttcf" "cmap" "head" "hhea" "hmtx" "maxp" "name" "OS/2" "OS2 "
      "post" "cvt " "fpgm" "glyf" "loca" "prep" "CFF " "VORG" "EBDT" "EBLC"
      "EBSC" "BASE" "GDEF" "GPOS" "GSUB" "JSTF" "DSIG" "gasp" "hdmx" "kern"
      "LTSH" "PCLT" "VDMX" "vhea" "vmtx" "bsln" "gdir";
  static_assert(sizeof(kTags) == 4 * kCount + 1);

  // The four bytes of tag `index` (0..36), or null outside that range.
  static const char* GetTag(LONG index) {
    if (index < 0 || index >= kCount) return nullptr;
    return kTags + 4 * index;
  }

  // The position of the four bytes at `tag`, or -1 when they are not one of
  // the tags (or tag is null).
  static LONG IndexOf(const void* tag) {
    if (tag == nullptr) return -1;
    for (LONG i = 0; i < kCount; ++i) {
      if (std::memcmp(kTags + 4 * i, tag, 4) == 0) return i;
    }
    return -1;
  }

  static bool Contains(const void* tag) { return IndexOf(tag) >= 0; }
};

}  // namespace Korv
