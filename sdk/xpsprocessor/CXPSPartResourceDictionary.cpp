/*
 * Adds the resource-dictionary interface to the common part base, which keeps the name and
 * streams. QueryInterface runs the base query first, then passes its result and this object's
 * interface pointer to the shared helper.
 */
#include "CXPSPartResourceDictionary.h"

#include "CUnknownImplT.h"

namespace Korv {

CXPSPartResourceDictionary::CXPSPartResourceDictionary(const char* partName, IXPSReadFile* readFile, IPrintWriteStream** writeStream)
    : CXPSPartBase<IPartResourceDictionary>(partName, readFile) {
  if (writeStream != nullptr) MakeWriteStream(writeStream);
}

CXPSPartResourceDictionary::~CXPSPartResourceDictionary() = default;

HRESULT CXPSPartResourceDictionary::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CXPSPartBase<IPartResourceDictionary>::QueryInterface(riid, object), static_cast<IPartResourceDictionary*>(this),
                                 riid, object, {&IID_IPartResourceDictionary});
}

}  // namespace Korv
