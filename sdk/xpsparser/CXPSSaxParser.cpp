/*
 * Builds a page's graphics tree from the SAX events of its markup. Parse runs an MSXML reader that
 * calls startElement and endElement; each qualified name is resolved to an element id, filtered by
 * the markup-compatibility state, and dispatched. A property element such as a fill or clip pushes
 * an empty context, its children build an object there, and its end takes that object, pops the
 * context and sets it on the owner. Nested handlers for resource dictionaries share the outer
 * handler's caches and factory. Exceptions inside a callback become HRESULTs, which end the parse.
 */
#include "CXPSSaxParser.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "CException.h"
#include "CUnknownImplT.h"
#include "EFillRule.h"
#include "IClipCache.h"
#include "IColorCache.h"
#include "IDataBrushSolid.h"
#include "IFillAccess.h"
#include "IGraphicCanvas.h"
#include "IGraphicGlyphs.h"
#include "IGraphicPath.h"
#include "IResourceCache.h"
#include "ISolidColorCache.h"
#include "LookupElement.h"
#include "MarkupNameTable.h"
#include "ParseFailure.h"
#include "PartNames.h"
#include "atl/CComVariant.h"
#include "com/ComClasses.h"
#include "com/ErrorInfo.h"

namespace Korv {

namespace {

// The statistics counter of each element id (the unknown element is counted
// by the lookup itself).
constexpr EParseCounter kElementCounters[ElementUnknown] = {
    CounterArcSegment,
    CounterCanvas,
    CounterCanvasClip,
    CounterCanvasOpacityMask,
    CounterCanvasRenderTransform,
    CounterCanvasResources,
    CounterFixedPageResources,
    CounterGlyphs,
    CounterGlyphsClip,
    CounterGlyphsFill,
    CounterGlyphsOpacityMask,
    CounterGlyphsRenderTransform,
    CounterGradientStop,
    CounterImageBrush,
    CounterImageBrushTransform,
    CounterLinearGradientBrush,
    CounterLinearGradientBrushGradientStops,
    CounterLinearGradientBrushTransform,
    CounterMatrixTransform,
    CounterPath,
    CounterPathClip,
    CounterPathData,
    CounterPathFill,
    CounterPathOpacityMask,
    CounterPathRenderTransform,
    CounterPathStroke,
    CounterPathFigure,
    CounterPathGeometry,
    CounterPathGeometryTransform,
    CounterPolyBezierSegment,
    CounterPolyLineSegment,
    CounterPolyQuadraticBezierSegment,
    CounterRadialGradientBrush,
    CounterRadialGradientBrushGradientStops,
    CounterRadialGradientBrushTransform,
    CounterResourceDictionary,
    CounterFixedPage,
    CounterSolidColorBrush,
    CounterVisualBrush,
    CounterVisualBrushTransform,
    CounterVisualBrushVisual,
    CounterAlternateContent,
    CounterChoice,
    CounterFallback,
};

// Serves two ends: the bag's answer for an absent value, and the failure thrown when an element
// closes without the object its content should have built.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

void CheckNames(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength, const WCHAR* qName,
                int qNameLength) {
  // An empty namespace URI is refused too, so an element in no namespace fails the parse.
  if (uri == nullptr || localName == nullptr || qName == nullptr || uriLength <= 0 || localNameLength <= 0 ||
      qNameLength <= 0) {
    KORV_THROW(E_INVALIDARG);
  }
}

}  // namespace

// --- Construction ----------------------------------------------------------------------

CXPSSaxParser::CXPSSaxParser(IResourceProvider* provider, IPropertyMap* bag, BSTR baseUri, std::int32_t precision)
    : m_baseUri(baseUri), m_bag(bag), m_precision(precision) {
  Construct();
  KORV_CHECK_HR(CreateGraphicsTreeFactory(&m_factory));
  KORV_CHECK_HR(CreateBitmapConverter(&m_converter));
  // Both pointers are checked here because FetchCaches and ReadFontResourceCount go on to use the
  // bag without a test of their own.
  KORV_CHECK_POINTER(provider);
  KORV_CHECK_POINTER(bag);
  if (precision != PointPrecisionFloat && precision != PointPrecisionDouble) KORV_THROW(E_INVALIDARG);
  m_provider = provider;
  FetchCaches();
  ReadFontResourceCount();
  // Nested handlers copy this pointer, not the number, so a page and the dictionaries beneath it
  // work on one count.
  m_dictionaryParses = std::make_shared<std::int32_t>(0);
}

CXPSSaxParser::CXPSSaxParser(CXPSSaxParser& outer, BSTR baseUri, const CComBSTR& partName)
    : m_baseUri(baseUri), m_bag(outer.m_bag), m_precision(outer.m_precision) {
  Construct();
  KORV_CHECK_POINTER(outer.m_factory.p);
  KORV_CHECK_POINTER(outer.m_provider.p);
  m_factory = outer.m_factory;
  m_provider = outer.m_provider;
  m_caches = outer.m_caches;
  m_converter = outer.m_converter;
  // The dictionary continues the outer handler's count of fonts, so a font
  // loaded here never repeats the number of one loaded by the page.
  m_fontResourceCount = outer.m_fontResourceCount;
  // The chain grows by one part per nesting level: when dictionary A pulls in dictionary B, the
  // chain of B's handler ends in A, B, while that of A's handler still ends in A.
  m_sourceChain = outer.m_sourceChain;
  m_sourceChain.push_back(partName);
  m_dictionaryParses = outer.m_dictionaryParses;
  m_nested = true;
  // A set m_outer makes Parse leave the thread's error object and the bag's font count to the
  // page's handler.
  m_outer = &outer;
}

void CXPSSaxParser::Construct() { m_statistics.Clear(); }

CXPSSaxParser::~CXPSSaxParser() = default;

void CXPSSaxParser::GetSharedCache(const WCHAR* name, REFIID iid, void** out) {
  CComVariant value;
  KORV_CHECK_HR(m_bag->GetSharedValue(name, &value));
  // The type is tested before punkVal is used, because the variant's members share storage and
  // another type would be read as a pointer.
  if (value.vt != VT_UNKNOWN || value.punkVal == nullptr) KORV_THROW(E_NOINTERFACE);
  KORV_CHECK_HR(value.punkVal->QueryInterface(iid, out));
}

// The handler holds its own references, so a cache replaced in the bag afterwards reaches only
// handlers built later.
void CXPSSaxParser::FetchCaches() {
  GetSharedCache(u"ResourceCache", IID_IResourceCache, reinterpret_cast<void**>(&m_caches.resources));
  GetSharedCache(u"ColorCache", IID_IColorCache, reinterpret_cast<void**>(&m_caches.colors));
  GetSharedCache(u"ClipCache", IID_IClipCache, reinterpret_cast<void**>(&m_caches.clips));
  GetSharedCache(u"SolidColorCache", IID_ISolidColorCache, reinterpret_cast<void**>(&m_caches.solidColors));
}

void CXPSSaxParser::ReadFontResourceCount() {
  CComVariant value;
  const HRESULT hr = m_bag->GetSharedValue(u"NumFontResources", &value);
  // Without an entry, or with one that is not VT_I4, m_fontResourceCount keeps the value it
  // already has.
  if (hr == kNotFound) return;
  KORV_CHECK_HR(hr);
  if (value.vt == VT_I4) m_fontResourceCount = value.lVal;
}

HRESULT CXPSSaxParser::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(QueryContentHandler(static_cast<CSaxHandler*>(this), riid, object),
                                 static_cast<IXPSSaxParser*>(this), riid, object, {&IID_IXPSSaxParser});
}

