/*
 * Collects targets from PageContent elements into m_targets during parsing, then gives them out
 * through HandOver or as a copy that leaves m_targets unchanged.
 */
#include "CFixedDocument.h"

#include "CException.h"

namespace Korv {

CFixedDocument::CFixedDocument() = default;

CFixedDocument::~CFixedDocument() = default;

HRESULT CFixedDocument::startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qName, int qNameLength,
                                     ISAXAttributes* attributes) {
  KORV_TRY { CollectSources(qName, qNameLength, attributes, "PageContent", m_targets); }
  KORV_CATCH_RETURN
}

HRESULT CFixedDocument::Clear() {
  m_targets.clear();
  return S_OK;
}

HRESULT CFixedDocument::GetTargets(SPartNameList* list) { return HandOver(list, m_targets); }

HRESULT CFixedDocument::CopyTargets(SPartNameList* list) {
  if (list == nullptr) return E_POINTER;
  KORV_TRY {
    list->names = m_targets;
    if (list->cursor > list->names.size()) {
      list->cursor = list->names.size();
      list->position = static_cast<LONG>(list->cursor);
    }
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
