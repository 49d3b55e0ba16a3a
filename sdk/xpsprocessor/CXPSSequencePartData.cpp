/*
 * Creates the fixed document sequence object for its package part and binds the handler for that
 * part's markup. Init comes first, as it supplies the parser pool and the archive.
 */
#include "CXPSSequencePartData.h"

#include "CException.h"
#include "CXPSFixedDocumentSequence.h"

namespace Korv {

CXPSSequencePartData::CXPSSequencePartData() = default;

CXPSSequencePartData::~CXPSSequencePartData() { Shutdown(); }

HRESULT CXPSSequencePartData::Init(CSAXParserPool* pool, CXPSReadArchive* archive) {
  m_pool = pool;
  m_archive = archive;
  BindHandler(&m_embeddedHandler);
  return S_OK;
}

HRESULT CXPSSequencePartData::CreatePart(IXPSPartRelationships* relationships, IUnknown** part) {
  KORV_TRY {
    if (!m_created) {
      KORV_CHECK(relationships != nullptr && part != nullptr, E_POINTER);
      *part = static_cast<IFixedDocumentSequence*>(new CXPSFixedDocumentSequence(relationships, m_partName.GetString()));
      // Later pieces of the same part skip the creation and leave the out untouched, until a
      // complete part clears the flag.
      m_created = true;
    }
    if (m_complete) ClearFlags();
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSSequencePartData::SetParent(const CStringA&) { return S_OK; }

}  // namespace Korv
