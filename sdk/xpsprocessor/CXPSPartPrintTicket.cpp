/*
 * Adds the print-ticket interface to the common part base, which keeps the name and streams.
 * QueryInterface asks the base first and hands its result, with this object's own interface
 * pointer, to the shared helper.
 */
#include "CXPSPartPrintTicket.h"

#include "CUnknownImplT.h"

namespace Korv {

CXPSPartPrintTicket::CXPSPartPrintTicket(const char* partName, IXPSReadFile* readFile, IPrintWriteStream** writeStream)
    : CXPSPartBase<IPartPrintTicket>(partName, readFile) {
  if (writeStream != nullptr) MakeWriteStream(writeStream);
}

CXPSPartPrintTicket::~CXPSPartPrintTicket() = default;

HRESULT CXPSPartPrintTicket::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CXPSPartBase<IPartPrintTicket>::QueryInterface(riid, object), static_cast<IPartPrintTicket*>(this),
                                 riid, object, {&IID_IPartPrintTicket});
}

}  // namespace Korv