// --- Parse ---------------------------------------------------------------------------------

HRESULT CXPSSaxParser::Parse(IUnknown* stream) {
  if (stream == nullptr) return E_POINTER;
  // A page parse starts without a description; a dictionary parsed beneath
  // one of its elements keeps what the page parse has.
  if (m_outer == nullptr) SetErrorInfo(0, nullptr);
  // The reader is created for this call alone, and reader->parse returns only after the callbacks
  // on this object have run, so the tree and page boxes are complete when Parse succeeds.
  KORV_TRY {
    CComPtr<ISAXXMLReader> reader;
    KORV_CHECK_HR(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                                   reinterpret_cast<void**>(&reader)));
    KORV_CHECK_HR(reader->putContentHandler(static_cast<CSaxHandler*>(this)));
    CComPtr<IUnknown> input(stream);
    CComPtr<IStream> seekable;
    if (SUCCEEDED(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&seekable))) && seekable) {
      // Rewinding lets a stream that has already been read be parsed from its first byte; input
      // that does not offer IStream goes to the reader as it is.
      KORV_CHECK_HR(seekable->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr));
      input = seekable.p;
    }
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = input;
    // The page's decoded images are held by its brushes from here on; past
    // the parse the built-in profiles are looked up afresh.
    struct SForgetParse {
      CXPSSaxParser& parser;
      // Runs on success and on a throw alike, so a failed parse does not leave m_parsing set or
      // images held.
      ~SForgetParse() {
        parser.m_decodedImages.clear();
        parser.m_parsing = false;
        for (CComPtr<ILockStream>& stream : parser.m_builtInStreams) stream.Release();
        for (CComBSTR& key : parser.m_builtInKeys) key.Empty();
      }
    } forget{*this};
    m_parsing = true;
    KORV_CHECK_HR(reader->parse(source));
    if (m_outer == nullptr) {
      // Reached only when the whole page parsed, so a failed page leaves the bag's count as it
      // was. A dictionary's handler does not write it.
      CComVariant count(static_cast<int>(m_fontResourceCount), VT_I4);
      KORV_CHECK_HR(m_bag->SetSharedValue(u"NumFontResources", &count));
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSSaxParser::GetNavigator(IGraphicsTreeNavigator** navigator) {
  if (navigator == nullptr) return E_POINTER;
  if (!m_context.navigator) return E_PENDING;
  return m_context.navigator.CopyTo(navigator);
}

// Returns the member as it stands; unlike GetNavigator, it does not report E_PENDING when no page
// has been read.
HRESULT CXPSSaxParser::GetPageSize(SSize* size) {
  if (size == nullptr) return E_POINTER;
  *size = m_pageSize;
  return S_OK;
}

HRESULT CXPSSaxParser::GetContentBox(SRect* box) {
  if (box == nullptr) return E_POINTER;
  *box = m_contentBox;
  return S_OK;
}

HRESULT CXPSSaxParser::GetBleedBox(SRect* box) {
  if (box == nullptr) return E_POINTER;
  *box = m_bleedBox;
  return S_OK;
}

HRESULT CXPSSaxParser::GetStatistics(SParseStatistics* statistics) {
  // A null pointer is accepted and simply gets no copy.
  if (statistics != nullptr) *statistics = m_statistics;
  return S_OK;
}

// --- Callbacks -----------------------------------------------------------------------------

// A failure ends the parse; its description, at this element, goes to the
// thread's error object for the caller of the parse.
HRESULT CXPSSaxParser::startElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                                    const WCHAR* qName, int qNameLength, ISAXAttributes* attributes) {
  ForgetFailedAttribute();
  try {
    CheckNames(uri, uriLength, localName, localNameLength, qName, qNameLength);
    KORV_CHECK_POINTER(attributes);
    StartElement(CSubString(qName, qNameLength), attributes);
    // Raised only after the element has been handled, so StartElement sees the element's own depth
    // and EndElement recovers it by subtracting one: an element started at 3 leaves 4, and its end
    // computes 4 - 1 = 3.
    ++m_elementDepth;
  } catch (...) {
    // No exception may cross into the reader, which is a COM component. The name is tested again
    // because CheckNames may be what threw.
    return DescribeParseFailure(qName != nullptr && qNameLength > 0 ? CSubString(qName, qNameLength) : CSubString());
  }
  return S_OK;
}

