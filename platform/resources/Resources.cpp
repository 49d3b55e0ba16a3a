/*
 * Serves the compiled-in resources through the Windows resource calls. A resource handle is the
 * address of its table entry: FindResourceExW returns it, LoadResource passes the same address on,
 * and LockResource turns it into the entry's data. Nothing is allocated or copied, so there is
 * nothing to free.
 */
#include "resources/Resources.h"

#include "ResourceTable.h"
#include "com/LastError.h"

using Korv::Resources::kResourceCount;
using Korv::Resources::kResourceTable;
using Korv::Resources::SResourceEntry;

namespace {

// Stands for the program as the holder of its resources.
char g_module;

bool IsOwnModule(HMODULE module) { return module == nullptr || module == reinterpret_cast<HMODULE>(&g_module); }

// The table entry a handle stands for, or null for any other pointer.
const SResourceEntry* EntryOf(const void* handle) {
  // Compares addresses without reading through the handle, so a foreign pointer is refused rather
  // than dereferenced. Null matches no entry.
  for (std::size_t i = 0; i < kResourceCount; ++i) {
    if (handle == &kResourceTable[i]) return &kResourceTable[i];
  }
  return nullptr;
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// A type name against the table's upper-case ASCII name.
bool SameType(const WCHAR* given, const char* stored) {
  std::size_t i = 0;
  for (; stored[i] != '\0'; ++i) {
    if (given[i] == 0 || FoldAscii(given[i]) != static_cast<unsigned char>(stored[i])) return false;
  }
  // The given name must end here too, or a longer name that merely starts with the stored one
  // would match.
  return given[i] == 0;
}

}  // namespace

HMODULE GetResourceModule() { return reinterpret_cast<HMODULE>(&g_module); }

HRSRC FindResourceExW(HMODULE module, const WCHAR* type, const WCHAR* name, WORD language) {
  if (!IsOwnModule(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Types are named here, resources numbered.
  if (type == nullptr || name == nullptr || IS_INTRESOURCE(type) || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  // Remembers how far the closest entry got: type, then id, then language. The test in the loop
  // keeps a later entry of the same type with another id from turning a language error back into a
  // name error.
  DWORD error = ERROR_RESOURCE_TYPE_NOT_FOUND;
  for (std::size_t i = 0; i < kResourceCount; ++i) {
    const SResourceEntry& entry = kResourceTable[i];
    if (!SameType(type, entry.type)) continue;
    if (error == ERROR_RESOURCE_TYPE_NOT_FOUND) error = ERROR_RESOURCE_NAME_NOT_FOUND;
    if (entry.id != id) continue;
    error = ERROR_RESOURCE_LANG_NOT_FOUND;
    // LANG_NEUTRAL accepts any language, so the first entry in table order with this type and id
    // wins.
    if (language != LANG_NEUTRAL && entry.language != language) continue;
    return reinterpret_cast<HRSRC>(const_cast<SResourceEntry*>(&entry));
  }
  SetLastError(error);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  const SResourceEntry* entry = EntryOf(resource);
  if (!IsOwnModule(module) || entry == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<SResourceEntry*>(entry);
}

void* LockResource(HGLOBAL loaded) {
  const SResourceEntry* entry = EntryOf(loaded);
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Read-only memory: callers never write through it.
  return const_cast<unsigned char*>(entry->data);
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  const SResourceEntry* entry = EntryOf(resource);
  if (!IsOwnModule(module) || entry == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(entry->size);
}

// FALSE means success for this call in the Windows convention.
BOOL FreeResource(HGLOBAL loaded) { return FALSE; }
