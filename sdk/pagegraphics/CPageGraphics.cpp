/*
 * Keeps the state of one page, including its boxes, transform, counters and drawing tree, and runs
 * passes over that tree. A pass asks for a new provider, hands it the current tree and either
 * takes the tree it gives back or lets it work on the one held. Optimising, stroke and curve
 * conversion and flattening run until they succeed once; their flag is set last, so a failed pass
 * can be tried again. Colour matching rereads the client's settings on every call. Helpers throw,
 * and the passes turn that into an HRESULT.
 */
#include "CPageGraphics.h"

#include "CException.h"
#include "CreateObject.h"
#include "EMatrixOrder.h"
#include "GraphicTreeProviderHook.h"
#include "atl/CComVariant.h"
#include "com/Streams.h"

namespace Korv {

namespace {

// The one failure that ReadSetting takes to mean an absent setting.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// The counters whose sum tells whether anything on the page is translucent.
constexpr EParseCounter kTranslucencyCounters[] = {
    CounterCanvasOpacityMask,        CounterGlyphsOpacityMask,   CounterPathOpacityMask,
    CounterCanvasOpacity,            CounterGlyphsOpacity,       CounterPathOpacity,
    CounterImageBrushOpacity,        CounterLinearGradientBrushOpacity, CounterRadialGradientBrushOpacity,
    CounterSolidColorBrushOpacity,   CounterVisualBrushOpacity,  CounterAlphaStraight,
    CounterAlphaPremultiplied,
};

// An interface value must be VT_UNKNOWN and non-null, a URI VT_BSTR; another
// type is refused before the value is used.
void CheckInterfaceValue(const VARIANT& value) {
  // The type test must come first: in a variant of another type the same bytes are not an
  // interface pointer.
  KORV_CHECK(value.vt == VT_UNKNOWN && value.punkVal != nullptr, E_INVALIDARG);
}
// A null string passes here; MatchColors ends in E_INVALIDARG when no usable URI results.
void CheckUriValue(const VARIANT& value) { KORV_CHECK(value.vt == VT_BSTR, E_INVALIDARG); }

// Reads a client setting; false when it is absent, other failures thrown.
bool ReadSetting(IPropertyMap* bag, const WCHAR* name, CComVariant& value) {
  const HRESULT hr = bag->GetProperty(name, &value);
  // Other failures must not look like absence, or the defaults would silently replace a setting
  // that could not be read.
  if (hr == kNotFound) return false;
  KORV_CHECK_HR(hr);
  return true;
}

// The profile value as a lock stream: itself, or a memory copy of its content.
CComPtr<ILockStream> ProfileStream(IUnknown* value) {
  CComPtr<ILockStream> stream;
  if (SUCCEEDED(value->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&stream))) && stream) return stream;
  CComPtr<ISequentialStream> sequential;
  const HRESULT hr = value->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&sequential));
  KORV_CHECK(SUCCEEDED(hr) && sequential, E_NOINTERFACE);
  KORV_CHECK_HR(CreateLockStreamCopy(sequential, &stream));
  KORV_CHECK_POINTER(stream.p);
  return stream;
}

}  // namespace

HRESULT CreatePageGraphics(IPropertyMap* bag, IPageGraphics** page) {
  if (bag == nullptr) return E_POINTER;
  return CreateObject<CPageGraphics, IPageGraphics>(page, bag);
}

CPageGraphics::CPageGraphics(IPropertyMap* bag) : m_bag(bag) {
  KORV_CHECK_POINTER(bag);
  KORV_CHECK_HR(CoCreateGuid(&m_pageId));
}

// SysFreeString accepts null, so a page that never took a profile needs no test.
CPageGraphics::~CPageGraphics() { SysFreeString(m_profileUri); }

HRESULT CPageGraphics::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IGraphicsTreeNavigator)) {
    // The renderer takes the tree this way; a page without one has none to give.
    if (!m_tree) return E_NOINTERFACE;
    *object = m_tree;
    // The caller receives the tree's own pointer, not one to the page, so the reference is counted
    // on the tree.
    m_tree->AddRef();
    return S_OK;
  }
  return CUnknownImplT<IPageGraphics, IID_IPageGraphicsBase, IID_IPageGraphics>::QueryInterface(riid, object);
}

HRESULT CPageGraphics::GetPageSize(SSize* size) {
  if (size == nullptr) return E_POINTER;
  *size = m_pageSize;
  return S_OK;
}

