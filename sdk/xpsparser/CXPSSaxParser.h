// The page handler: the SAX content handler that turns one FixedPage part, or
// one resource-dictionary part, into a graphics tree. It looks each element up,
// counts it, keeps the markup-compatibility state and dispatches to the element
// handlers, which are its members; it owns what they share (the element
// context and its stack, page size and boxes, the matrix of MatrixTransform,
// the close list, the resource scopes and the namespace prefix maps).
//
// A handler parses once, with a fresh SAX reader; a nested handler parses a
// dictionary part inside its parent's callback and shares the parent's
// factory, provider, caches, bag, precision and bitmap converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "CNamespacePrefixMap.h"
#include "CResourceScopes.h"
#include "CSegmentListT.h"
#include "CSaxHandler.h"
#include "CSubString.h"
#include "CException.h"
#include "CTransformT.h"
#include "EMarkupCompatibilityState.h"
#include "EMarkupElement.h"
#include "IBitmap.h"
#include "IBitmapContainer.h"
#include "IBitmapConverter.h"
#include "IColorProfile.h"
#include "IDataFont.h"
#include "ILockStream.h"
#include "IColorMatchedColor.h"
#include "IDataBrush.h"
#include "IDataStroke.h"
#include "IGraphicsTreeFactory.h"
#include "IPropertyMap.h"
#include "IResourceProvider.h"
#include "IXPSSaxParser.h"
#include "SCaches.h"
#include "SElementContext.h"
#include "SParseStatistics.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"

namespace Korv {

class CXPSSaxParser final : public CSaxHandler, public IXPSSaxParser {
 public:
  // Nesting beyond which an element is refused (E_INVALIDARG).
  static constexpr std::int32_t kMaxElementDepth = 1024;
  // The longest chain of dictionary parts naming one another by Source.
  static constexpr std::size_t kMaxSourceChain = 8;
  // Dictionary parses (nested ones included) per page.
  static constexpr std::int32_t kMaxDictionaryParses = 1024;

  // The page handler of a document: provider and bag required (E_POINTER),
  // precision 0 or 1 (E_INVALIDARG); the four caches come from the bag.
  // Throws Korv::CException.
  CXPSSaxParser(IResourceProvider* provider, IPropertyMap* bag, BSTR baseUri, std::int32_t precision);
  // A handler for a dictionary part named by outer's markup; partName is the
  // part's absolute name, which joins the chain of parts above it.
  CXPSSaxParser(CXPSSaxParser& outer, BSTR baseUri, const CComBSTR& partName);
  ~CXPSSaxParser() override;

  // IUnknown: IUnknown and ISAXContentHandler, then IXPSSaxParser.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return CSaxHandler::AddRef(); }
  ULONG Release() override { return CSaxHandler::Release(); }

  // ISaxHandler: nothing is collected here.
  HRESULT Clear() override { return S_OK; }
  HRESULT GetTargets(SPartNameList*) override { return E_NOTIMPL; }

