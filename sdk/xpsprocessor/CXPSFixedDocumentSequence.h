// A fixed document sequence part: its name and its print ticket.
#pragma once

#include "CUnknownImplT.h"
#include "IXPSPartRelationships.h"
#include "atl/CString.h"

namespace Korv {

class CXPSFixedDocumentSequence : public CUnknownImplT<IFixedDocumentSequence, IID_IFixedDocumentSequence> {
 public:
  // Holds relationships (none throws E_INVALIDARG) and a copy of the name.
  CXPSFixedDocumentSequence(IXPSPartRelationships* relationships, const char* partName);
  ~CXPSFixedDocumentSequence() override;

  HRESULT GetUri(BSTR* uri) override;
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) with a null out when there is none.
  HRESULT GetPrintTicket(IPartPrintTicket** printTicket) override;
  // None clears the print ticket.
  HRESULT SetPrintTicket(IPartPrintTicket* printTicket) override;

 private:
  CStringA m_partName;
  IXPSPartRelationships* m_relationships = nullptr;
};

}  // namespace Korv
