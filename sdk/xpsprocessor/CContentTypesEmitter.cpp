/*
 * Writes an Override line at the first successful Emit for a name and remembers the name's key, so
 * that later calls for it write nothing.
 */
#include "CContentTypesEmitter.h"

#include "CContentTypes.h"
#include "CException.h"

namespace Korv {

CContentTypesEmitter::CContentTypesEmitter()
    : CXPSPartEmitter(kStartTag, kEndTag) {}

CContentTypesEmitter::~CContentTypesEmitter() = default;

bool CContentTypesEmitter::IsRegistered(const char* partName) const {
  return partName != nullptr && m_registered.count(CXPSWriteArchive::NameKey(partName)) != 0;
}

HRESULT CContentTypesEmitter::Emit(const char* partName, EXPSContentType type) {
  if (m_archive == nullptr || partName == nullptr) return E_POINTER;
  // This returns before the name is registered, so a later call with a known type can still write
  // its line.
  if (type == ContentType_Unknown) return S_OK;
  KORV_TRY {
    std::string key = CXPSWriteArchive::NameKey(partName);
    if (m_registered.count(key) != 0) return S_OK;
    CStringA line;
    KORV_CHECK_HR(CContentTypes::FormatOverride(Rooted(partName).GetString(), type, &line));
    WritePiece(line);
    m_registered.insert(std::move(key));
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
