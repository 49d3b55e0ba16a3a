// What kind of resource a part opened by name is, as the page parser needs to
// know it: fonts, resource dictionaries, images and colour profiles.
#pragma once

#include "com/WinTypes.h"

namespace Korv {

enum EXPSResourceKind : LONG {
  ResourceKind_Font = 0,
  ResourceKind_ObfuscatedFont = 1,
  ResourceKind_ResourceDictionary = 2,
  // Never produced by the package reader.
  ResourceKind_Reserved = 3,
  ResourceKind_Jpeg = 4,
  ResourceKind_Png = 5,
  ResourceKind_Tiff = 6,
  ResourceKind_HdPhoto = 7,
  ResourceKind_IccProfile = 8,
  ResourceKind_Other = 9,
};

}  // namespace Korv
