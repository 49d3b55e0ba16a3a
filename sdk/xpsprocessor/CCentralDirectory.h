// One written entry's central directory header, kept until the archive is
// finished.
#pragma once

#include "ZipFormat.h"
#include "atl/CString.h"

namespace Korv {

class CCentralDirectory {
 public:
  // Throws E_POINTER for a null header or name.
  CCentralDirectory(const SZipCentralDirectoryHeader* header, const char* name);
  virtual ~CCentralDirectory();
  CCentralDirectory(const CCentralDirectory&) = delete;
  CCentralDirectory& operator=(const CCentralDirectory&) = delete;

  HRESULT GetRecord(const SZipCentralDirectoryHeader** header) const;
  HRESULT GetName(CStringA* name) const;
  // The extra field; the writer never sets one (null and 0).
  HRESULT GetExtra(const void** data, ULONG* length) const;

 private:
  SZipCentralDirectoryHeader m_header;
  CStringA m_name;
  BYTE* m_extra = nullptr;
  ULONG m_extraLength = 0;
};

}  // namespace Korv
