/*
 * Gives the document sequence its URI from the part name kept at construction, while print tickets
 * are read and set through the shared relationships object.
 */
#include "CXPSFixedDocumentSequence.h"

#include "CException.h"
#include "CXPSPartBase.h"

namespace Korv {

CXPSFixedDocumentSequence::CXPSFixedDocumentSequence(IXPSPartRelationships* relationships, const char* partName) {
  KORV_CHECK(relationships != nullptr, E_INVALIDARG);
  KORV_CHECK_POINTER(partName);
  m_partName = partName;
  m_relationships = relationships;
  // Paired with the Release in the destructor; it comes last, after the checks that can throw.
  m_relationships->AddRef();
}

CXPSFixedDocumentSequence::~CXPSFixedDocumentSequence() { m_relationships->Release(); }

HRESULT CXPSFixedDocumentSequence::GetUri(BSTR* uri) { return PartNameToUri(m_partName.GetString(), uri); }

HRESULT CXPSFixedDocumentSequence::GetPrintTicket(IPartPrintTicket** printTicket) {
  // Tested before the out pointer is cleared, since that write would dereference null.
  if (printTicket == nullptr) return E_POINTER;
  *printTicket = nullptr;
  return m_relationships->GetPrintTicket(printTicket);
}

HRESULT CXPSFixedDocumentSequence::SetPrintTicket(IPartPrintTicket* printTicket) {
  return m_relationships->SetPrintTicket(printTicket);
}

}  // namespace Korv
