/*
 * Gathers the Source values of DocumentReference elements in m_targets, which keeps growing over
 * successive startElement calls until Clear empties it; GetTargets passes the collected names to
 * the caller's list through HandOver.
 */
#include "CFixedDocumentSequence.h"

#include "CException.h"

namespace Korv {

CFixedDocumentSequence::CFixedDocumentSequence() = default;

CFixedDocumentSequence::~CFixedDocumentSequence() = default;

HRESULT CFixedDocumentSequence::startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qName,
                                             int qNameLength, ISAXAttributes* attributes) {
  KORV_TRY { CollectSources(qName, qNameLength, attributes, "DocumentReference", m_targets); }
  KORV_CATCH_RETURN
}

HRESULT CFixedDocumentSequence::Clear() {
  m_targets.clear();
  return S_OK;
}

HRESULT CFixedDocumentSequence::GetTargets(SPartNameList* list) { return HandOver(list, m_targets); }

}  // namespace Korv
