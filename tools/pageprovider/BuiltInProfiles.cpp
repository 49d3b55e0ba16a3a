/*
 * Looks up a colour profile resource by index and hands back a pointer to the loaded resource
 * itself, not a copy, so the caller must not free it; both outputs are written only on success.
 */
#include "BuiltInProfiles.h"

#include "resources/Resources.h"

namespace Korv {

bool GetBuiltInProfileBytes(int index, const unsigned char** data, std::size_t* size) {
  // 0 sRGB, 1 scRGB, 2 SWOP CMYK, by their resource numbers.
  static constexpr WORD kIds[] = {104, 103, 105};
  if (index < 0 || index > 2) return false;
  HRSRC found = FindResourceExW(nullptr, u"ICCPROFILE", MAKEINTRESOURCEW(kIds[index]), LANG_NEUTRAL);
  HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(nullptr, found);
  const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
  if (bytes == nullptr) return false;
  *data = static_cast<const unsigned char*>(bytes);
  *size = SizeofResource(nullptr, found);
  return true;
}

}  // namespace Korv
