// The resource provider over an opened package: parts are opened through the
// XPS processor, the built-in profiles come from the compiled-in bytes.
#pragma once

#include "CUnknownImplT.h"
#include "IResourceProvider.h"
#include "IXPSProcessor.h"
#include "atl/CComPtr.h"

namespace Korv {

class CPackageResourceProvider final : public CUnknownImplT<IResourceProvider, IID_IResourceProvider> {
 public:
  explicit CPackageResourceProvider(IXPSProcessor* processor) : m_processor(processor) {}

  // Null uri, kind or stream: E_POINTER; otherwise the kind is preset to
  // "other" and the call goes to the processor as it stands.
  HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                   BSTR* folder) override;
  HRESULT GetBuiltInProfile(int index, IStream** stream) override;

 private:
  CComPtr<IXPSProcessor> m_processor;
};

}  // namespace Korv