HRESULT CPageGraphics::GetContentBox(SRect* box) {
  if (box == nullptr) return E_POINTER;
  *box = m_contentBox;
  return S_OK;
}

HRESULT CPageGraphics::GetBleedBox(SRect* box) {
  if (box == nullptr) return E_POINTER;
  *box = m_bleedBox;
  return S_OK;
}

HRESULT CPageGraphics::GetTransform(CTransformT<double>* transform) {
  if (transform == nullptr) return E_POINTER;
  *transform = m_transform;
  return S_OK;
}

HRESULT CPageGraphics::SetTransform(const CTransformT<double>* transform) {
  if (transform == nullptr) return E_POINTER;
  m_transform = *transform;
  return S_OK;
}

// Optimise, ConvertStrokes and HasTranslucency decide from this copy, so it must be set before
// they are called.
HRESULT CPageGraphics::SetStatistics(const SParseStatistics* statistics) {
  if (statistics == nullptr) return E_POINTER;
  m_statistics = *statistics;
  return S_OK;
}

HRESULT CPageGraphics::GetStatistics(SParseStatistics* statistics) {
  if (statistics == nullptr) return E_POINTER;
  *statistics = m_statistics;
  return S_OK;
}

void CPageGraphics::ReplaceTree(IGraphicsTreeNavigator* tree) {
  if (tree != m_tree) m_tree = tree;
}

// Throws when the hook fails and also when it succeeds but leaves a null provider.
CComPtr<IGraphicTreeProvider> CPageGraphics::MakeProvider() {
  CComPtr<IGraphicTreeProvider> provider;
  KORV_CHECK_HR(g_createGraphicTreeProvider(&provider));
  KORV_CHECK_POINTER(provider.p);
  return provider;
}

// Without a canvas counted the tree stays as it is, yet the pass still counts as done and later
// calls return at once, whatever aliased is. The provider is made first in either case, so a
// failure to make it fails the call.
HRESULT CPageGraphics::Optimise(BOOL aliased) {
  if (m_optimised) return S_OK;
  KORV_TRY {
    CComPtr<IGraphicTreeProvider> provider = MakeProvider();
    if (m_statistics[CounterCanvas] > 0) {
      CComPtr<IGraphicsTreeNavigator> optimised;
      KORV_CHECK_HR(provider->Optimise(m_tree, 5, aliased, &optimised));
      ReplaceTree(optimised);
    }
    m_optimised = true;
  }
  KORV_CATCH_RETURN
}

// Either stroke counter above 0 is enough to run the conversion; with both at 0 the pass is only
// marked done.
HRESULT CPageGraphics::ConvertStrokes(BOOL flag) {
  if (m_strokesConverted) return S_OK;
  KORV_TRY {
    CComPtr<IGraphicTreeProvider> provider = MakeProvider();
    if (m_statistics[CounterPathStroke] > 0 || m_statistics[CounterStrokeAttribute] > 0) {
      CComPtr<IGraphicsTreeNavigator> converted;
      KORV_CHECK_HR(provider->ConvertStrokes(m_tree, static_cast<std::uint8_t>(flag), &converted));
      ReplaceTree(converted);
    }
    m_strokesConverted = true;
  }
  KORV_CATCH_RETURN
}

// No counter is consulted, and no new tree comes back: the provider works on the held one.
HRESULT CPageGraphics::ConvertCurvesToLines() {
  if (m_curvesConverted) return S_OK;
  KORV_TRY {
    CComPtr<IGraphicTreeProvider> provider = MakeProvider();
    KORV_CHECK_HR(provider->ConvertCurvesToLines(m_tree));
    m_curvesConverted = true;
  }
  KORV_CATCH_RETURN
}

HRESULT CPageGraphics::FlattenTransparency(BOOL flag) {
  if (m_transparencyFlattened) return S_OK;
  KORV_TRY {
    CComPtr<IGraphicTreeProvider> provider = MakeProvider();
    CComPtr<IGraphicsTreeNavigator> flattened;
    KORV_CHECK_HR(provider->FlattenTransparency(m_tree, static_cast<std::uint8_t>(flag), m_bag, &flattened));
    ReplaceTree(flattened);
    m_transparencyFlattened = true;
  }
  KORV_CATCH_RETURN
}

