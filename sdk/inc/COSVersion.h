// The operating system's version, read once when the record is constructed.
// Code that must differ before Windows Vista tests GetMajorVersion() < 6.
#pragma once

#include "CException.h"
#include "osversion/OsVersion.h"

namespace Korv {

class COSVersion {
 public:
  COSVersion();
  ~COSVersion() = default;

  const OSVERSIONINFOW& GetVersionInfo() const { return m_info; }
  DWORD GetMajorVersion() const { return m_info.dwMajorVersion; }
  DWORD GetMinorVersion() const { return m_info.dwMinorVersion; }

 private:
  [[noreturn]] static void ThrowLastError();

  OSVERSIONINFOW m_info;
};

}  // namespace Korv
