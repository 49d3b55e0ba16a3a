/*
 * Makes the fixed document for its part in the first CreatePart call that succeeds; while
 * m_created is set, further calls leave *part untouched.
 */
#include "CXPSDocumentPartData.h"

#include "CException.h"
#include "CXPSFixedDocument.h"

namespace Korv {

CXPSDocumentPartData::CXPSDocumentPartData() = default;

CXPSDocumentPartData::~CXPSDocumentPartData() { Shutdown(); }

HRESULT CXPSDocumentPartData::Init(CSAXParserPool* pool, CXPSReadArchive* archive) {
  m_pool = pool;
  m_archive = archive;
  BindHandler(&m_embeddedHandler);
  return S_OK;
}

HRESULT CXPSDocumentPartData::CreatePart(IXPSPartRelationships* relationships, IUnknown** part) {
  KORV_TRY {
    if (!m_created) {
      KORV_CHECK(relationships != nullptr && part != nullptr, E_POINTER);
      *part = static_cast<IFixedDocument*>(new CXPSFixedDocument(relationships, m_partName.GetString()));
      // Set only once construction has succeeded, so after a throw from new or the constructor a
      // later call tries again.
      m_created = true;
    }
    if (m_complete) ClearFlags();
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSDocumentPartData::SetParent(const CStringA&) { return S_OK; }

}  // namespace Korv
