/*
 * Parses the pages of one document against state that outlives a single page: a colour-matching
 * factory, four caches and the property bag through which they are shared. Each ParsePage call
 * first settles the factory and default profile in the bag, then builds a new CXPSSaxParser that
 * picks the caches up from there, and copies its results into a page object. The latest handler is
 * kept and the page getters answer from it, so they return E_PENDING until one has been built.
 */
#include "CXPSParser.h"
#include "CachedBuiltInProfile.h"

#include "CException.h"
#include "CUnknownImplT.h"
#include "ILockStream.h"
#include "atl/CComVariant.h"
#include "com/ErrorInfo.h"

namespace Korv {

namespace {

void SetShared(IPropertyMap* bag, const WCHAR* name, IUnknown* object) {
  CComVariant value(object);
  KORV_CHECK_HR(bag->SetSharedValue(name, &value));
}

}  // namespace

CXPSParser::CXPSParser() {
  KORV_CHECK_HR(CreateColorMatchingFactory(&m_factory));
  KORV_CHECK_HR(CreateResourceCache(&m_caches.resources));
  KORV_CHECK_HR(CreateColorCache(m_factory, &m_caches.colors));
  KORV_CHECK_HR(CreateClipCache(&m_caches.clips));
  KORV_CHECK_HR(CreateSolidColorCache(&m_caches.solidColors));
  KORV_CHECK_HR(CreatePropertyBag(&m_bag));
  // The names must match those CXPSSaxParser::FetchCaches asks for; a missing one makes the
  // handler's constructor throw.
  SetShared(m_bag, u"ResourceCache", m_caches.resources);
  // Numbering starts at 1 and is stored as VT_I4 because the handler ignores any other type; a
  // successful page parse writes its final count back here.
  CComVariant fonts(1, VT_I4);
  KORV_CHECK_HR(m_bag->SetSharedValue(u"NumFontResources", &fonts));
  SetShared(m_bag, u"ColorCache", m_caches.colors);
  SetShared(m_bag, u"ClipCache", m_caches.clips);
  SetShared(m_bag, u"SolidColorCache", m_caches.solidColors);
}

CXPSParser::~CXPSParser() {
  m_caches.solidColors.Release();
  m_caches.clips.Release();
  m_caches.colors.Release();
  m_caches.resources.Release();
  m_bag.Release();
  m_factory.Release();
  m_lastHandler.Release();
}

HRESULT CXPSParser::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IXPSParser) || IsEqualIID(riid, CLSID_XPSParser)) {
    *object = static_cast<IXPSParser*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CXPSParser::AddRef() { return InterlockedIncrement(&m_refCount); }

ULONG CXPSParser::Release() {
  const ULONG count = InterlockedDecrement(&m_refCount);
  // The local count is returned because m_refCount is gone once the object has deleted itself.
  if (count == 0) delete this;
  return count;
}

void CXPSParser::UseClientFactory() {
  CComVariant value;
  const HRESULT hr = m_bag->GetProperty(u"ColorMatchingFactory", &value);
  if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) return;
  KORV_CHECK_HR(hr);
  // Only an object is a factory: any other value would be taken for one.
  if (value.vt != VT_UNKNOWN || value.punkVal == nullptr) KORV_THROW(E_INVALIDARG);
  // The raw pointers are compared first, and again after QueryInterface, since one object may hand
  // out different pointers for different interfaces. A match keeps the colour cache and its
  // contents.
  if (value.punkVal == static_cast<IUnknown*>(m_factory.p)) return;
  CComPtr<IColorMatchingFactory> client;
  if (FAILED(value.punkVal->QueryInterface(IID_IColorMatchingFactory, reinterpret_cast<void**>(&client))) ||
      !client) {
    KORV_THROW(E_NOINTERFACE);
  }
  if (client.p == m_factory.p) return;
  m_factory = client;
  // The last handler and the bag can still hold the old cache, so it is emptied rather than just
  // released.
  KORV_CHECK_HR(m_caches.colors->Clear());
  m_caches.colors.Release();
  KORV_CHECK_HR(CreateColorCache(m_factory, &m_caches.colors));
  // The next handler finds its colour cache by this name, so the entry has to change before
  // ParsePage builds one.
  KORV_CHECK_HR(m_bag->RemoveSharedValue(u"ColorCache"));
  SetShared(m_bag, u"ColorCache", m_caches.colors);
}

void CXPSParser::SetUpDefaultProfile(IResourceProvider* provider) {
  // Published once per bag: later pages find the entry and do not consult their provider for it.
  if (m_bag->HasSharedValue(u"DefaultProfile")) return;
  const CComPtr<ILockStream> profile = CachedBuiltInProfile(m_caches.resources, provider, 0);
  SetShared(m_bag, u"DefaultProfile", profile);
  CComVariant uri(BuiltInProfileKey(0));
  KORV_CHECK_HR(m_bag->SetSharedValue(u"DefaultProfileURI", &uri));
}

