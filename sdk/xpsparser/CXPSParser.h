// The per-document entry into the FixedPage parser: owns the document's
// property bag, colour-matching factory and caches, and turns each page stream
// into a page object through a fresh page handler.
#pragma once

#include <cstdint>

#include "CXPSSaxParser.h"
#include "IColorMatchingFactory.h"
#include "IXPSParser.h"
#include "SCaches.h"
#include "atl/CComPtr.h"

namespace Korv {

class CXPSParser final : public IXPSParser {
 public:
  // Makes the factory, the four caches and the bag, and publishes the shared
  // values. Throws Korv::CException.
  CXPSParser();
  ~CXPSParser();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT ParsePage(IResourceProvider* provider, BSTR baseUri, IUnknown* stream, IPageGraphics** page) override;
  HRESULT ClearCaches() override;
  HRESULT GetNavigator(IGraphicsTreeNavigator** navigator) override;
  HRESULT GetPageSize(SSize* size) override;
  HRESULT GetContentBox(SRect* box) override;
  HRESULT GetBleedBox(SRect* box) override;
  HRESULT Reserved() override;
  HRESULT GetStatistics(SParseStatistics* statistics) override;
  HRESULT SetGeometryPrecision(std::uint32_t precision) override;
  HRESULT GetPropertyBag(IPropertyMap** bag) override;

 private:
  void UseClientFactory();
  void SetUpDefaultProfile(IResourceProvider* provider);

  ULONG volatile m_refCount = 1;
  CComPtr<IXPSSaxParser> m_lastHandler;
  CComPtr<IColorMatchingFactory> m_factory;
  CComPtr<IPropertyMap> m_bag;
  std::int32_t m_precision = 0;
  SCaches m_caches;
};

}  // namespace Korv
