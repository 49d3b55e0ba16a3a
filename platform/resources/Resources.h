// The program's built-in resources: byte blocks compiled into the program,
// found by type and numeric id and read in place. Only the calls the program
// makes are offered: find, load, lock, size and free.
#pragma once

#include <cstdint>

#include "com/WinError.h"
#include "com/WinTypes.h"

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812u
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813u
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
#endif
#ifndef ERROR_RESOURCE_LANG_NOT_FOUND
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815u
#endif

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

// A numeric resource id in the place of a name.
inline const WCHAR* MAKEINTRESOURCEW(WORD id) {
  return reinterpret_cast<const WCHAR*>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const WCHAR* name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

// Languages: 0 (neutral) matches a resource of any language.
inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_ENGLISH_US = 0x01;
inline constexpr WORD MAKELANGID(WORD primary, WORD sub) { return static_cast<WORD>((sub << 10) | primary); }

// The module that holds the program's resources; null stands for it too.
HMODULE GetResourceModule();

// The resource of the given type (a name such as "ICCPROFILE", compared
// without regard to ASCII case) and numeric id (MAKEINTRESOURCEW) in language,
// or null with the last error ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_LANG_NOT_FOUND. A module
// other than the program's, or a null type or name: ERROR_INVALID_HANDLE or
// ERROR_INVALID_PARAMETER.
HRSRC FindResourceExW(HMODULE module, const WCHAR* type, const WCHAR* name, WORD language);
// The handle of a found resource's bytes; null (ERROR_INVALID_HANDLE) for a
// handle FindResourceExW did not give.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The first byte of a loaded resource, read-only; null for a null handle.
void* LockResource(HGLOBAL loaded);
// The byte count of a found resource; 0 (ERROR_INVALID_HANDLE) for a handle
// FindResourceExW did not give.
DWORD SizeofResource(HMODULE module, HRSRC resource);
// The bytes live as long as the program: nothing is freed. Returns FALSE.
BOOL FreeResource(HGLOBAL loaded);