HRESULT CXPSSaxParser::endElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                                  const WCHAR* qName, int qNameLength) {
  ForgetFailedAttribute();
  try {
    CheckNames(uri, uriLength, localName, localNameLength, qName, qNameLength);
    EndElement(CSubString(qName, qNameLength));
  } catch (...) {
    return DescribeParseFailure(qName != nullptr && qNameLength > 0 ? CSubString(qName, qNameLength) : CSubString());
  }
  return S_OK;
}

void CXPSSaxParser::StartElement(CSubString qName, ISAXAttributes* attributes) {
  const std::int32_t depth = m_elementDepth;
  // Tested before anything is recorded for the element. The limit itself is accepted: only a depth
  // above kMaxElementDepth fails.
  if (depth > kMaxElementDepth) KORV_THROW(E_INVALIDARG);
  // Must come before the lookup, since an element may declare on itself the very prefix its name
  // uses.
  RecordNamespaceDeclarations(attributes);
  EMarkupElement id = ElementUnknown;
  if (IsLookedUp(qName)) {
    // A run of like elements: the element, and the count the lookup raises.
    id = m_lookedUpElement;
    // The skipped lookup would have raised this counter again, so it is raised here to keep the
    // statistics the same with and without reuse.
    if (m_lookedUpCounted) ++m_statistics[CounterUnknownElement];
  } else {
    // Comparing the counter before and after is how the code learns whether the lookup counted the
    // element as unknown.
    const std::int32_t unknown = m_statistics[CounterUnknownElement];
    id = LookupElement(qName, m_xpsPrefixes.Current(), m_mcPrefixes.Current(), m_statistics);
    // A longer name is not kept: it is looked up again.
    m_lookedUpLength = qName.length <= kLookedUpNameMax ? qName.length : -1;
    // With the length at -1 nothing is copied, and as checked names have a positive length,
    // IsLookedUp cannot match until a shorter name is looked up.
    for (std::int32_t i = 0; i < m_lookedUpLength; ++i) m_lookedUpName[i] = qName.text[i];
    m_lookedUpElement = id;
    m_lookedUpCounted = m_statistics[CounterUnknownElement] != unknown;
    m_lookedUpGeneration = m_prefixGeneration;
  }
  DispatchStart(id, attributes, depth);
}