HRESULT CPageGraphics::MatchWithSelector(IUnknown* value) {
  CComPtr<IObjectColorMatchSelector> selector;
  KORV_CHECK_HR(value->QueryInterface(IID_IObjectColorMatchSelector, reinterpret_cast<void**>(&selector)));
  KORV_CHECK_POINTER(selector.p);
  // Selectors are compared by pointer. The member is set only after a successful match, so a
  // failed one is repeated on the next call.
  if (selector == m_selector) return S_OK;
  CComVariant shared;
  KORV_CHECK_HR(m_bag->GetSharedValue(u"ResourceCache", &shared));
  CheckInterfaceValue(shared);
  CComPtr<IResourceCache> cache;
  KORV_CHECK_HR(shared.punkVal->QueryInterface(IID_IResourceCache, reinterpret_cast<void**>(&cache)));
  CComPtr<IGraphicTreeProvider> provider = MakeProvider();
  KORV_CHECK_HR(provider->MatchColorsWithCache(m_tree, cache, selector));
  m_selector = selector;
  return S_OK;
}

// Brings the stored profile, its URI and the intent up to date with the bag, and clears
// m_colorsMatched when one of them changes. The client's profile counts only together with its
// URI; if either is absent, both defaults are used.
HRESULT CPageGraphics::RefreshColorSettings() {
  CComVariant profile;
  CComVariant uri;
  // Each value's type is checked as soon as it is read.
  bool found = ReadSetting(m_bag, u"DestinationICCProfile", profile);
  if (found) {
    CheckInterfaceValue(profile);
    found = ReadSetting(m_bag, u"DestinationICCProfileURI", uri);
    if (found) CheckUriValue(uri);
  }
  if (!found) {
    // A client profile found without its URI is still held here and must be released before the
    // variant is written again.
    profile.Clear();
    uri.Clear();
    KORV_CHECK_HR(m_bag->GetSharedValue(u"DefaultProfile", &profile));
    KORV_CHECK_HR(m_bag->GetSharedValue(u"DefaultProfileURI", &uri));
  }
  CheckInterfaceValue(profile);
  CheckUriValue(uri);
  // The URI alone decides whether the profile changed: another stream under the same URI is not
  // taken up. VarBstrCmp treats null and empty as equal, so an empty URI with nothing stored skips
  // this block.
  if (VarBstrCmp(uri.bstrVal, m_profileUri, LOCALE_USER_DEFAULT, 0) != VARCMP_EQ) {
    // Both are checked and obtained first, then replaced together, so a bad
    // value leaves the stored pair as it was.
    KORV_CHECK(uri.bstrVal != nullptr && SysStringLen(uri.bstrVal) != 0, E_INVALIDARG);
    CComPtr<ILockStream> stream = ProfileStream(profile.punkVal);
    // The variant frees its own string on return, so the page needs a copy.
    BSTR copy = SysAllocStringLen(uri.bstrVal, SysStringLen(uri.bstrVal));
    KORV_CHECK(copy != nullptr, E_OUTOFMEMORY);
    SysFreeString(m_profileUri);
    m_profileUri = copy;
    m_profile = stream;
    m_colorsMatched = false;
  }
  CComVariant intent;
  // An absent intent keeps the one already stored.
  if (ReadSetting(m_bag, u"ColorMatchingIntent", intent)) {
    // 64 bits hold both variant types without wrapping: a VT_UI4 of 4294967295 stays above 3 and a
    // VT_I4 of -1 stays below 0, so both are refused.
    std::int64_t value = 0;
    if (intent.vt == VT_I4) {
      value = intent.lVal;
    } else if (intent.vt == VT_UI4) {
      value = intent.ulVal;
    } else {
      KORV_THROW(E_INVALIDARG);
    }
    KORV_CHECK(value >= 0 && value <= 3, E_INVALIDARG);
    const auto read = static_cast<EColorMatchingIntent>(value);
    if (read != m_intent) {
      m_intent = read;
      m_colorsMatched = false;
    }
  }
  return S_OK;
}

