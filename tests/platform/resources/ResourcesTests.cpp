/*
 * Checks that the program's built-in ICC profiles can be reached through the Windows resource
 * calls. ResourceBytes follows the usual order: find, load, lock, size, then free. Its bytes are
 * compared with the profile files in the source tree, which CommittedFile reads at run time. The
 * other tests pass types, ids, languages, modules and handles that must be refused, and check the
 * error code where one is expected.
 */
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/LastError.h"
#include "resources/Resources.h"

namespace {

// A file that can't be opened gives an empty vector, not an error, so callers have to check the
// size.
std::vector<unsigned char> CommittedFile(const std::string& name) {
  std::ifstream in(std::string(KORV_SOURCE_DIR) + "/resources/icc/" + name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a resource through the four calls, or an empty vector when it
// is not found.
std::vector<unsigned char> ResourceBytes(const char16_t* type, WORD id, WORD language) {
  // MAKEINTRESOURCEW carries the id in the pointer argument itself; it does not point to a string.
  HRSRC found = FindResourceExW(nullptr, type, MAKEINTRESOURCEW(id), language);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  EXPECT_NE(loaded, nullptr);
  const auto* data = static_cast<const unsigned char*>(LockResource(loaded));
  EXPECT_NE(data, nullptr);
  // The size is asked of the handle from the find, not of the loaded one.
  const DWORD size = SizeofResource(nullptr, found);
  std::vector<unsigned char> bytes(data, data + size);
  // FreeResource reports success as FALSE. The bytes were copied before this call, so the result
  // doesn't depend on the resource staying loaded.
  EXPECT_EQ(FreeResource(loaded), FALSE);
  return bytes;
}

TEST(Resources, EachProfileIdGivesTheCommittedFileByteForByte) {
  const struct {
    WORD id;
    const char* file;
  } cases[] = {{104, "sRGB.icc"}, {103, "scRGB.icc"}, {105, "SWOP-TR003-Coated3.icc"}};
  const WORD enUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<unsigned char> expected = CommittedFile(c.file);
    // A missing file and a resource that isn't found both come out as empty vectors, which would
    // compare equal below; this check rules that out.
    ASSERT_GT(expected.size(), 128u);
    // Neutral and US English requests must both lead to the same profile.
    EXPECT_EQ(ResourceBytes(u"ICCPROFILE", c.id, LANG_NEUTRAL), expected);
    EXPECT_EQ(ResourceBytes(u"ICCPROFILE", c.id, enUs), expected);
    // Type names are compared without regard to ASCII case.
    EXPECT_EQ(ResourceBytes(u"IccProfile", c.id, LANG_NEUTRAL), expected);
  }
  // The module handle the program gives stands for the same resources.
  HRSRC viaModule = FindResourceExW(GetResourceModule(), u"ICCPROFILE", MAKEINTRESOURCEW(104), LANG_NEUTRAL);
  // Asking twice for the same resource gives the same handle, whichever way the module is named.
  EXPECT_EQ(viaModule, FindResourceExW(nullptr, u"ICCPROFILE", MAKEINTRESOURCEW(104), LANG_NEUTRAL));
  EXPECT_EQ(SizeofResource(GetResourceModule(), viaModule), CommittedFile("sRGB.icc").size());
}

TEST(Resources, WhatIsNotThereIsNotFoundWithItsReason) {
  // The error tells which level failed: type, then name, then language. Ids 102 and 106 lie just
  // outside the valid 103 to 105, and the type names one letter too long and too short would catch
  // a comparison by prefix. The last row asks for an existing id in language 0x0407.
  const struct {
    const char16_t* type;
    WORD id;
    WORD language;
    DWORD error;
  } cases[] = {
      {u"ICCPROFILE", 102, LANG_NEUTRAL, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"ICCPROFILE", 106, LANG_NEUTRAL, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"ICCPROFILE", 0, LANG_NEUTRAL, ERROR_INVALID_PARAMETER},  // a null name
      {u"ICCPROFILES", 104, LANG_NEUTRAL, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"ICCPROFIL", 104, LANG_NEUTRAL, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"BITMAP", 104, LANG_NEUTRAL, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"", 104, LANG_NEUTRAL, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"ICCPROFILE", 104, MAKELANGID(0x07, 0x01), ERROR_RESOURCE_LANG_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetLastError(0);
    EXPECT_EQ(FindResourceExW(nullptr, c.type, MAKEINTRESOURCEW(c.id), c.language), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(FindResourceExW(nullptr, nullptr, MAKEINTRESOURCEW(104), LANG_NEUTRAL), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A named resource: the program numbers all of its resources.
  EXPECT_EQ(FindResourceExW(nullptr, u"ICCPROFILE", u"SRGB", LANG_NEUTRAL), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The address of a local variable serves as a module handle that is neither null nor the
  // program's own.
  char otherModule = 0;
  EXPECT_EQ(FindResourceExW(reinterpret_cast<HMODULE>(&otherModule), u"ICCPROFILE", MAKEINTRESOURCEW(104), 0),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Resources, HandlesNotGivenByFindAreRefused) {
  // A real, non-null address that no find call returned, so a check for null alone would not
  // refuse it.
  int notAHandle = 0;
  auto* bogus = reinterpret_cast<HRSRC>(&notAHandle);
  SetLastError(0);
  EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // For null handles, and for the size and lock calls below, just the returned null or 0 is
  // checked, not the last error.
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(LockResource(&notAHandle), nullptr);
}

}  // namespace
