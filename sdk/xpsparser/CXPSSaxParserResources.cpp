// The page handler's resource dictionaries: keyed resources stored in scopes,
// static-resource lookups, and dictionary parts named by Source, read by a
// nested handler.
#include "AsLockStream.h"
#include "CXPSSaxParser.h"
#include "ILockStream.h"
#include "IResourceCache.h"
#include "MarkupNameTable.h"
#include "SaxAttributes.h"

namespace Korv {

namespace {

// Lookups give this code both for an absent key and for an entry of the wrong kind.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// An empty key is refused here for lookups and stored visuals alike. Attach takes over the string
// ToBSTR made, so it is freed once.
CComBSTR KeyOf(const CSubString& key) {
  if (key.IsEmpty()) KORV_THROW(E_INVALIDARG);
  CComBSTR text;
  text.Attach(key.ToBSTR());
  return text;
}

}  // namespace

// The entry is borrowed from the scopes and is null when the key is unknown. The getters below
// return copies or counted references, so their callers do not hold on to it.
const SResourceEntry* CXPSSaxParser::FindResource(const CSubString& key) const { return m_scopes.Find(KeyOf(key)); }

CComPtr<IDataBrush> CXPSSaxParser::GetStaticBrush(const CSubString& key) const {
  const SResourceEntry* entry = FindResource(key);
  if (entry == nullptr || entry->kind != ResourceBrush || !entry->brush) KORV_THROW(kNotFound);
  return entry->brush;
}

CComPtr<IDataPath> CXPSSaxParser::GetStaticGeometry(const CSubString& key) const {
  const SResourceEntry* entry = FindResource(key);
  if (entry == nullptr || entry->kind != ResourceGeometry || !entry->geometry) KORV_THROW(kNotFound);
  return entry->geometry;
}

CComPtr<IGraphicsTreeNavigator> CXPSSaxParser::GetStaticVisual(const CSubString& key) const {
  const SResourceEntry* entry = FindResource(key);
  if (entry == nullptr || entry->kind != ResourceVisual || !entry->visual) KORV_THROW(kNotFound);
  return entry->visual;
}

CTransformT<double> CXPSSaxParser::GetStaticTransform(const CSubString& key) const {
  const SResourceEntry* entry = FindResource(key);
  // A transform is held by value, so the kind is the only thing to test.
  if (entry == nullptr || entry->kind != ResourceTransform) KORV_THROW(kNotFound);
  return entry->transform;
}

// Stores a reference to the context's brush, not a copy of it, under the key kept in the context.
void CXPSSaxParser::StoreBrushResource() {
  if (!m_context.brush) KORV_THROW(kNotFound);
  SResourceEntry entry;
  entry.kind = ResourceBrush;
  entry.brush = m_context.brush;
  m_scopes.Store(m_context.key, std::move(entry));
}

void CXPSSaxParser::StoreGeometryResource() {
  // The call must come before m_context.dataPath is read: a data path that is still owed is made
  // only when ContextDataPath asks for it.
  if (ContextDataPath() == nullptr) KORV_THROW(kNotFound);
  SResourceEntry entry;
  entry.kind = ResourceGeometry;
  entry.geometry = m_context.dataPath;
  m_scopes.Store(m_context.key, std::move(entry));
}

// The key comes straight from the attribute being read, as in OnPath, and not from m_context.key.
void CXPSSaxParser::StoreVisualResource(const CSubString& key, IGraphicsTreeNavigator* navigator) {
  KORV_CHECK_POINTER(navigator);
  SResourceEntry entry;
  entry.kind = ResourceVisual;
  entry.visual = navigator;
  m_scopes.Store(KeyOf(key), std::move(entry));
}

void CXPSSaxParser::StoreTransformResource(const CTransformT<double>& transform) {
  SResourceEntry entry;
  entry.kind = ResourceTransform;
  entry.transform = transform;
  m_scopes.Store(m_context.key, std::move(entry));
}

void CXPSSaxParser::OnResourceDictionary(ISAXAttributes* attributes) {
  PushContext(ContextResourceDictionary);
  const SKeyword& source = MarkupNameTable[NameSource];
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    const CSubString name = WithoutXpsPrefix(rawName);
    if (!name.IsEmpty() && name.Equals(source)) LoadDictionaryPart(value);
  });
}

// Caches the part's bytes, parses them with a nested handler and then adds that handler's scopes
// to this one's. Only bytes are cached, so each use of a part parses it again.
void CXPSSaxParser::LoadDictionaryPart(const CSubString& source) {
  if (source.IsEmpty()) KORV_THROW(E_INVALIDARG);
  // The cache key is the part's absolute name: pages in different folders
  // that write the same relative name reach different parts.
  std::u16string absolute(source.View());
  MakeAbsolutePartUri(absolute);
  const CComBSTR key(absolute);
  for (const CComBSTR& above : m_sourceChain) {
    if (above.View() == key.View()) KORV_THROW(E_INVALIDARG);  // a part that includes itself
  }
  if (m_sourceChain.size() >= kMaxSourceChain) KORV_THROW(E_INVALIDARG);
  // The chain length limits how deep parts nest; this limits how many parses are started, which
  // can grow large even when the nesting is shallow.
  if (*m_dictionaryParses >= kMaxDictionaryParses) KORV_THROW(E_INVALIDARG);

  IResourceCache* const cache = m_caches.resources;
  BOOL cached = FALSE;
  KORV_CHECK_HR(cache->Contains(key, &cached));
  if (!cached) {
    const CComBSTR written(source.View());
    EXPSResourceKind kind = ResourceKind_Other;
    CComPtr<IStream> stream;
    CComBSTR folder;
    KORV_CHECK_HR(m_provider->OpenPart(written, m_baseUri, &kind, &stream, &folder));
    if (folder.Length() != 0 && folder.View().back() != u'/') KORV_THROW(E_FAIL);
    KORV_CHECK_POINTER(stream.p);
    // A part of another kind is refused before it is copied or put in the cache.
    if (kind != ResourceKind_ResourceDictionary) KORV_THROW(E_INVALIDARG);
    CComPtr<ILockStream> copy;
    KORV_CHECK_HR(CreateLockStreamCopy(stream, &copy));
    KORV_CHECK_HR(cache->AddIfAbsent(key, copy));
  }
  CComPtr<IUnknown> stored;
  KORV_CHECK_HR(cache->Get(key, &stored));
  const CComPtr<ILockStream> bytes = AsLockStream(stored);

  // The part's own folder resolves the names inside it.
  const std::size_t slash = absolute.rfind(u'/');
  // "/Resources/Dict/a.xaml" has its last slash at 15, so the first 16 characters,
  // "/Resources/Dict/", are kept. With no slash, npos + 1 wraps to 0 and the folder is empty.
  const CComBSTR folder(std::u16string_view(absolute).substr(0, slash + 1));
  // Counted before the parse, so one that fails still uses up its place.
  ++*m_dictionaryParses;
  CXPSSaxParser* const nested = new CXPSSaxParser(*this, folder, key);
  CComPtr<IXPSSaxParser> holder;
  // The holder takes over the new handler's first reference and releases it even if Parse fails;
  // the raw pointer stays for members the interface does not offer.
  holder.Attach(nested);
  KORV_CHECK_HR(nested->Parse(bytes));
  // Reached only after a successful parse. Taking the count over keeps later fonts here from
  // reusing numbers the nested handler gave out.
  m_fontResourceCount = nested->m_fontResourceCount;
  m_scopes.PushShared(nested->m_scopes);
}

}  // namespace Korv