bool CXPSSaxParser::IsLookedUp(CSubString qName) const {
  // The lookup depends on the name and the prefixes in force alone.
  if (m_lookedUpGeneration != m_prefixGeneration || qName.length != m_lookedUpLength) return false;
  // Both hold the length's units: a name of four units or more is compared
  // eight bytes at a time, the last eight bytes (which may overlap the
  // ones before) last; a shorter one unit by unit.
  const auto* held = reinterpret_cast<const unsigned char*>(m_lookedUpName);
  const auto* given = reinterpret_cast<const unsigned char*>(qName.text);
  const std::size_t bytes = static_cast<std::size_t>(m_lookedUpLength) * sizeof(WCHAR);
  if (bytes >= sizeof(std::uint64_t)) {
    const auto word = [](const unsigned char* at) {
      std::uint64_t w;
      // Copied through memcpy because neither buffer is sure to be aligned for an eight-byte read.
      std::memcpy(&w, at, sizeof w);
      return w;
    };
    // The bound is strict so that the last eight bytes are left to the final comparison. A name of
    // 6 units is 12 bytes: the loop compares bytes 0 to 7, then the return compares 4 to 11. With
    // 4 units the loop does not run.
    for (std::size_t at = 0; at + sizeof(std::uint64_t) < bytes; at += sizeof(std::uint64_t)) {
      if (word(held + at) != word(given + at)) return false;
    }
    return word(held + bytes - sizeof(std::uint64_t)) == word(given + bytes - sizeof(std::uint64_t));
  }
  // Only names of at most three units get here; an eight-byte read would run past their end.
  std::int32_t i = 0;
  while (i < m_lookedUpLength && qName.text[i] == m_lookedUpName[i]) ++i;
  return i == m_lookedUpLength;
}

EMarkupElement CXPSSaxParser::EndElementId(CSubString qName) const {
  // Hits for an element without children. After a Canvas holding a Path, the remembered name is
  // Path's, so the Canvas end is looked up afresh; the result is not remembered, as this method is
  // const.
  if (IsLookedUp(qName)) return m_lookedUpElement;
  // The element was counted at its start.
  SParseStatistics uncounted;
  return LookupElement(qName, m_xpsPrefixes.Current(), m_mcPrefixes.Current(), uncounted);
}

void CXPSSaxParser::EndElement(CSubString qName) {
  // The element's own depth, the same number its start passed to DispatchStart and perhaps to
  // BeginSkipping.
  const std::int32_t depth = m_elementDepth - 1;
  const EMarkupElement id = EndElementId(qName);
  // While skipping, ends are ignored except two kinds: that of an AlternateContent, whose start
  // saved a state, and that of the element which began the skip. If the skip began at depth 5, a
  // child ending at depth 6 changes nothing, and the end at depth 5 returns to SkipUnknown.
  if (m_mcState == EMarkupCompatibilityState::Skipping) {
    if (id == ElementAlternateContent) {
      EndAlternateContent();
    } else if (depth == m_skipDepth) {
      m_mcState = EMarkupCompatibilityState::SkipUnknown;
      m_skipDepth = 0;
    }
  } else if (id == ElementChoice || id == ElementFallback) {
    // The branch that was being read is over. What follows up to the end of the AlternateContent
    // is outside a branch, so unknown elements there are skipped with their content.
    m_mcState = EMarkupCompatibilityState::SkipUnknown;
    m_skipDepth = 0;
  } else if (id == ElementAlternateContent) {
    EndAlternateContent();
  } else if (id != ElementUnknown) {
    DispatchEnd(id);
  }
  // These two come last because EndElementId and the end handlers still need the prefixes the
  // element declared.
  --m_elementDepth;
  DropNamespaceDeclarations(depth);
}

void CXPSSaxParser::BeginSkipping(std::int32_t depth) {
  // The depth is that of the skipped element itself, so that its own end, and not a descendant's,
  // is what EndElement recognises.
  m_mcState = EMarkupCompatibilityState::Skipping;
  m_skipDepth = depth;
}

