// A fixed page part: its markup as read from the package (a read file), the
// write stream a writer fills, and its print ticket and resource parts, which
// its relationships object works out.
#pragma once

#include "CXPSPartBase.h"
#include "IXPSPartRelationships.h"

namespace Korv {

class CXPSFixedPage : public CXPSPartBase<IFixedPage> {
 public:
  // Holds relationships (none throws E_INVALIDARG), the name and the read file
  // when one is given, and makes its own write stream, handed out through
  // writeStream with a further reference when that is given.
  CXPSFixedPage(IXPSPartRelationships* relationships, const char* partName, IXPSReadFile* readFile,
                IPrintWriteStream** writeStream);
  ~CXPSFixedPage() override;

  // IUnknown and IPartBase from the base, then IFixedPage.
  HRESULT QueryInterface(REFIID riid, void** object) override;

  // E_PENDING without a read file, before the out pointer is looked at.
  HRESULT GetStream(IPrintReadStream** stream) override;

  HRESULT GetPrintTicket(IPartPrintTicket** printTicket) override;
  // The resource uri, normalised and cut before its first "#".
  HRESULT GetPagePart(const WCHAR* uri, IUnknown** part) override;
  // The same stream on every call.
  HRESULT GetWriteStream(IPrintWriteStream** writeStream) override;
  HRESULT SetPrintTicket(IPartPrintTicket* printTicket) override;
  HRESULT SetPagePart(IUnknown* part) override;
  HRESULT DeleteResource(const WCHAR* uri) override;
  HRESULT GetXpsPartIterator(IXpsPartIterator** iterator) override;

 private:
  IXPSPartRelationships* m_relationships = nullptr;
};

}  // namespace Korv
