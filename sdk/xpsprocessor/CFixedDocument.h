// The content handler of FixedDocument markup: collects the pages its
// PageContent elements name, in markup order.
#pragma once

#include "CSaxHandler.h"

namespace Korv {

class CFixedDocument : public CSaxHandler {
 public:
  CFixedDocument();
  ~CFixedDocument() override;

  // A PageContent element's Source attributes, resolved against the folder,
  // are appended to the targets. Other elements are ignored.
  HRESULT startElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                       const WCHAR* qName, int qNameLength, ISAXAttributes* attributes) override;

  HRESULT Clear() override;
  HRESULT GetTargets(SPartNameList* list) override;

  // Replaces the names of list with the targets; its cursor and position stay
  // (the cursor is kept within the new names).
  virtual HRESULT CopyTargets(SPartNameList* list);

 private:
  SPartNameList::CNames m_targets;
};

}  // namespace Korv
