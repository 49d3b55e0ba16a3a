// A print-ticket part.
#pragma once

#include "CXPSPartBase.h"

namespace Korv {

class CXPSPartPrintTicket : public CXPSPartBase<IPartPrintTicket> {
 public:
  // A copy of the name and the read file when one is given; a write stream is
  // made (E_OUTOFMEMORY) and handed out only when writeStream is given.
  CXPSPartPrintTicket(const char* partName, IXPSReadFile* readFile, IPrintWriteStream** writeStream);
  ~CXPSPartPrintTicket() override;

  // IUnknown and IPartBase from the base, then IPartPrintTicket.
  HRESULT QueryInterface(REFIID riid, void** object) override;
};

}  // namespace Korv
