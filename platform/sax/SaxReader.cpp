#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>
#include <string_view>
#include <vector>

#include "com/Unicode.h"
#include "com/WinError.h"
#include "memory/Memory.h"
#include "sax/Sax.h"

namespace {

// Expat joins URI, local name and prefix with this byte, which XML 1.0 text
// cannot contain.
constexpr char kSeparator = '\x01';
constexpr std::size_t kReadBlock = 64 * 1024;
// Expat takes a piece's length as an int and doubles its buffer up to it: an
// input read whole is at most this long; a longer one is read block by block.
constexpr ULONGLONG kMaxWholeInput = ULONGLONG{1} << 30;
// Expat's blocks from this size up (its buffer, when an input is read whole)
// are large blocks, as the package's part buffers are, so that the C heap's
// policy for large blocks stays as the package's buffers leave it.
constexpr std::size_t kLargeExpatBlock = std::size_t{2} << 20;
const char kXmlnsUri[] = "http://www.w3.org/2000/xmlns/";
const HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

struct NameParts {
  std::string_view uri, local, prefix;
};

NameParts Split(const char* name) {
  NameParts parts;
  std::string_view all(name);
  const std::size_t first = all.find(kSeparator);
  if (first == std::string_view::npos) {
    parts.local = all;
    return parts;
  }
  parts.uri = all.substr(0, first);
  const std::string_view rest = all.substr(first + 1);
  const std::size_t second = rest.find(kSeparator);
  if (second == std::string_view::npos) {
    parts.local = rest;
  } else {
    parts.local = rest.substr(0, second);
    parts.prefix = rest.substr(second + 1);
  }
  return parts;
}

// The rest of a text from its first non-ASCII byte at, through the general
// decoder; the buffer is then exactly the text. Kept apart so that the
// common case needs no room for the decoder's string.
[[gnu::noinline]] std::size_t WidenRest(std::string_view text, std::size_t at, std::u16string& out) {
  out.resize(at);
  out += Utf8ToUtf16(text.substr(at));
  return out.size();
}

// UTF-8 from Expat (always well formed) into a reused UTF-16 buffer, ended
// by a NUL; gives the units written. The buffer's size is its room: it only
// grows (UTF-16 never needs more units than UTF-8 has bytes), so a text no
// longer than the longest before is written without touching its size.
// ASCII, the common case, is widened sixteen bytes at a time, then eight,
// the last block of a text of eight bytes or more taken as the block that
// ends with it (overlapping what was written, with the same units).
[[gnu::noinline]] std::size_t WidenGrown(std::string_view text, std::u16string& out);

std::size_t WidenKept(std::string_view text, std::u16string& out) {
  const std::size_t n = text.size();
  if (out.size() <= n) return WidenGrown(text, out);
  const auto* source = reinterpret_cast<const unsigned char*>(text.data());
  char16_t* target = out.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  if (n >= 16) {
    for (; i + 16 <= n; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
      if (_mm_movemask_epi8(bytes) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    if (i + 16 > n && i < n) {
      const std::size_t last = n - 16;
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + last));
      if (_mm_movemask_epi8(bytes) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + last), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + last + 8), _mm_unpackhi_epi8(bytes, zero));
        i = n;
      }
    }
  } else if (n >= 8) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + n - 8));
    if (_mm_movemask_epi8(_mm_or_si128(first, last)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_unpacklo_epi8(first, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + n - 8), _mm_unpacklo_epi8(last, zero));
      i = n;
    }
  }
#else
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, source + i, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) break;
    for (std::size_t k = 0; k < 8; ++k) target[i + k] = source[i + k];
  }
#endif
  for (; i < n && source[i] < 0x80; ++i) target[i] = source[i];
  if (i == n) {
    target[n] = 0;
    return n;
  }
  // Rare: hand the rest to the general decoder.
  return WidenRest(text, i, out);
}