void CXPSSaxParser::DispatchStart(EMarkupElement id, ISAXAttributes* attributes, std::int32_t depth) {
  if (m_mcState == EMarkupCompatibilityState::Skipping) {
    // Only the markup-compatibility elements count; an AlternateContent
    // keeps the saved-state stack balanced and the skipping as it is.
    switch (id) {
      case ElementAlternateContent:
        ++m_statistics[CounterAlternateContent];
        // Pushed even though nothing inside is read, so that the matching EndAlternateContent in
        // EndElement finds an entry of its own and not that of an enclosing element.
        m_savedStates.push_back({m_mcState, m_noChoiceTaken, m_skipDepth});
        break;
      case ElementChoice: ++m_statistics[CounterChoice]; break;
      case ElementFallback: ++m_statistics[CounterFallback]; break;
      default: break;
    }
    return;
  }
  if (id == ElementUnknown) {
    // Only in SkipUnknown does an unknown element take its content with it. In the other states
    // that reach this point just the element is ignored, and its children are dispatched as usual.
    if (m_mcState == EMarkupCompatibilityState::SkipUnknown) BeginSkipping(depth);
    return;
  }
  // ElementUnknown is the size of the table, so the return above is what keeps the index in range.
  // The table's order must follow the element ids.
  ++m_statistics[kElementCounters[id]];
  switch (id) {
    case ElementArcSegment: OnArcSegment(attributes); break;
    case ElementCanvas: OnCanvas(attributes); break;
    // Property elements open a fresh context, so that what their children build does not overwrite
    // the owner's objects. Each push here is matched by a PopContext in DispatchEnd; a new case
    // needs both.
    case ElementCanvasClip:
    case ElementGlyphsClip:
    case ElementPathClip: PushContext(ContextClip); break;
    case ElementCanvasOpacityMask:
    case ElementGlyphsOpacityMask:
    case ElementPathOpacityMask: PushContext(ContextOpacityMask); break;
    case ElementGlyphsFill:
    case ElementPathFill: PushContext(ContextFill); break;
    case ElementPathData: PushContext(ContextPathData); break;
    case ElementPathStroke: PushContext(ContextPathStroke); break;
    case ElementPathGeometryTransform: PushContext(ContextTransform); break;
    case ElementGlyphs: OnGlyphs(attributes); break;
    case ElementPath: OnPath(attributes); break;
    case ElementImageBrushTransform: OnImageBrushTransform(); break;
    case ElementLinearGradientBrushTransform: OnLinearGradientBrushTransform(); break;
    case ElementRadialGradientBrushTransform: OnRadialGradientBrushTransform(); break;
    case ElementVisualBrushTransform: OnVisualBrushTransform(); break;
    case ElementLinearGradientBrushGradientStops: OnLinearGradientBrushGradientStops(); break;
    case ElementRadialGradientBrushGradientStops: OnRadialGradientBrushGradientStops(); break;
    case ElementPathFigure: OnPathFigure(attributes); break;
    case ElementPathGeometry: OnPathGeometry(attributes); break;
    case ElementPolyBezierSegment: OnPolySegment(SegmentCBez, attributes); break;
    case ElementPolyLineSegment: OnPolySegment(SegmentLine, attributes); break;
    case ElementPolyQuadraticBezierSegment: OnPolySegment(SegmentQBez, attributes); break;
    case ElementResourceDictionary: OnResourceDictionary(attributes); break;
    case ElementFixedPage: OnFixedPage(attributes); break;
    case ElementVisualBrushVisual: OnVisualBrushVisual(); break;
    case ElementAlternateContent: OnAlternateContent(attributes, depth); break;
    case ElementChoice: OnChoice(attributes, depth); break;
    case ElementFallback: OnFallback(attributes, depth); break;
    case ElementSolidColorBrush: OnSolidColorBrush(attributes); break;
    case ElementLinearGradientBrush: OnLinearGradientBrush(attributes); break;
    case ElementRadialGradientBrush: OnRadialGradientBrush(attributes); break;
    case ElementGradientStop: OnGradientStop(attributes); break;
    case ElementImageBrush: OnImageBrush(attributes); break;
    case ElementVisualBrush: OnVisualBrush(attributes); break;
    case ElementMatrixTransform: OnMatrixTransform(attributes); break;
    default:
      // Read by the element handlers of the page markup, which come later:
      // the resource elements, brushes, stops and transforms read nothing.
      break;
  }
}

