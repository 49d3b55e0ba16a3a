/*
 * Reads the system's version through GetVersionExW once, at construction; the structure's size
 * must be set first.
 */
#include "COSVersion.h"

#include <cstring>

#include "com/LastError.h"

namespace Korv {

COSVersion::COSVersion() {
  std::memset(&m_info, 0, sizeof(m_info));
  m_info.dwOSVersionInfoSize = sizeof(m_info);
  if (!GetVersionExW(&m_info)) ThrowLastError();
}

void COSVersion::ThrowLastError() { KORV_THROW_LAST_ERROR(); }

}  // namespace Korv