// The buffer grown to the room a text needs, then the text widened into it:
// kept apart so that the common call holds nothing across a call.
std::size_t WidenGrown(std::string_view text, std::u16string& out) {
  out.resize(text.size() + 1);
  return WidenKept(text, out);
}

// The same, the buffer's size then the text's length.
void Widen(std::string_view text, std::u16string& out) { out.resize(WidenKept(text, out)); }

// Whether name (NUL-ended) is exactly held, in one pass that stops at the
// first difference or at held's end, without measuring name first. Expat's
// names hold no NUL.
// A short name, as attribute names are, is compared in line, unit by unit
// with its NUL; the first difference (at the latest name's own NUL, if it is
// the shorter) ends the loop, so nothing past name's end is read.
bool SameName(const std::string& held, const char* name) {
  const std::size_t n = held.size();
  const char* const h = held.c_str();
  if (n < 16) {
    for (std::size_t i = 0; i <= n; ++i) {
      if (h[i] != name[i]) return false;
    }
    return true;
  }
  return std::strncmp(h, name, n + 1) == 0;
}

void QualifiedName(const NameParts& parts, std::string& scratch) {
  scratch.clear();
  if (!parts.prefix.empty()) {
    scratch.append(parts.prefix);
    scratch.push_back(':');
  }
  scratch.append(parts.local);
}

// Expat's memory: its large blocks, kept in a list of this thread's (Expat
// frees a block on the thread that allocated it), take no header, so that a
// buffer Expat sizes to a power of two stays that size.
struct SLargeExpatBlock {
  void* block;
  std::size_t bytes;
};
thread_local std::vector<SLargeExpatBlock> t_largeExpatBlocks;

SLargeExpatBlock* FindLargeExpatBlock(void* block) {
  for (SLargeExpatBlock& large : t_largeExpatBlocks) {
    if (large.block == block) return &large;
  }
  return nullptr;
}

void* XMLCALL ExpatMalloc(std::size_t bytes) {
  if (bytes < kLargeExpatBlock) return std::malloc(bytes);
  void* const block = LargeBlockAlloc(bytes);
  if (block == nullptr) return nullptr;
  try {
    t_largeExpatBlocks.push_back({block, bytes});
  } catch (const std::bad_alloc&) {
    LargeBlockFree(block);
    return nullptr;
  }
  return block;
}

void XMLCALL ExpatFree(void* block) {
  if (block == nullptr) return;
  SLargeExpatBlock* const large = FindLargeExpatBlock(block);
  if (large == nullptr) {
    std::free(block);
    return;
  }
  *large = t_largeExpatBlocks.back();
  t_largeExpatBlocks.pop_back();
  LargeBlockFree(block);
}

// Expat grows only small blocks this way; a large one moves to a new block.
void* XMLCALL ExpatRealloc(void* block, std::size_t bytes) {
  const SLargeExpatBlock* const large = block != nullptr ? FindLargeExpatBlock(block) : nullptr;
  if (large == nullptr) return std::realloc(block, bytes);
  const std::size_t kept = large->bytes < bytes ? large->bytes : bytes;
  void* const moved = ExpatMalloc(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, kept);
  ExpatFree(block);
  return moved;
}

const XML_Memory_Handling_Suite kExpatMemory = {&ExpatMalloc, &ExpatRealloc, &ExpatFree};

class CSaxReader;

// One attribute as Expat gave it (UTF-8), converted to UTF-16 on first request.
// A slot keeps its names and their conversion while the next element's
// attribute in the same place has the same name in Expat's form (rawName),
// as the attributes of a run of like elements do.
struct Attribute {
  std::string rawName;        // Expat's joined name; empty for a namespace declaration
  std::string uri, local, qname;
  const char* value = nullptr;  // Expat's text, or null for a namespace declaration
  std::size_t valueLength = 0;
  std::string ownedValue;       // a namespace declaration's URI
  bool namesConverted = false;
  bool valueConverted = false;
  bool xmlnsName = false;  // qname begins with "xmlns"
  std::u16string wUri, wLocal, wQName;
  std::u16string wValue;  // room for the value, which is its first wValueLength units
  std::size_t wValueLength = 0;
};