IDataPath* CXPSSaxParser::ContextDataPath() {
  // The path is created at its first use. It is stored in the context only once the buffer, path
  // and fill rule have all succeeded; a null result means that none was owed and none exists.
  if (m_context.dataPathOwed) {
    // Cleared first: a failure leaves the context without a data path, as a
    // failed Path would.
    m_context.dataPathOwed = false;
    CComPtr<IPointBuffer> buffer;
    KORV_CHECK_HR(m_factory->CreatePointBuffer(static_cast<EPointPrecision>(m_precision), &buffer));
    CComPtr<IDataPath> path;
    KORV_CHECK_HR(m_factory->CreateDataPath(buffer, &path));
    KORV_CHECK_HR(path->SetFillRule(static_cast<UINT>(EFillRule::EvenOdd)));
    m_context.pointBuffer = buffer;
    m_context.dataPath = path;
  }
  return m_context.dataPath;
}

IDataStroke* CXPSSaxParser::ContextStroke() {
  // Works as ContextDataPath does: the flag is cleared before the creation, so a failure is not
  // retried.
  if (m_context.strokeOwed) {
    m_context.strokeOwed = false;
    KORV_CHECK_HR(m_factory->CreateStroke(&m_context.stroke));
  }
  return m_context.stroke;
}

// Returns a counted reference, which keeps the path alive when PopContext replaces the context
// holding it. It must therefore be called before the pop. A context without a path is an error.
CComPtr<IDataPath> CXPSSaxParser::TakeDataPath() {
  IDataPath* const path = ContextDataPath();
  if (path == nullptr) KORV_THROW(kNotFound);
  return path;
}

CComPtr<IDataBrush> CXPSSaxParser::TakeBrush() {
  // A property element that closes without having produced a brush ends the parse here.
  if (!m_context.brush) KORV_THROW(kNotFound);
  return m_context.brush;
}