// A selector in the bag takes precedence, and the profile and intent are then not read. Otherwise
// the settings are refreshed before m_colorsMatched is tested, because the refresh is what clears
// that flag after a change.
HRESULT CPageGraphics::MatchColors() {
  KORV_TRY {
    CComVariant selector;
    if (ReadSetting(m_bag, u"ObjectColorMatchSelector", selector)) {
      CheckInterfaceValue(selector);
      return MatchWithSelector(selector.punkVal);
    }
    KORV_CHECK_HR(RefreshColorSettings());
    if (static_cast<std::uint32_t>(m_intent) > 3) return E_INVALIDARG;
    if (m_profileUri == nullptr || SysStringLen(m_profileUri) == 0) return E_INVALIDARG;
    if (!m_profile) return E_POINTER;
    if (m_colorsMatched) return S_OK;
    CComPtr<IGraphicTreeProvider> provider = MakeProvider();
    KORV_CHECK_HR(provider->MatchColors(m_tree, m_intent, m_profileUri, m_profile));
    m_colorsMatched = true;
  }
  KORV_CATCH_RETURN
}

HRESULT CPageGraphics::SetPageSize(const SSize* size) {
  if (size == nullptr) return E_POINTER;
  m_pageSize = *size;
  return S_OK;
}

HRESULT CPageGraphics::SetContentBox(const SRect* box) {
  if (box == nullptr) return E_POINTER;
  m_contentBox = *box;
  return S_OK;
}

HRESULT CPageGraphics::SetBleedBox(const SRect* box) {
  if (box == nullptr) return E_POINTER;
  m_bleedBox = *box;
  return S_OK;
}

HRESULT CPageGraphics::SetGraphicsTree(IGraphicsTreeNavigator* tree) {
  if (tree == nullptr) return E_POINTER;
  ReplaceTree(tree);
  return S_OK;
}

HRESULT CPageGraphics::GetGraphicsTree(IGraphicsTreeNavigator** tree) {
  if (tree == nullptr) return E_POINTER;
  // QueryInterface answers E_NOINTERFACE in this same state.
  if (!m_tree) return E_PENDING;
  *tree = m_tree;
  (*tree)->AddRef();
  return S_OK;
}

HRESULT CPageGraphics::GetPropertyBag(IPropertyMap** bag) {
  if (bag == nullptr) return E_POINTER;
  if (!m_bag) return E_PENDING;
  *bag = m_bag;
  (*bag)->AddRef();
  return S_OK;
}

// Replaces the page transform, so an earlier one is lost, even with Rotate0. The size is read now;
// a later SetPageSize does not adjust the result.
HRESULT CPageGraphics::SetPresetRotation(EPresetRotation rotation) {
  KORV_TRY {
    SSize size;
    KORV_CHECK_HR(GetPageSize(&size));
    CTransformT<double> transform;
    switch (rotation) {
      case EPresetRotation::Rotate0:
        break;
      // The prepended rotation acts first, then the shift brings the page back to the origin: (x,
      // y) becomes (-y, x), then (Height - y, x). On a 200 x 100 page the corner (200, 100) lands
      // on (0, 200).
      case EPresetRotation::Rotate90:
        transform.Translate(size.Height, 0, MatrixOrderAppend);
        transform.Rotate(90, MatrixOrderPrepend);
        break;
      // (x, y) becomes (Width - x, Height - y), so (200, 100) lands on (0, 0).
      case EPresetRotation::Rotate180:
        transform.Translate(size.Width, size.Height, MatrixOrderAppend);
        transform.Rotate(180, MatrixOrderPrepend);
        break;
      // (x, y) becomes (y, Width - x), so (200, 100) lands on (100, 0).
      case EPresetRotation::Rotate270:
        transform.Translate(0, size.Width, MatrixOrderAppend);
        transform.Rotate(270, MatrixOrderPrepend);
        break;
      // Thrown before SetTransform, so the old transform stays.
      default:
        KORV_THROW_DESC(E_INVALIDARG, u"Unrecognised preset rotation value.");
    }
    KORV_CHECK_HR(SetTransform(&transform));
  }
  KORV_CATCH_RETURN
}

// Answers from the counters, not the tree, so flattening does not change the result. Thirteen
// 32-bit counters cannot overflow the 64-bit sum.
BOOL CPageGraphics::HasTranslucency() {
  std::int64_t sum = 0;
  for (EParseCounter counter : kTranslucencyCounters) sum += m_statistics[counter];
  return sum > 0 ? TRUE : FALSE;
}

// The constructor makes the id, and nothing here changes it afterwards.
HRESULT CPageGraphics::GetPageId(GUID* id) {
  if (id == nullptr) return E_POINTER;
  *id = m_pageId;
  return S_OK;
}

}  // namespace Korv