class CAttributes : public ISAXAttributes {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXAttributes)) {
      *object = static_cast<ISAXAttributes*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // Lives inside its reader, which outlives every callback.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT getLength(int* length) override {
    if (length == nullptr) return E_POINTER;
    *length = static_cast<int>(m_count);
    return S_OK;
  }

  HRESULT getName(int index, const WCHAR** uri, int* uriLength, const WCHAR** localName, int* localNameLength,
                  const WCHAR** qName, int* qNameLength) override {
    if (index < 0 || static_cast<std::size_t>(index) >= m_count) return E_INVALIDARG;
    if (uri == nullptr || uriLength == nullptr || localName == nullptr || localNameLength == nullptr ||
        qName == nullptr || qNameLength == nullptr) {
      return E_POINTER;
    }
    Attribute& a = m_items[static_cast<std::size_t>(index)];
    // The names of a run of like elements are converted once; the common
    // call only hands them out, without room kept for the conversion.
    if (!a.namesConverted) WidenNames(a);
    *uri = a.wUri.c_str();
    *uriLength = static_cast<int>(a.wUri.size());
    *localName = a.wLocal.c_str();
    *localNameLength = static_cast<int>(a.wLocal.size());
    *qName = a.wQName.c_str();
    *qNameLength = static_cast<int>(a.wQName.size());
    return S_OK;
  }

  HRESULT getValue(int index, const WCHAR** value, int* valueLength) override {
    if (index < 0 || static_cast<std::size_t>(index) >= m_count) return E_INVALIDARG;
    if (value == nullptr || valueLength == nullptr) return E_POINTER;
    Attribute& a = ConvertValue(static_cast<std::size_t>(index));
    *value = a.wValue.c_str();
    *valueLength = static_cast<int>(a.wValueLength);
    return S_OK;
  }

  // The next slot, its value unconverted; its names are the caller's to keep or replace.
  Attribute& Next() {
    if (m_count == m_items.size()) m_items.emplace_back();
    Attribute& a = m_items[m_count++];
    a.valueConverted = false;
    return a;
  }
  void Reset() {
    m_count = 0;
    m_xmlnsNames = false;
  }
  // Whether a slot taken since the last Reset has a qname beginning "xmlns".
  void NoteXmlnsName() { m_xmlnsNames = true; }
  bool HasXmlnsNames() const { return m_xmlnsNames; }

 private:
  // Names and value are converted separately, each on its first request.
  [[gnu::noinline, gnu::cold]] static void WidenNames(Attribute& a) {
    Widen(a.uri, a.wUri);
    Widen(a.local, a.wLocal);
    Widen(a.qname, a.wQName);
    a.namesConverted = true;
  }
  Attribute& ConvertValue(std::size_t index) {
    Attribute& a = m_items[index];
    if (!a.valueConverted) {
      a.wValueLength = WidenKept(
          a.value != nullptr ? std::string_view(a.value, a.valueLength) : std::string_view(a.ownedValue), a.wValue);
      a.valueConverted = true;
    }
    return a;
  }

  std::vector<Attribute> m_items;
  std::size_t m_count = 0;
  bool m_xmlnsNames = false;
};

