// The package as a whole, the first part a provider hands out: it carries only
// the package thumbnail, which the relationships of "/" name.
#pragma once

#include "CUnknownImplT.h"
#include "IXPSPartRelationships.h"

namespace Korv {

class CXPSDocument : public CUnknownImplT<IXpsDocument, IID_IXpsDocument> {
 public:
  // Holds relationships; none throws E_INVALIDARG.
  explicit CXPSDocument(IXPSPartRelationships* relationships);
  ~CXPSDocument() override;

  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) with a null out when the package has
  // no thumbnail.
  HRESULT GetThumbnail(IPartThumbnail** thumbnail) override;
  // None clears the thumbnail.
  HRESULT SetThumbnail(IPartThumbnail* thumbnail) override;

 private:
  IXPSPartRelationships* m_relationships = nullptr;
};

}  // namespace Korv
