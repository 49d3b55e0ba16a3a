// The program's persistent settings: a small store of typed values under the
// key "Software\Korvella\Pagemere", kept through QSettings (organisation
// "Korvella", application "Pagemere"). A subkey is a QSettings group; every
// value keeps its type and its exact bytes, so what was written reads back
// byte for byte, odd lengths and missing terminators included.
#pragma once

#include <QString>

#include <cstddef>
#include <vector>

#include "com/WinTypes.h"

#ifndef REG_SZ
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#endif

namespace Korv {

class CSettingsKey {
 public:
  CSettingsKey() = default;

  // Opens a key below the program's key ("" for the program's key itself;
  // levels separated by "\"). ERROR_FILE_NOT_FOUND when the key was never
  // created.
  LONG Open(const QString& subkey);
  // Opens the key, creating it (and the levels above it) when missing.
  LONG Create(const QString& subkey);
  void Close() { m_group.clear(); m_open = false; }
  bool IsOpen() const { return m_open; }

  // The type and bytes of a value; ERROR_FILE_NOT_FOUND when it is missing,
  // ERROR_INVALID_HANDLE when the key is not open.
  LONG QueryValue(const QString& name, DWORD* type, std::vector<BYTE>* data) const;
  LONG SetValue(const QString& name, DWORD type, const void* data, std::size_t size);
  LONG SetDwordValue(const QString& name, DWORD value);
  // ERROR_FILE_NOT_FOUND when there was no such value.
  LONG DeleteValue(const QString& name);

  // The organisation and application names of the store.
  static const char* Organisation() { return "Korvella"; }
  static const char* Application() { return "Pagemere"; }

 private:
  QString KeyOf(const QString& name) const;

  QString m_group;
  bool m_open = false;
};

}  // namespace Korv
