// A resource provider that passes each request on to another and copies
// every part it hands out into an in-memory provider, under the name that
// provider resolves the same request to: what a page opens from its package
// can then be served again without the package.
#pragma once

#include <cstdint>
#include <vector>

#include "CFakeResourceProvider.h"
#include "CUnknownImplT.h"
#include "IResourceProvider.h"
#include "atl/CComPtr.h"

namespace Korv {

class CRecordingResourceProvider final : public CUnknownImplT<IResourceProvider, IID_IResourceProvider> {
 public:
  CRecordingResourceProvider(IResourceProvider* source, CFakeResourceProvider* copy) : m_source(source), m_copy(copy) {}

  HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                   BSTR* folder) override;
  HRESULT GetBuiltInProfile(int index, IStream** stream) override {
    return m_source->GetBuiltInProfile(index, stream);
  }

  // The rest of stream's bytes appended to bytes.
  static HRESULT ReadAll(IStream* stream, std::vector<std::uint8_t>& bytes);

 private:
  CComPtr<IResourceProvider> m_source;
  CComPtr<CFakeResourceProvider> m_copy;
};

}  // namespace Korv
