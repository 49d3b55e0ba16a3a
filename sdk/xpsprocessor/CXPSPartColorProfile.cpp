/*
 * Adds the colour profile's interface to the shared part base, which does the rest.
 */
#include "CXPSPartColorProfile.h"

#include "CUnknownImplT.h"

namespace Korv {

CXPSPartColorProfile::CXPSPartColorProfile(const char* partName, IXPSReadFile* readFile, IPrintWriteStream** writeStream)
    : CXPSPartBase<IPartColorProfile>(partName, readFile) {
  // MakeWriteStream would create a stream even for a null out, so this test keeps a part that is
  // only read without one.
  if (writeStream != nullptr) MakeWriteStream(writeStream);
}

CXPSPartColorProfile::~CXPSPartColorProfile() = default;

HRESULT CXPSPartColorProfile::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CXPSPartBase<IPartColorProfile>::QueryInterface(riid, object), static_cast<IPartColorProfile*>(this),
                                 riid, object, {&IID_IPartColorProfile});
}

}  // namespace Korv
