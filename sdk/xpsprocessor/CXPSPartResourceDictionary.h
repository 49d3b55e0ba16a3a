// A resource-dictionary part.
#pragma once

#include "CXPSPartBase.h"

namespace Korv {

class CXPSPartResourceDictionary : public CXPSPartBase<IPartResourceDictionary> {
 public:
  // A copy of the name and the read file when one is given; a write stream is
  // made (E_OUTOFMEMORY) and handed out only when writeStream is given.
  CXPSPartResourceDictionary(const char* partName, IXPSReadFile* readFile, IPrintWriteStream** writeStream);
  ~CXPSPartResourceDictionary() override;

  // IUnknown and IPartBase from the base, then IPartResourceDictionary.
  HRESULT QueryInterface(REFIID riid, void** object) override;
};

}  // namespace Korv
