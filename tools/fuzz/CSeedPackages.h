// Packages the fuzz driver makes itself, so the seeds reach every kind of part
// even without a corpus: relationships of every kind, fonts plain and
// obfuscated, a thumbnail, a print ticket, documents in pieces, the content
// types last.
#pragma once

#include <vector>

#include "CFuzzPackage.h"

namespace Korv {

class CSeedPackages {
 public:
  static std::vector<FuzzBytes> Make();
  // A complete TrueType font (head, maxp, hhea, hmtx, name, OS/2, cmap) with
  // the given fsType.
  static FuzzBytes Font(uint16_t fsType);
  // A font collection of two faces built from Font.
  static FuzzBytes Collection();
  // Obfuscates (or clears) the first 32 bytes of font with the key of the
  // GUID name (32 hex digits, dashes allowed).
  static void Obfuscate(FuzzBytes& font, const std::string& guid);
  // Splits entry into count pieces named "<name>/[i].piece" and "/[n].last.piece".
  static std::vector<CFuzzPackage::SEntry> Pieces(const CFuzzPackage::SEntry& entry, std::size_t count);
};

}  // namespace Korv
