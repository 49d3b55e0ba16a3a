// The content handler of FixedDocumentSequence markup: collects the documents
// its DocumentReference elements name, in markup order.
#pragma once

#include "CSaxHandler.h"

namespace Korv {

class CFixedDocumentSequence : public CSaxHandler {
 public:
  CFixedDocumentSequence();
  ~CFixedDocumentSequence() override;

  // A DocumentReference element's Source attributes, resolved against the
  // folder, are appended to the targets. Other elements are ignored.
  HRESULT startElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                       const WCHAR* qName, int qNameLength, ISAXAttributes* attributes) override;

  HRESULT Clear() override;
  HRESULT GetTargets(SPartNameList* list) override;

 private:
  SPartNameList::CNames m_targets;
};

}  // namespace Korv
