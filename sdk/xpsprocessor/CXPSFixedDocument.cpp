/*
 * Builds the URI of a fixed document from its stored part name and leaves its print ticket to the
 * relationships object it holds.
 */
#include "CXPSFixedDocument.h"

#include "CException.h"
#include "CXPSPartBase.h"

namespace Korv {

CXPSFixedDocument::CXPSFixedDocument(IXPSPartRelationships* relationships, const char* partName) {
  KORV_CHECK(relationships != nullptr, E_INVALIDARG);
  // Both checks precede AddRef: a constructor that throws gets no destructor call, so a reference
  // taken earlier would leak.
  KORV_CHECK_POINTER(partName);
  m_partName = partName;
  m_relationships = relationships;
  m_relationships->AddRef();
}

CXPSFixedDocument::~CXPSFixedDocument() { m_relationships->Release(); }

HRESULT CXPSFixedDocument::GetUri(BSTR* uri) { return PartNameToUri(m_partName.GetString(), uri); }

HRESULT CXPSFixedDocument::GetPrintTicket(IPartPrintTicket** printTicket) {
  if (printTicket == nullptr) return E_POINTER;
  *printTicket = nullptr;
  return m_relationships->GetPrintTicket(printTicket);
}

HRESULT CXPSFixedDocument::SetPrintTicket(IPartPrintTicket* printTicket) {
  return m_relationships->SetPrintTicket(printTicket);
}

}  // namespace Korv
