/*
 * Forwards thumbnail calls to a relationships object, on which it holds one reference from
 * constructor to destructor.
 */
#include "CXPSDocument.h"

#include "CException.h"

namespace Korv {

CXPSDocument::CXPSDocument(IXPSPartRelationships* relationships) {
  // Throws before AddRef; the destructor does not run then, so no Release goes unmatched.
  KORV_CHECK(relationships != nullptr, E_INVALIDARG);
  m_relationships = relationships;
  m_relationships->AddRef();
}

CXPSDocument::~CXPSDocument() { m_relationships->Release(); }

HRESULT CXPSDocument::GetThumbnail(IPartThumbnail** thumbnail) {
  if (thumbnail == nullptr) return E_POINTER;
  *thumbnail = nullptr;
  return m_relationships->GetThumbnail(thumbnail);
}

HRESULT CXPSDocument::SetThumbnail(IPartThumbnail* thumbnail) { return m_relationships->SetThumbnail(thumbnail); }

}  // namespace Korv