  HRESULT startElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                       const WCHAR* qName, int qNameLength, ISAXAttributes* attributes) override;
  HRESULT endElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                     const WCHAR* qName, int qNameLength) override;

  // IXPSSaxParser
  HRESULT Parse(IUnknown* stream) override;
  HRESULT GetNavigator(IGraphicsTreeNavigator** navigator) override;
  HRESULT GetPageSize(SSize* size) override;
  HRESULT GetContentBox(SRect* box) override;
  HRESULT GetBleedBox(SRect* box) override;
  HRESULT Reserved() override { return S_OK; }
  HRESULT GetStatistics(SParseStatistics* statistics) override;

  // --- Members the element handlers share ----------------------------------------

  // Saves the current context and opens an empty one of kind (the aliasing
  // flag carries over, and is set for a resource dictionary).
  void PushContext(std::int32_t kind);
  // Brings the saved context back; returns its kind. E_UNEXPECTED when none
  // is saved.
  std::int32_t PopContext();

  void SetInternedClip(IGraphic* node, IDataPath* clip);
  void SetInternedFillColor(IGraphic* node, IColorMatchedColor* color);

  // A name that is empty or does not begin with "/" is put behind the base
  // URI (none: E_INVALIDARG); then it is normalised (its failure thrown).
  void MakeAbsolutePartUri(std::u16string& name) const;
  void MakeAbsolutePartUriBstr(BSTR* name) const;

  // --- Markup compatibility and namespaces ----------------------------------------

  void RecordNamespaceDeclarations(ISAXAttributes* attributes);
  void DropNamespaceDeclarations(std::int32_t depth);
  void OnAlternateContent(ISAXAttributes* attributes, std::int32_t depth);
  void OnChoice(ISAXAttributes* attributes, std::int32_t depth);
  void OnFallback(ISAXAttributes* attributes, std::int32_t depth);
  void EndAlternateContent();

  const CNamespacePrefixMap& XpsPrefixes() const { return m_xpsPrefixes; }
  const CNamespacePrefixMap& KeyPrefixes() const { return m_keyPrefixes; }
  const CNamespacePrefixMap& CompatibilityPrefixes() const { return m_mcPrefixes; }
  EMarkupCompatibilityState GetCompatibilityState() const { return m_mcState; }

  // --- Resources ---------------------------------------------------------------------

  // The entry under key (current scope, then saved scopes from the top); null
  // when none. An empty key: E_INVALIDARG.
  const SResourceEntry* FindResource(const CSubString& key) const;
  CComPtr<IDataBrush> GetStaticBrush(const CSubString& key) const;
  CComPtr<IDataPath> GetStaticGeometry(const CSubString& key) const;
  CComPtr<IGraphicsTreeNavigator> GetStaticVisual(const CSubString& key) const;
  CTransformT<double> GetStaticTransform(const CSubString& key) const;
  void StoreBrushResource();
  void StoreGeometryResource();
  void StoreVisualResource(const CSubString& key, IGraphicsTreeNavigator* navigator);
  void StoreTransformResource(const CTransformT<double>& transform);
  CResourceScopes& Scopes() { return m_scopes; }

  // --- Part loading --------------------------------------------------------------------

  // Normalises a part name in place ("\\" to "/", "./" dropped, "../" taking
  // the segment before it); returns the HRESULT rather than throwing.
  static HRESULT NormalizePartUri(std::u16string& name);
  // S_OK for an empty or null folder or one ending in "/"; E_FAIL otherwise.
  static HRESULT CheckPartFolder(const WCHAR* folder);
  // The bytes of a part, read once per document: key is the absolute name of
  // name, partName what the provider is asked for. True when the bytes were
  // cached already.
  bool LoadPartStream(const WCHAR* name, const WCHAR* partName, ILockStream** stream);
  // The face of a font part named by fontUri ("name#index"), de-obfuscated
  // once per document. True when the part was cached already.
  bool LoadFont(const WCHAR* fontUri, IDataFont** font);
  // Built-in profile index (0 sRGB, 1 scRGB, 2 SWOP CMYK) and its cache key.
  void GetBuiltInProfileStream(int index, ILockStream** stream, BSTR* key);
  // The same stream and key, borrowed: both stay held by this parser.
  ILockStream* BuiltInProfileStream(int index, BSTR* key);
  // The built-in profile of a colour written without one: 1 (scRGB) for float
  // channels, else 0 (sRGB).
  static int BuiltInProfileOf(const SPixelFormat& format);
  // A colour-managed colour from a colour value ("#", "sc#", "ContextColor");
  // its pixel format, and whether it names a profile, when asked.
  CComPtr<IColorMatchedColor> CreateColorFromText(const CSubString& value, SPixelFormat* format = nullptr,
                                                  bool* named = nullptr);
  // The profile embedded in an image, cached under the image key and ".icc".
  bool GetEmbeddedImageProfile(const WCHAR* imageKey, IBitmapContainer* container, ILockStream** stream, BSTR* key);
  // The built-in profile that fits a bitmap's pixel format; false for none.
  bool GetDefaultImageProfile(IBitmap* bitmap, ILockStream** stream, BSTR* key);
  bool IsProfileCompatible(IBitmap* bitmap, IColorProfile* profile);
  // Whether the colour cache can open the profile; never throws for a
  // profile it cannot open (empty key: E_INVALIDARG, null stream: E_POINTER).
  bool CanOpenProfile(const WCHAR* key, ILockStream* profile, IColorProfile** opened);

  const SElementContext& Context() const { return m_context; }
  SElementContext& Context() { return m_context; }
  std::size_t ContextDepth() const { return m_contextStack.size(); }
  const SParseStatistics& Statistics() const { return m_statistics; }
  std::int32_t GetFontResourceCount() const { return m_fontResourceCount; }
  IGraphicsTreeFactory* Factory() const { return m_factory; }
  const CTransformT<double>& Matrix() const { return m_matrix; }
  void SetMatrix(const CTransformT<double>& matrix) { m_matrix = matrix; }

 private:
  struct SCompatibilityRecord {
    EMarkupCompatibilityState state;
    bool noChoiceTaken;
    std::int32_t skipDepth;
  };

  void Construct();
  void FetchCaches();
  void ReadFontResourceCount();
  // The shared value name queried for iid into *out.
  void GetSharedCache(const WCHAR* name, REFIID iid, void** out);

  void StartElement(CSubString qName, ISAXAttributes* attributes);
  void EndElement(CSubString qName);
  // Whether qName, under the prefixes in force, is what the last lookup was
  // made for (an element's end after its start, a run of like elements).
  bool IsLookedUp(CSubString qName) const;
  // The element an end tag closes, as LookupElement finds it (uncounted):
  // the last lookup's when IsLookedUp, as at the end of an element without
  // children.
  EMarkupElement EndElementId(CSubString qName) const;
  void DispatchStart(EMarkupElement id, ISAXAttributes* attributes, std::int32_t depth);
  void DispatchEnd(EMarkupElement id);
  void BeginSkipping(std::int32_t depth);

  // Element handlers (start actions).
  void OnFixedPage(ISAXAttributes* attributes);
  void OnCanvas(ISAXAttributes* attributes);
  void OnVisualBrushVisual();
  void OnBrushTransform(REFIID brushIid);
  void OnGradientStops(REFIID brushIid);
  void OnResourceDictionary(ISAXAttributes* attributes);
  void OnPathGeometry(ISAXAttributes* attributes);
  void OnPathFigure(ISAXAttributes* attributes);
  void OnArcSegment(ISAXAttributes* attributes);
  void OnPolySegment(std::int32_t kind, ISAXAttributes* attributes);

  // Page elements: the shapes, groups and runs of the tree, and what they share.
  void OnPath(ISAXAttributes* attributes);
  void OnGlyphs(ISAXAttributes* attributes);
  // A visual element that starts in a dictionary: a new tree for a top-level
  // one (remembered as the open resource visual), and the depth raised.
  void BeginResourceVisual();
  // Called at the end of a Canvas, Path or Glyphs.
  void EndVisualElement();
  // Attributes that Canvas, Path and Glyphs read alike (RenderTransform,
  // Clip, Opacity, OpacityMask); true when name was one of them.
  bool ApplyNodeAttribute(IGraphic* node, const CSubString& name, const CSubString& value, EParseCounter opacityCounter);
  // A static-resource matrix or a matrix written out.
  CTransformT<double> ReadTransformValue(const CSubString& value) const;
  // A new data path over value's abbreviated geometry, with its fill rule.
  CComPtr<IDataPath> ReadGeometryValue(const CSubString& value);
  // A static-resource geometry, or a new one read from value.
  CComPtr<IDataPath> ReadGeometryOrResource(const CSubString& value);
  // A static-resource brush, or a colour for target (interned).
  void ApplyFillValue(IFillAccess* target, const CSubString& value);
  // The interned colour of a colour value, counted in the statistics; one
  // without a profile is remembered by its text.
  CComPtr<IColorMatchedColor> InternedColorOf(const CSubString& value);
  // Whether text is the kept colour text and the colour cache's texts are as
  // they were when it was kept (generation).
  bool IsKnownColorText(std::u16string_view text, std::uint64_t generation) const;
  // Keeps what the colour cache answered for text at generation.
  void KeepKnownColor(std::u16string_view text, std::uint64_t generation, const SPixelFormat& format,
                      IColorMatchedColor* color, IUnknown* profile);

  // Brush, gradient-stop and transform elements. Each brush becomes the
  // context's current brush, where the enclosing property element or
  // dictionary takes it at its end.
  void OnSolidColorBrush(ISAXAttributes* attributes);
  void OnLinearGradientBrush(ISAXAttributes* attributes);
  void OnRadialGradientBrush(ISAXAttributes* attributes);
  void OnGradientStop(ISAXAttributes* attributes);
  void OnImageBrush(ISAXAttributes* attributes);
  void OnVisualBrush(ISAXAttributes* attributes);
  void OnMatrixTransform(ISAXAttributes* attributes);
  // The brush property elements: a Transform opens a transform context on a
  // brush of its own kind; GradientStops gives the gradient a new collection.
  void OnImageBrushTransform() { OnBrushTransform(IID_IDataBrushImage); }
  void OnVisualBrushTransform() { OnBrushTransform(IID_IDataBrushVisual); }
  void OnLinearGradientBrushTransform() { OnBrushTransform(IID_IDataBrushLinearGradient); }
  void OnRadialGradientBrushTransform() { OnBrushTransform(IID_IDataBrushRadialGradient); }
  void OnLinearGradientBrushGradientStops() { OnGradientStops(IID_IDataBrushLinearGradient); }
  void OnRadialGradientBrushGradientStops() { OnGradientStops(IID_IDataBrushRadialGradient); }
  // Replaces the context's current brush with brush.
  void SetContextBrush(IDataBrush* brush);
  // The attributes every brush reads alike: x:Key (in a dictionary only),
  // Opacity (raising opacityCounter when the result is not 1) and Transform.
  // False when the attribute is none of them.
  bool ReadCommonBrushAttribute(IDataBrush* brush, CSubString rawName, CSubString value,
                                EParseCounter opacityCounter);
  // An ImageBrush's ImageSource: loads and decodes the image, chooses its
  // source profiles and gives the brush the colour-matched bitmap.
  void ReadImageSource(IDataBrush* brush, const CSubString& value);
  // A VisualBrush's Visual: the tree of a resource visual, never one whose
  // element is still open.
  void ReadStaticVisual(IDataBrush* brush, const CSubString& value);

  // The context's data path and stroke, made first if a Path still owes
  // them; null when the context has none.
  IDataPath* ContextDataPath();
  IDataStroke* ContextStroke();

  // End-action helpers.
  CComPtr<IDataPath> TakeDataPath();
  CComPtr<IDataBrush> TakeBrush();
  // object as I; null or without I: ERROR_NOT_FOUND.
  template <class I>
  static CComPtr<I> Require(IUnknown* object) {
    CComPtr<I> answer;
    if (object == nullptr || FAILED(object->QueryInterface(IidOf<I>::Get(), reinterpret_cast<void**>(&answer))) ||
        !answer) {
      KORV_THROW(HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    }
    return answer;
  }
  void EndBrushTransform(REFIID brushIid);
  void EndGradientStops();
  void EndPathFigure();
  bool InResourceDictionary() const { return m_context.kind == ContextResourceDictionary; }

  // The attribute's name after the XPS prefix rule.
  CSubString WithoutXpsPrefix(CSubString name) const;
  bool IsKeyAttribute(CSubString name) const;
  // Loads a dictionary part named by Source into a nested handler and pushes
  // its resources as a saved scope.
  void LoadDictionaryPart(const CSubString& source);

  // Geometry helpers.
  IPointBuffer* CurrentGeometry(CComPtr<IPointBuffer>& holder);
  void AddValues(IPointBuffer* buffer, const double* values, int count, std::int32_t kind);

  SElementContext m_context;
  EMarkupCompatibilityState m_mcState = EMarkupCompatibilityState::Normal;
  bool m_noChoiceTaken = false;
  // The depth of the element that began the skipping; 0 when not skipping.
  std::int32_t m_skipDepth = 0;
  SParseStatistics m_statistics;
  CComPtr<IGraphicsTreeFactory> m_factory;
  CComPtr<IResourceProvider> m_provider;
  SCaches m_caches;
  std::deque<SElementContext> m_contextStack;
  CResourceScopes m_scopes;
  CTransformT<double> m_matrix;
  SSize m_pageSize;
  SRect m_contentBox;
  SRect m_bleedBox;
  // Data paths whose figure closes at the end of its PathFigure; held.
  std::vector<CComPtr<IDataPath>> m_closeList;
  CComBSTR m_baseUri;
  std::vector<SCompatibilityRecord> m_savedStates;
  // Images decoded on this page, by their ImageSource's absolute names (the
  // image's, then the given profile's when one was kept): a page that fills
  // many shapes with one image decodes and holds it once. Emptied when the
  // parse ends.
  struct SDecodedImage {
    CComPtr<ILockStream> bytes;
    CComPtr<IBitmap> bitmap;
    std::vector<std::pair<CComBSTR, CComPtr<ILockStream>>> profiles;
  };
  std::map<std::u16string, SDecodedImage, std::less<>> m_decodedImages;
  CNamespacePrefixMap m_mcPrefixes{u"mc"};
  CNamespacePrefixMap m_keyPrefixes{u"x"};
  CNamespacePrefixMap m_xpsPrefixes{u""};
  // Raised whenever a prefix map above changes.
  std::uint64_t m_prefixGeneration = 0;
  // The qualified name of the last start looked up (its length -1 when none
  // is kept: before the first start, or for a longer name), its element,
  // whether the lookup counted it as unknown, and the generation of the
  // prefixes then in force.
  static constexpr std::int32_t kLookedUpNameMax = 48;
  WCHAR m_lookedUpName[kLookedUpNameMax] = {};
  std::int32_t m_lookedUpLength = -1;
  EMarkupElement m_lookedUpElement = ElementUnknown;
  bool m_lookedUpCounted = false;
  std::uint64_t m_lookedUpGeneration = ~std::uint64_t{0};
  std::int32_t m_resourceVisualDepth = 0;
  // The tree of the top-level resource visual whose element has not ended
  // (null outside one): a VisualBrush inside it may not name it, or the tree
  // would hold itself.
  CComPtr<IGraphicsTreeNavigator> m_openResourceVisual;
  std::int32_t m_elementDepth = 1;
  IPropertyMap* m_bag = nullptr;  // borrowed; the page parser keeps it alive
  std::int32_t m_fontResourceCount = 0;
  // The font name the last run wrote (before any face number) and its
  // absolute part name.
  bool m_lastFontKnown = false;
  std::u16string m_lastFontName;
  std::u16string m_lastFontKey;
  // The built-in profile streams (sRGB, scRGB) the colour cache has opened
  // for this page's colours, by BuiltInProfileOf: the colours the document
  // remembers by text are taken only while they hold these very streams.
  CComPtr<ILockStream> m_openedBuiltInProfiles[2];
  // The last colour text the colour cache answered with a colour this parse
  // took, and that answer (colour and profile held by the cache's entry,
  // which lives while the cache's text generation stays the same); length -1
  // for none.
  struct SKnownColor {
    static constexpr std::size_t kMaxText = ISolidColorCache::kMaxRememberedText;
    WCHAR text[kMaxText] = {};
    std::int32_t length = -1;
    std::uint64_t generation = 0;
    SPixelFormat format;
    IColorMatchedColor* color = nullptr;
    IUnknown* profile = nullptr;
  };
  SKnownColor m_knownColor;
  // The built-in profile streams last fetched and their cache keys, by index.
  // The resource cache returns the stream first stored under a key until it
  // is cleared, which no parse does, so one lookup serves a whole parse;
  // outside a parse each lookup asks the cache again.
  CComPtr<ILockStream> m_builtInStreams[3];
  CComBSTR m_builtInKeys[3];
  bool m_parsing = false;
  std::int32_t m_precision = 0;
  // The segments of the geometry value being read, reused from one value to
  // the next (see ReadGeometryValue).
  CSegmentListT<float> m_floatSegments;
  CSegmentListT<double> m_doubleSegments;
  CComPtr<IBitmapConverter> m_converter;
  // The absolute names of the dictionary parts above this handler, outermost
  // first, and the page's count of dictionary parses, shared by the handlers
  // of one page.
  std::vector<CComBSTR> m_sourceChain;
  std::shared_ptr<std::int32_t> m_dictionaryParses;
  bool m_nested = false;
  CXPSSaxParser* m_outer = nullptr;
};

}  // namespace Korv
