/*
 * Keeps its own copies of one header and entry name; the header is lent out by pointer, the name
 * handed out as a copy.
 */
#include "CCentralDirectory.h"

#include "CException.h"

namespace Korv {

CCentralDirectory::CCentralDirectory(const SZipCentralDirectoryHeader* header, const char* name) : m_header{} {
  KORV_CHECK(header != nullptr && name != nullptr, E_POINTER);
  m_header = *header;
  m_name = name;
}

CCentralDirectory::~CCentralDirectory() { delete[] m_extra; }

// The pointer leads into this object, so it must not be used after the object is destroyed.
HRESULT CCentralDirectory::GetRecord(const SZipCentralDirectoryHeader** header) const {
  if (header == nullptr) return E_POINTER;
  *header = &m_header;
  return S_OK;
}

HRESULT CCentralDirectory::GetName(CStringA* name) const {
  if (name == nullptr) return E_POINTER;
  KORV_TRY { *name = m_name; }
  KORV_CATCH_RETURN
}

HRESULT CCentralDirectory::GetExtra(const void** data, ULONG* length) const {
  if (data == nullptr || length == nullptr) return E_POINTER;
  *data = m_extra;
  *length = m_extraLength;
  return S_OK;
}

}  // namespace Korv
