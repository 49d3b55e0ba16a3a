// A colour-profile part.
#pragma once

#include "CXPSPartBase.h"

namespace Korv {

class CXPSPartColorProfile : public CXPSPartBase<IPartColorProfile> {
 public:
  // A copy of the name and the read file when one is given; a write stream is
  // made (E_OUTOFMEMORY) and handed out only when writeStream is given.
  CXPSPartColorProfile(const char* partName, IXPSReadFile* readFile, IPrintWriteStream** writeStream);
  ~CXPSPartColorProfile() override;

  // IUnknown and IPartBase from the base, then IPartColorProfile.
  HRESULT QueryInterface(REFIID riid, void** object) override;
};

}  // namespace Korv
