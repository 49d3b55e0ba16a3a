// The provider's level of the fixed document sequence: its markup names the documents.
#pragma once

#include "CFixedDocumentSequence.h"
#include "CXPSPartData.h"

namespace Korv {

class CXPSSequencePartData : public CXPSPartData {
 public:
  CXPSSequencePartData();
  // The parser goes back to the pool before the embedded handler goes.
  ~CXPSSequencePartData() override;

  // Stores pool and archive and holds the embedded handler.
  HRESULT Init(CSAXParserPool* pool, CXPSReadArchive* archive) override;
  // Makes the part object at the part's first entry or piece; once the part
  // is complete both flags are cleared for the next part.
  HRESULT CreatePart(IXPSPartRelationships* relationships, IUnknown** part) override;
  // Nothing: the level's names are absolute.
  HRESULT SetParent(const CStringA& parentName) override;

 private:
  CFixedDocumentSequence m_embeddedHandler;
};

}  // namespace Korv