void CXPSSaxParser::DispatchEnd(EMarkupElement id) {
  // Cases for property elements keep a fixed order: take the object from the inner context, pop,
  // then use m_context.node or m_context.parent, which only after the pop are the owner's.
  switch (id) {
    case ElementCanvas: {
      m_scopes.Restore();
      if (!m_context.navigator || !m_context.parent) KORV_THROW(kNotFound);
      CComPtr<IGraphic> parent;
      // Moves the insertion point up one level, so that elements after the Canvas become its
      // siblings and not its children.
      KORV_CHECK_HR(m_context.navigator->GetParent(m_context.parent, &parent));
      m_context.parent = parent;
      EndVisualElement();
      break;
    }
    case ElementCanvasClip: {
      const CComPtr<IDataPath> clip = TakeDataPath();
      PopContext();
      // An open Canvas is the context's parent, whereas an open Path or Glyphs is its node; that
      // is why the canvas cases ask for a different field.
      SetInternedClip(Require<IGraphicCanvas>(m_context.parent), clip);
      break;
    }
    case ElementCanvasOpacityMask: {
      const CComPtr<IDataBrush> brush = TakeBrush();
      PopContext();
      KORV_CHECK_HR(Require<IGraphicCanvas>(m_context.parent)->SetOpacityMask(brush));
      break;
    }
    case ElementCanvasRenderTransform:
      // No pop is needed: the start of this element pushed nothing, and the matrix is kept in the
      // handler and not in a context.
      KORV_CHECK_HR(Require<IGraphicCanvas>(m_context.parent)->SetTransform(&m_matrix));
      break;
    case ElementGlyphs:
    case ElementPath: EndVisualElement(); break;
    case ElementGlyphsClip:
    case ElementPathClip: {
      const CComPtr<IDataPath> clip = TakeDataPath();
      PopContext();
      if (id == ElementGlyphsClip) {
        SetInternedClip(Require<IGraphicGlyphs>(m_context.node), clip);
      } else {
        SetInternedClip(Require<IGraphicPath>(m_context.node), clip);
      }
      break;
    }
    case ElementGlyphsFill: {
      const CComPtr<IDataBrush> brush = TakeBrush();
      PopContext();
      KORV_CHECK_HR(Require<IGraphicGlyphs>(m_context.node)->SetFill(brush));
      break;
    }
    case ElementGlyphsOpacityMask: {
      const CComPtr<IDataBrush> brush = TakeBrush();
      PopContext();
      KORV_CHECK_HR(Require<IGraphicGlyphs>(m_context.node)->SetOpacityMask(brush));
      break;
    }
    case ElementGlyphsRenderTransform:
      KORV_CHECK_HR(Require<IGraphicGlyphs>(m_context.node)->SetTransform(&m_matrix));
      break;
    case ElementImageBrush:
    case ElementLinearGradientBrush:
    case ElementRadialGradientBrush:
    case ElementSolidColorBrush:
    case ElementVisualBrush:
      // Outside a dictionary the brush just stays in the context, where the end of the enclosing
      // property element takes it.
      if (InResourceDictionary()) StoreBrushResource();
      break;
    case ElementImageBrushTransform: EndBrushTransform(IID_IDataBrushImage); break;
    case ElementLinearGradientBrushTransform: EndBrushTransform(IID_IDataBrushLinearGradient); break;
    case ElementRadialGradientBrushTransform: EndBrushTransform(IID_IDataBrushRadialGradient); break;
    case ElementVisualBrushTransform: EndBrushTransform(IID_IDataBrushVisual); break;
    case ElementLinearGradientBrushGradientStops:
    case ElementRadialGradientBrushGradientStops: EndGradientStops(); break;
    case ElementPathData: {
      const CComPtr<IDataPath> data = TakeDataPath();
      PopContext();
      KORV_CHECK_HR(Require<IGraphicPath>(m_context.node)->SetData(data));
      break;
    }
    case ElementPathFill: {
      const CComPtr<IDataBrush> brush = TakeBrush();
      PopContext();
      KORV_CHECK_HR(Require<IGraphicPath>(m_context.node)->SetFill(brush));
      break;
    }
    case ElementPathOpacityMask: {
      const CComPtr<IDataBrush> brush = TakeBrush();
      PopContext();
      KORV_CHECK_HR(Require<IGraphicPath>(m_context.node)->SetOpacityMask(brush));
      break;
    }
    case ElementPathRenderTransform:
      KORV_CHECK_HR(Require<IGraphicPath>(m_context.node)->SetTransform(&m_matrix));
      break;
    case ElementPathStroke: {
      const CComPtr<IDataBrush> brush = TakeBrush();
      PopContext();
      // Asked for after the pop, because the stroke belongs to the Path's context while the brush
      // came from the inner one.
      IDataStroke* const stroke = ContextStroke();
      if (stroke == nullptr) KORV_THROW(kNotFound);
      KORV_CHECK_HR(stroke->SetFill(brush));
      KORV_CHECK_HR(Require<IGraphicPath>(m_context.node)->SetStroke(stroke));
      break;
    }
    case ElementPathFigure: EndPathFigure(); break;
    case ElementPathGeometry:
      if (InResourceDictionary()) StoreGeometryResource();
      break;
    case ElementPathGeometryTransform:
      PopContext();
      // After the pop this is the geometry's own path. The call also creates a path still owed,
      // which is why m_context.dataPath can be used directly below.
      if (ContextDataPath() == nullptr) KORV_THROW(kNotFound);
      KORV_CHECK_HR(m_context.dataPath->SetTransform(&m_matrix));
      break;
    case ElementResourceDictionary:
      // With a single saved context the dictionary's context is left in place and not popped.
      if (m_contextStack.size() > 1) PopContext();
      break;
    case ElementFixedPage:
      m_scopes.Restore();
      // PopContext returns the kind of the context it restores, not of the one dropped, so the
      // test catches a FixedPage that was opened inside another FixedPage.
      if (m_contextStack.size() > 1 && PopContext() == ContextFixedPage) KORV_THROW(kNotFound);
      break;
    case ElementVisualBrushVisual: PopContext(); break;
    default: break;
  }
}

void CXPSSaxParser::EndBrushTransform(REFIID brushIid) {
  PopContext();
  CComPtr<IDataBrush> brush;
  // The brush must support the interface that the element's name implies: a linear gradient's
  // transform element inside a radial gradient brush fails here.
  if (!m_context.brush || FAILED(m_context.brush->QueryInterface(brushIid, reinterpret_cast<void**>(&brush))) ||
      !brush) {
    KORV_THROW(kNotFound);
  }
  KORV_CHECK_HR(brush->SetTransform(&m_matrix));
}

void CXPSSaxParser::EndGradientStops() {
  if (!m_context.gradientStops) KORV_THROW(kNotFound);
  std::int32_t count = 0;
  KORV_CHECK_HR(m_context.gradientStops->GetCount(&count));
  // A gradient needs two stops or more: one stop fails the parse, two pass.
  if (count < 2) KORV_THROW(kNotFound);
  m_context.gradientStops.Release();
}