HRESULT CXPSParser::ParsePage(IResourceProvider* provider, BSTR baseUri, IUnknown* stream, IPageGraphics** page) {
  if (provider == nullptr || stream == nullptr || page == nullptr) return E_POINTER;
  // A failed parse leaves its description in the thread's error object.
  SetErrorInfo(0, nullptr);
  // The factory and profile are settled first because the handler takes its cache references on
  // construction. A failed parse leaves its own handler in m_lastHandler; if the handler's
  // constructor throws, none is left and the getters return E_PENDING. *page is written only on
  // success.
  KORV_TRY {
    UseClientFactory();
    SetUpDefaultProfile(provider);
    m_lastHandler.Release();
    CXPSSaxParser* const handler = new CXPSSaxParser(provider, m_bag, baseUri, m_precision);
    m_lastHandler.Attach(handler);
    KORV_CHECK_HR(handler->Parse(stream));

    CComPtr<IPageGraphics> result;
    KORV_CHECK_HR(CreatePageGraphics(m_bag, &result));
    SSize size;
    SRect content;
    SRect bleed;
    KORV_CHECK_HR(handler->GetPageSize(&size));
    KORV_CHECK_HR(handler->GetContentBox(&content));
    KORV_CHECK_HR(handler->GetBleedBox(&bleed));
    KORV_CHECK_HR(result->SetPageSize(&size));
    KORV_CHECK_HR(result->SetContentBox(&content));
    KORV_CHECK_HR(result->SetBleedBox(&bleed));
    SParseStatistics statistics;
    statistics.Clear();
    KORV_CHECK_HR(handler->GetStatistics(&statistics));
    KORV_CHECK_HR(result->SetStatistics(&statistics));
    CComPtr<IGraphicsTreeNavigator> navigator;
    KORV_CHECK_HR(handler->GetNavigator(&navigator));
    KORV_CHECK_HR(result->SetGraphicsTree(navigator));
    *page = result.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSParser::ClearCaches() {
  KORV_TRY { m_caches.ClearAll(); }
  KORV_CATCH_RETURN
}

HRESULT CXPSParser::GetNavigator(IGraphicsTreeNavigator** navigator) {
  if (navigator == nullptr) return E_POINTER;
  if (!m_lastHandler) return E_PENDING;
  return m_lastHandler->GetNavigator(navigator);
}

HRESULT CXPSParser::GetPageSize(SSize* size) {
  if (size == nullptr) return E_INVALIDARG;
  if (!m_lastHandler) return E_PENDING;
  return m_lastHandler->GetPageSize(size);
}

HRESULT CXPSParser::GetContentBox(SRect* box) {
  if (box == nullptr) return E_INVALIDARG;
  if (!m_lastHandler) return E_PENDING;
  return m_lastHandler->GetContentBox(box);
}

HRESULT CXPSParser::GetBleedBox(SRect* box) {
  if (box == nullptr) return E_INVALIDARG;
  if (!m_lastHandler) return E_PENDING;
  return m_lastHandler->GetBleedBox(box);
}

HRESULT CXPSParser::Reserved() { return m_lastHandler ? m_lastHandler->Reserved() : S_OK; }

HRESULT CXPSParser::GetStatistics(SParseStatistics* statistics) {
  if (!m_lastHandler) return E_PENDING;
  return m_lastHandler->GetStatistics(statistics);
}

HRESULT CXPSParser::SetGeometryPrecision(std::uint32_t precision) {
  if (precision > 1) return E_INVALIDARG;
  m_precision = static_cast<std::int32_t>(precision);
  return S_OK;
}

HRESULT CXPSParser::GetPropertyBag(IPropertyMap** bag) {
  if (bag == nullptr) return E_POINTER;
  if (!m_bag) return E_PENDING;
  // The caller shares this very bag, so a ColorMatchingFactory it sets there is picked up by the
  // next ParsePage.
  return m_bag.CopyTo(bag);
}

HRESULT CreateXPSParser(IXPSParser** parser, IPropertyMap** bag) {
  if (parser == nullptr || bag == nullptr) return E_POINTER;
  // The new parser starts with a count of 1, which Attach takes over and Detach hands to the
  // caller; a throw before that frees it.
  KORV_TRY {
    CComPtr<IXPSParser> made;
    made.Attach(new CXPSParser());
    KORV_CHECK_HR(made->GetPropertyBag(bag));
    *parser = made.Detach();
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
