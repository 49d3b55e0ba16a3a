// An image part with the content type it was given.
#pragma once

#include "CXPSPartBase.h"

namespace Korv {

class CXPSPartImage : public CXPSPartBase<IPartImage> {
 public:
  // A copy of the name, the read file when one is given, an empty content
  // type; a write stream is made (E_OUTOFMEMORY) and handed out only when
  // writeStream is given.
  CXPSPartImage(const char* partName, IXPSReadFile* readFile, IPrintWriteStream** writeStream);
  ~CXPSPartImage() override;

  // IUnknown and IPartBase from the base, then IPartImage.
  HRESULT QueryInterface(REFIID riid, void** object) override;

  // A new BSTR copy of the content type; an empty BSTR, never null, when none
  // was set.
  HRESULT GetImageProperties(BSTR* contentType) override;
  // Stored as given, with no lookup; none stores an empty string.
  HRESULT SetImageContent(const WCHAR* contentType) override;

 private:
  CStringW m_contentType;
};

}  // namespace Korv