void CXPSSaxParser::EndPathFigure() {
  IDataPath* const path = ContextDataPath();
  if (path == nullptr) KORV_THROW(kNotFound);
  bool listed = false;
  // The path is listed only if its figure is to be closed; an unlisted one ends without a close
  // segment.
  for (const auto& entry : m_closeList) listed = listed || entry.p == path;
  if (!listed) return;
  // The close goes straight into the geometry, in its own precision (a float
  // geometry that a large coordinate turned double stays double). Appending a
  // separate one-segment buffer would rebuild the whole figure's store.
  CComPtr<IPointBuffer> geometry;
  KORV_CHECK_HR(path->GetGeometry(&geometry));
  KORV_CHECK_POINTER(geometry.p);
  const EPointPrecision precision = geometry->GetPrecision();
  if (precision != PointPrecisionFloat && precision != PointPrecisionDouble) KORV_THROW(E_INVALIDARG);
  // A close carries no points of its own, hence the null array and zero counts.
  KORV_CHECK_HR(geometry->AddSegment(nullptr, 0, 0, SegmentClose));
  // The mark is removed, with any duplicates, so that a later figure in the same geometry is not
  // closed unless it is listed again.
  std::erase_if(m_closeList, [path](const CComPtr<IDataPath>& entry) { return entry.p == path; });
}

// --- Contexts ----------------------------------------------------------------------------

void CXPSSaxParser::PushContext(std::int32_t kind) {
  // The copy on the stack keeps the outer objects alive while the current context is cleared for
  // the new element.
  m_contextStack.push_back(m_context);
  m_context.kind = kind;
  m_context.ClearObjects();
  if (kind == ContextResourceDictionary) m_context.aliased = TRUE;
}

std::int32_t CXPSSaxParser::PopContext() {
  if (m_contextStack.empty()) KORV_THROW(E_UNEXPECTED);
  // The whole current context is overwritten, so objects built in it are let go unless the caller
  // took a reference first.
  m_context = std::move(m_contextStack.back());
  m_contextStack.pop_back();
  return m_context.kind;
}

// --- Interning -----------------------------------------------------------------------------

void CXPSSaxParser::SetInternedClip(IGraphic* node, IDataPath* clip) {
  KORV_CHECK_POINTER(node);
  CComPtr<IDataPath> interned;
  // The node receives the object the cache returns, which need not be the one passed in, so the
  // clip should not be altered through the original afterwards.
  KORV_CHECK_HR(m_caches.clips->Intern(clip, &interned));
  KORV_CHECK_HR(node->SetClip(interned));
}

void CXPSSaxParser::SetInternedFillColor(IGraphic* node, IColorMatchedColor* color) {
  CComPtr<IColorMatchedColor> interned;
  // A Path is tried first, then Glyphs; a null node skips the first test and goes to Require. The
  // colour is interned only after the node's interface has been asked for.
  if (CComPtr<IGraphicPath> path; node != nullptr && SUCCEEDED(node->QueryInterface(
                                                         IidOf<IGraphicPath>::Get(), reinterpret_cast<void**>(&path)))) {
    KORV_CHECK_HR(m_caches.solidColors->Intern(color, &interned));
    KORV_CHECK_HR(path->SetColor(interned));
    return;
  }
  const CComPtr<IGraphicGlyphs> glyphs = Require<IGraphicGlyphs>(node);
  KORV_CHECK_HR(m_caches.solidColors->Intern(color, &interned));
  KORV_CHECK_HR(glyphs->SetColor(interned));
}

// --- Part names ----------------------------------------------------------------------------

void CXPSSaxParser::MakeAbsolutePartUri(std::u16string& name) const {
  if (name.empty() || name.front() != u'/') {
    if (!m_baseUri) KORV_THROW(E_INVALIDARG);
    // The base is joined by plain concatenation, with no separator added: "/Pages/" and "a.png"
    // give "/Pages/a.png". A name starting with a slash ignores the base, and an empty name
    // becomes the base itself.
    name.insert(0, m_baseUri.View());
  }
  CStringW normal{std::u16string_view(name)};
  KORV_CHECK_HR(NormalisePartNameW(normal));
  name.assign(normal.View());
}

void CXPSSaxParser::MakeAbsolutePartUriBstr(BSTR* name) const {
  KORV_CHECK_POINTER(name);
  // A null string counts as empty; SysStringLen supplies the length, so embedded nulls do not cut
  // the name short.
  std::u16string text = *name != nullptr ? std::u16string(*name, SysStringLen(*name)) : std::u16string();
  MakeAbsolutePartUri(text);
  const BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (result == nullptr) KORV_THROW(E_OUTOFMEMORY);
  // The old string is freed only once the new one exists, so a failure leaves the caller still
  // owning a valid string.
  SysFreeString(*name);
  *name = result;
}

CSubString CXPSSaxParser::WithoutXpsPrefix(CSubString name) const { return name.WithoutPrefix(m_xpsPrefixes.Current()); }

bool CXPSSaxParser::IsKeyAttribute(CSubString name) const {
  return m_keyPrefixes.MatchesPrefixedName(MarkupNameTable[NameKey], name.View());
}

}  // namespace Korv
