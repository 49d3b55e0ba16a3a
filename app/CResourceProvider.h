// What the page parser opens through: other parts of the document's package,
// by name through its XPS processor, and the program's three built-in colour
// profiles, each as a new stream at its start. The document worker makes one
// for each page it parses.
#pragma once

#include "CUnknownImplT.h"
#include "IResourceProvider.h"
#include "IXPSProcessor.h"
#include "atl/CComPtr.h"

namespace Korv {

class CResourceProvider final : public CUnknownImplT<IResourceProvider, IID_IResourceProvider> {
 public:
  // Holds a reference to processor.
  explicit CResourceProvider(IXPSProcessor* processor);

  // Null uri, kind or stream: E_POINTER, with nothing forwarded. Otherwise the
  // kind is preset to "other" and the call goes to the processor with a copy
  // of uri and the other arguments as given (folder may be null); its result
  // comes back unchanged. Without a processor: E_PENDING.
  HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                   BSTR* folder) override;
  // 0 sRGB, 1 scRGB, 2 SWOP CMYK (resources 104, 103 and 105); another index
  // E_INVALIDARG, a null stream E_POINTER.
  HRESULT GetBuiltInProfile(int index, IStream** stream) override;

  // The resource number of built-in profile index, or 0 for another index.
  static WORD BuiltInProfileId(int index);

 private:
  CComPtr<IXPSProcessor> m_processor;
};

}  // namespace Korv
