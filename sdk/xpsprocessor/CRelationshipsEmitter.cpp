/*
 * Numbers and writes the lines of a relationship part, with CRelationships supplying the type
 * string and the formatted line, and the base class handling the output.
 */
#include "CRelationshipsEmitter.h"

#include "CException.h"
#include "CRelationships.h"

namespace Korv {

CRelationshipsEmitter::CRelationshipsEmitter()
    : CXPSPartEmitter(kStartTag, kEndTag) {}

CRelationshipsEmitter::~CRelationshipsEmitter() = default;

HRESULT CRelationshipsEmitter::Emit(const char* target, EXPSRelationshipType type) {
  if (m_archive == nullptr || target == nullptr) return E_POINTER;
  if (type == RelationshipType_Unknown) return S_OK;
  KORV_TRY {
    const char* uri = nullptr;
    KORV_CHECK(CRelationships::RelationshipTypeString(type, &uri), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    KORV_CHECK(uri != nullptr, E_INVALIDARG);
    CStringA line;
    KORV_CHECK_HR(CRelationships::FormatRelationship(Rooted(target).GetString(), type, m_number, &line));
    WritePiece(line);
    ++m_number;
  }
  KORV_CATCH_RETURN
}

// The count restarts only after the base has closed successfully; after a failed Close, later
// lines continue the numbering and repeat no Id.
HRESULT CRelationshipsEmitter::Close() {
  const HRESULT hr = CXPSPartEmitter::Close();
  if (SUCCEEDED(hr)) m_number = 0;
  return hr;
}

}  // namespace Korv