class CSaxReader : public ISAXXMLReader {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXXMLReader)) {
      *object = static_cast<ISAXXMLReader*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG count = --m_refs;
    if (count == 0) delete this;
    return count;
  }

  virtual ~CSaxReader() {
    if (m_handler != nullptr) m_handler->Release();
  }

  HRESULT putContentHandler(ISAXContentHandler* handler) override {
    if (handler != nullptr) handler->AddRef();
    if (m_handler != nullptr) m_handler->Release();
    m_handler = handler;
    return S_OK;
  }

  HRESULT parse(VARIANT input) override {
    if (input.vt != VT_UNKNOWN || input.punkVal == nullptr) return E_INVALIDARG;
    ISequentialStream* stream = nullptr;
    if (FAILED(input.punkVal->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream))) ||
        stream == nullptr) {
      return E_INVALIDARG;
    }
    const HRESULT hr = Run(stream);
    stream->Release();
    return hr;
  }

  const SaxParseError& LastError() const { return m_error; }

 private:
  HRESULT Run(ISequentialStream* stream) {
    m_error = SaxParseError();
    m_failure = S_OK;
    m_pendingDeclarations.clear();
    const XML_Char separator[] = {kSeparator, '\0'};
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &kExpatMemory, separator);
    if (parser == nullptr) return E_OUTOFMEMORY;
    m_parser = parser;
    XML_SetReturnNSTriplet(parser, XML_TRUE);
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &CSaxReader::OnStart, &CSaxReader::OnEnd);
    XML_SetCharacterDataHandler(parser, &CSaxReader::OnCharacters);
    XML_SetProcessingInstructionHandler(parser, &CSaxReader::OnProcessingInstruction);
    XML_SetNamespaceDeclHandler(parser, &CSaxReader::OnNamespaceStart, &CSaxReader::OnNamespaceEnd);
    XML_SetStartDoctypeDeclHandler(parser, &CSaxReader::OnDoctype);
    XML_SetExternalEntityRefHandler(parser, &CSaxReader::OnExternalEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    if (m_handler != nullptr) Deliver(m_handler->startDocument());
    bool done = SUCCEEDED(m_failure) && ParseWhole(parser, stream);
    while (!done && SUCCEEDED(m_failure)) {
      void* buffer = XML_GetBuffer(parser, static_cast<int>(kReadBlock));
      if (buffer == nullptr) {
        Fail(E_OUTOFMEMORY);
        break;
      }
      ULONG got = 0;
      const HRESULT readResult = stream->Read(buffer, static_cast<ULONG>(kReadBlock), &got);
      if (FAILED(readResult)) {
        Fail(readResult);
        break;
      }
      if (got > kReadBlock) {
        Fail(E_FAIL);  // a stream that claims more than it was asked for
        break;
      }
      done = got == 0;
      if (XML_ParseBuffer(parser, static_cast<int>(got), done ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
        RecordExpatError(parser);
        break;
      }
    }
    if (SUCCEEDED(m_failure) && m_handler != nullptr) Deliver(m_handler->endDocument());
    XML_ParserFree(parser);
    m_parser = nullptr;
    m_attributes.Reset();
    return FAILED(m_failure) ? m_failure : S_OK;
  }

  // An input that offers all it has left in one read has it read into one
  // buffer and parsed in one final piece: Expat then counts lines and columns
  // only where they are asked for. True when the parse is over (done or
  // failed); false to go on block by block, from the start or, should the
  // input give fewer bytes than it said, from where it stopped.
  bool ParseWhole(XML_Parser parser, ISequentialStream* stream) {
    ISaxWholeInput* whole = nullptr;
    if (FAILED(stream->QueryInterface(IID_ISaxWholeInput, reinterpret_cast<void**>(&whole))) || whole == nullptr) {
      return false;
    }
    ULONGLONG length = 0;
    const HRESULT asked = whole->GetWholeLength(&length);
    whole->Release();
    if (asked != S_OK || length == 0 || length > kMaxWholeInput) return false;
    void* buffer = XML_GetBuffer(parser, static_cast<int>(length));
    if (buffer == nullptr) return false;  // block by block needs far less room
    ULONG got = 0;
    const HRESULT readResult = stream->Read(buffer, static_cast<ULONG>(length), &got);
    if (FAILED(readResult)) {
      Fail(readResult);
      return true;
    }
    if (got > length) {
      Fail(E_FAIL);  // a stream that claims more than it was asked for
      return true;
    }
    const bool ended = got == length;
    if (XML_ParseBuffer(parser, static_cast<int>(got), ended ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      RecordExpatError(parser);
      return true;
    }
    return ended || FAILED(m_failure);
  }

  void RecordExpatError(XML_Parser parser) {
    const XML_Error code = XML_GetErrorCode(parser);
    m_error.expatCode = code;
    m_error.line = XML_GetCurrentLineNumber(parser);
    m_error.column = XML_GetCurrentColumnNumber(parser);
    m_error.message = XML_ErrorString(code);
    if (FAILED(m_failure)) return;  // stopped by us: the handler's or our own reason stands
    m_failure = code == XML_ERROR_NO_MEMORY ? E_OUTOFMEMORY : kInvalidData;
    m_error.hr = m_failure;
  }

  void Fail(HRESULT hr) {
    if (SUCCEEDED(m_failure)) {
      m_failure = hr;
      m_error.hr = hr;
    }
    if (m_parser != nullptr) XML_StopParser(m_parser, XML_FALSE);
  }

  void Deliver(HRESULT hr) {
    if (FAILED(hr)) Fail(hr);
  }

  bool Active() const { return SUCCEEDED(m_failure) && m_handler != nullptr; }

  static void XMLCALL OnNamespaceStart(void* data, const XML_Char* prefix, const XML_Char* uri) {
    auto* self = static_cast<CSaxReader*>(data);
    if (FAILED(self->m_failure)) return;
    self->m_pendingDeclarations.emplace_back(prefix ? prefix : "", uri ? uri : "");
    self->m_pendingHasPrefix.push_back(prefix != nullptr);
  }

  static void XMLCALL OnNamespaceEnd(void*, const XML_Char*) {}

  static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<CSaxReader*>(data);
    if (!self->Active()) {
      self->m_pendingDeclarations.clear();
      self->m_pendingHasPrefix.clear();
      return;
    }
    CAttributes& attributes = self->m_attributes;
    attributes.Reset();
    // Declarations first, as attributes named xmlns or xmlns:p.
    for (std::size_t i = 0; i < self->m_pendingDeclarations.size(); ++i) {
      const auto& [prefix, uri] = self->m_pendingDeclarations[i];
      Attribute& a = attributes.Next();
      a.rawName.clear();
      a.namesConverted = false;
      a.uri.assign(kXmlnsUri);
      if (self->m_pendingHasPrefix[i]) {
        a.local.assign(prefix);
        a.qname.assign("xmlns:");
        a.qname.append(prefix);
      } else {
        a.local.assign("xmlns");
        a.qname.assign("xmlns");
      }
      a.ownedValue.assign(uri);
      a.value = nullptr;  // read from ownedValue, which moves when the list grows
      a.xmlnsName = true;
      attributes.NoteXmlnsName();
    }
    self->m_pendingDeclarations.clear();
    self->m_pendingHasPrefix.clear();
    for (const XML_Char** p = atts; p[0] != nullptr; p += 2) {
      Attribute& a = attributes.Next();
      // Expat's names are never empty, so a declaration's slot never matches.
      if (!SameName(a.rawName, p[0])) {
        const NameParts parts = Split(p[0]);
        a.rawName.assign(p[0]);
        a.uri.assign(parts.uri);
        a.local.assign(parts.local);
        QualifiedName(parts, a.qname);
        a.namesConverted = false;
        a.xmlnsName = a.qname.compare(0, 5, "xmlns") == 0;
      }
      if (a.xmlnsName) attributes.NoteXmlnsName();
      a.value = p[1];
      a.valueLength = std::strlen(p[1]);
    }
    self->WidenName(name);
    self->Deliver(self->m_handler->startElement(self->m_uri.c_str(), static_cast<int>(self->m_uri.size()),
                                                self->m_local.c_str(), static_cast<int>(self->m_local.size()),
                                                self->m_qname.c_str(), static_cast<int>(self->m_qname.size()),
                                                &attributes));
  }

  static void XMLCALL OnEnd(void* data, const XML_Char* name) {
    auto* self = static_cast<CSaxReader*>(data);
    if (!self->Active()) return;  // nothing reaches the handler after a failure
    self->WidenName(name);
    self->Deliver(self->m_handler->endElement(self->m_uri.c_str(), static_cast<int>(self->m_uri.size()),
                                              self->m_local.c_str(), static_cast<int>(self->m_local.size()),
                                              self->m_qname.c_str(), static_cast<int>(self->m_qname.size())));
  }

  static void XMLCALL OnCharacters(void* data, const XML_Char* text, int length) {
    auto* self = static_cast<CSaxReader*>(data);
    if (!self->Active() || length <= 0) return;
    const std::size_t units = WidenKept(std::string_view(text, static_cast<std::size_t>(length)), self->m_text);
    self->Deliver(self->m_handler->characters(self->m_text.c_str(), static_cast<int>(units)));
  }

  static void XMLCALL OnProcessingInstruction(void* data, const XML_Char* target, const XML_Char* body) {
    auto* self = static_cast<CSaxReader*>(data);
    if (!self->Active()) return;
    self->m_nameKey.clear();  // m_local no longer holds the last element's name
    Widen(target, self->m_local);
    Widen(body ? body : "", self->m_text);
    self->Deliver(self->m_handler->processingInstruction(self->m_local.c_str(), static_cast<int>(self->m_local.size()),
                                                         self->m_text.c_str(), static_cast<int>(self->m_text.size())));
  }

  // Documents with a DOCTYPE are refused where it starts: no entity is declared,
  // expanded or loaded.
  static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<CSaxReader*>(data)->Fail(kInvalidData);
  }

  static int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char*) {
    auto* self = static_cast<CSaxReader*>(XML_GetUserData(parser));
    self->Fail(kInvalidData);
    return XML_STATUS_ERROR;
  }

  // An element's name into m_uri, m_local and m_qname; the same name as the
  // last one (a run of like elements, or an element's end after its start)
  // keeps them as they are.
  void WidenName(const char* name) {
    if (!m_nameKey.empty() && SameName(m_nameKey, name)) return;
    m_nameKey.clear();
    const NameParts parts = Split(name);
    Widen(parts.uri, m_uri);
    Widen(parts.local, m_local);
    QualifiedName(parts, m_scratch);
    Widen(m_scratch, m_qname);
    m_nameKey.assign(name);
  }

  std::atomic<ULONG> m_refs{1};
  ISAXContentHandler* m_handler = nullptr;
  XML_Parser m_parser = nullptr;
  HRESULT m_failure = S_OK;
  SaxParseError m_error;
  CAttributes m_attributes;
  std::vector<std::pair<std::string, std::string>> m_pendingDeclarations;
  std::vector<bool> m_pendingHasPrefix;
  std::u16string m_uri, m_local, m_qname, m_text;
  std::string m_scratch;
  std::string m_nameKey;  // Expat's name of what m_uri, m_local and m_qname hold; empty for none
};

}  // namespace

HRESULT SaxCreateReader(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* reader = new (std::nothrow) CSaxReader();
  if (reader == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = reader->QueryInterface(riid, object);
  reader->Release();
  return hr;
}

bool SaxGetLastError(ISAXXMLReader* reader, SaxParseError* error) {
  auto* own = dynamic_cast<CSaxReader*>(reader);
  if (own == nullptr || error == nullptr) return false;
  *error = own->LastError();
  return true;
}

bool SaxMayHoldXmlnsNames(ISAXAttributes* attributes) {
  if (attributes == nullptr || typeid(*attributes) != typeid(CAttributes)) return true;
  return static_cast<const CAttributes*>(attributes)->HasXmlnsNames();
}
