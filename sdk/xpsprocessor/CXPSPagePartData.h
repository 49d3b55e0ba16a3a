// The provider's level of the fixed pages: pages are not parsed here (the page
// parser reads them later); the level makes the page object once the page has
// fully arrived, over a read file with its whole content.
#pragma once

#include "CXPSPartData.h"

namespace Korv {

class CXPSPagePartData : public CXPSPartData {
 public:
  CXPSPagePartData();
  ~CXPSPagePartData() override;

  // Stores the archive only; the level has no pool.
  HRESULT Init(CSAXParserPool* pool, CXPSReadArchive* archive) override;
  // Nothing before the page is complete; then the page object, read by name.
  HRESULT CreatePart(IXPSPartRelationships* relationships, IUnknown** part) override;
  // A relative page name is put after the folder of the document.
  HRESULT SetParent(const CStringA& parentName) override;
};

}  // namespace Korv
