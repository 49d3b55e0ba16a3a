/*
 * Builds an XPS package in a ZIP archive from parts that arrive in a fixed order: document,
 * sequence, then fixed documents, each followed by its pages, and finally CloseSender. The bag
 * property "InterleaveMode" selects between two ways of working. When interleaved, emitters write
 * content types, relationships and markup in pieces while the parts arrive. Otherwise the Send
 * methods only keep the parts, and CloseSender runs the Write methods over them. Both ways write
 * part data through WritePartData, and m_state enforces the order of the calls.
 */
#include "CXPSConsumer.h"

#include "CContentTypes.h"
#include "CException.h"
#include "CRelationships.h"
#include "CWorkingBuffer.h"
#include "CXPSDocument.h"
#include "CXPSFixedDocument.h"
#include "CXPSFixedDocumentSequence.h"
#include "CXPSFixedPage.h"
#include "CXPSPartColorProfile.h"
#include "CXPSPartFont.h"
#include "CXPSPartImage.h"
#include "CXPSPartPrintTicket.h"
#include "CXPSPartRelationships.h"
#include "CXPSPartResourceDictionary.h"
#include "CXPSPartThumbnail.h"
#include "PartNames.h"
#include "atl/CComBSTR.h"
#include "memory/Memory.h"

namespace Korv {

namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
constexpr char kContentTypesName[] = "[Content_Types].xml";

template <class T>
CComPtr<T> QueryAs(IUnknown* object, REFIID iid) {
  // A null object and an interface that is not supported give the same empty pointer, so callers
  // can use this as a plain test. A successful QueryInterface has already added the reference that
  // answer then owns.
  CComPtr<T> answer;
  if (object == nullptr) return answer;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&answer)))) answer = nullptr;
  return answer;
}

// A part name from a URI: converted to UTF-8 and normalised.
CStringA NameFromUri(const WCHAR* uri) {
  CStringA name(uri);
  KORV_CHECK_HR(NormalisePartName(name));
  return name;
}

template <class TPart>
CStringA NameOf(TPart* part) {
  // A missing part is thrown as an error here, so callers may pass a pointer they have not
  // checked.
  KORV_CHECK_POINTER(part);
  CComBSTR uri;
  KORV_CHECK_HR(part->GetUri(&uri));
  return NameFromUri(uri);
}

// The table index of a content-type string; 22 when it is not in the table.
EXPSContentType ContentTypeOf(const WCHAR* text) {
  EXPSContentType type = ContentType_Unknown;
  KORV_CHECK(CContentTypes::ContentTypeFromString(text, &type), kNotFound);
  return type;
}

EXPSContentType ThumbnailType(IPartThumbnail* thumbnail) {
  CComBSTR text;
  KORV_CHECK_HR(thumbnail->GetThumbnailProperties(&text));
  KORV_CHECK(text != nullptr, E_POINTER);
  return ContentTypeOf(text);
}

// The thumbnail of the document, or none.
CComPtr<IPartThumbnail> ThumbnailOf(IXpsDocument* document) {
  CComPtr<IPartThumbnail> thumbnail;
  if (document == nullptr) return thumbnail;
  const HRESULT hr = document->GetThumbnail(&thumbnail);
  // Only "not found" counts as having no thumbnail. Any other failure is thrown, so that a
  // thumbnail which could not be fetched is not silently left out of the package.
  if (hr == kNotFound) return nullptr;
  KORV_CHECK_HR(hr);
  return thumbnail;
}

// The print ticket of a part, or none. strict: a failure other than "not
// found" is thrown (the deferred writers); otherwise any failure means none.
template <class TPart>
CComPtr<IPartPrintTicket> PrintTicketOf(TPart* part, bool strict) {
  CComPtr<IPartPrintTicket> ticket;
  const HRESULT hr = part->GetPrintTicket(&ticket);
  if (FAILED(hr)) {
    if (strict && hr != kNotFound) KORV_THROW(hr);
    return nullptr;
  }
  return ticket;
}

// The resource parts of a page.
CComPtr<IXpsPartIterator> ResourcesOf(IFixedPage* page) {
  CComPtr<IXpsPartIterator> iterator;
  KORV_CHECK_HR(page->GetXpsPartIterator(&iterator));
  KORV_CHECK(iterator != nullptr, E_UNEXPECTED);
  return iterator;
}

// The name of a resource: the part's own URI when it has one, so that its
// entry and every reference to it agree; else the URI the iterator gave.
CStringA ResourceName(const WCHAR* uri, IUnknown* object) {
  CComPtr<IPartBase> base = QueryAs<IPartBase>(object, IID_IPartBase);
  if (base != nullptr) return NameOf(base.p);
  KORV_CHECK_POINTER(uri);
  return NameFromUri(uri);
}

// Bit 4 of a font's restriction: embedding for preview and print only.
bool IsRestricted(IPartFont2* font) {
  CComPtr<IPrintReadStream> stream;
  // The stream is not read here, but a font that cannot supply it fails before its restriction is
  // asked for.
  KORV_CHECK_HR(font->GetStream(&stream));
  EXpsFontRestriction restriction = Xps_Restricted_Font_Installable;
  KORV_CHECK_HR(font->GetFontRestriction(&restriction));
  // The bit is masked out rather than the value compared, so a font that carries other restriction
  // bits as well still counts.
  return (static_cast<DWORD>(restriction) & Xps_Restricted_Font_PreviewPrint) != 0;
}

void AppendOverride(CStringA& text, const CStringA& name, EXPSContentType type) {
  CStringA line;
  KORV_CHECK_HR(CContentTypes::FormatOverride(name.GetString(), type, &line));
  text += line;
}

}  // namespace

CXPSConsumer::CXPSConsumer(IPrintWriteStream* output, IPropertyMap* bag) {
  KORV_CHECK(output != nullptr && bag != nullptr, E_POINTER);
  m_bag = bag;
  m_bag->AddRef();
  const HRESULT hr = m_archive.SetStream(output);
  // The destructor does not run for an object whose constructor throws, so the reference to the
  // bag has to be given back here.
  if (FAILED(hr)) {
    m_bag->Release();
    m_bag = nullptr;
    KORV_THROW(hr);
  }
}

CXPSConsumer::~CXPSConsumer() {
  // Nothing that was kept is written at this point. Without an earlier CloseSender, parts held
  // back for the deferred writers are released and do not reach the package.
  ReleaseKeptParts();
  if (m_bag != nullptr) m_bag->Release();
  // The write archive finishes an unfinished ZIP file and closes the stream.
}

// Makes the key under which a part name is put into a name set. The name goes through the
// archive's own NameKey, so the sets here treat two spellings as one part exactly when their
// archive keys are equal.
CComBSTR CXPSConsumer::NameSetKey(const CStringA& name) {
  CComBSTR key;
  // AnsiToBstr returns a new string; Attach takes it over without a copy, and the key frees it.
  key.Attach(AnsiToBstr(CXPSWriteArchive::NameKey(name.GetString()).c_str()));
  KORV_CHECK(key != nullptr, E_OUTOFMEMORY);
  return key;
}

CStringA CXPSConsumer::MakeRelationshipsPartName(const CStringA& name) {
  // An empty name stands for the package itself. The result has no leading "/", which
  // WriteContentTypes adds for its Override.
  if (name.IsEmpty()) return CStringA("_rels/.rels");
  CStringA relsName;
  KORV_CHECK_HR(CXPSPartRelationships::GetRelsPartName(name, &relsName));
  return relsName;
}

// Reads the mode from the bag on the first call and remembers it in m_mode, where 0 means not read
// yet. Later changes to the property therefore have no effect. A failure to read it, or a value of
// a wrong type, is thrown before m_mode is set, so the next call reads again.
bool CXPSConsumer::IsInterleaved() {
  if (m_mode == 0) {
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = m_bag->GetProperty(u"InterleaveMode", &value);
    // A property that is not in the bag leaves this value in place, which means parts are not
    // interleaved.
    LONG mode = 1;
    if (hr != kNotFound) {
      KORV_CHECK_HR(hr);
      ULONGLONG number = 0;
      bool integer = true;
      switch (value.vt) {
        case VT_EMPTY: break;
        // Signed values are widened with their sign, so -1 becomes the largest 64-bit number. It
        // cannot be mistaken for 2 and ends as mode 3.
        case VT_I1: number = static_cast<ULONGLONG>(static_cast<LONGLONG>(value.cVal)); break;
        case VT_UI1: number = value.bVal; break;
        case VT_I2: number = static_cast<ULONGLONG>(static_cast<LONGLONG>(value.iVal)); break;
        case VT_UI2: number = value.uiVal; break;
        case VT_I4: number = static_cast<ULONGLONG>(static_cast<LONGLONG>(value.lVal)); break;
        case VT_UI4: number = value.ulVal; break;
        case VT_INT: number = static_cast<ULONGLONG>(static_cast<LONGLONG>(value.intVal)); break;
        case VT_UINT: number = value.uintVal; break;
        case VT_I8: number = static_cast<ULONGLONG>(value.llVal); break;
        case VT_UI8: number = value.ullVal; break;
        default: integer = false; break;
      }
      // Cleared before the type check throws, so that a string or object in a rejected value is
      // still freed. The number has already been copied out.
      VariantClear(&value);
      KORV_CHECK(integer, E_INVALIDARG);
      // Only exactly 2 interleaves; every other value keeps whole parts.
      mode = number == 2 ? 2 : (number == 0 ? 1 : 3);
    }
    m_mode = mode;
    // The emitters are set up only in the mode that uses them, and before the first Send method
    // touches one.
    if (m_mode == 2) InitEmitters();
  }
  return m_mode == 2;
}

void CXPSConsumer::InitEmitters() {
  CXPSPartEmitter* emitters[] = {&m_contentTypesEmitter, &m_packageRelsEmitter, &m_sequenceEmitter,
                                 &m_sequenceRelsEmitter, &m_documentEmitter,    &m_documentRelsEmitter,
                                 &m_pageRelsEmitter};
  // Every emitter writes to the same archive with the same compression. Only the content types
  // have a fixed name and are named right away; the others get their names when the part they
  // belong to arrives.
  for (CXPSPartEmitter* emitter : emitters) KORV_CHECK_HR(emitter->Init(&m_archive, m_compression));
  KORV_CHECK_HR(m_contentTypesEmitter.SetPartName(kContentTypesName));
}

HRESULT CXPSConsumer::SendXpsUnknown(IUnknown* unknown) {
  if (unknown == nullptr) return E_INVALIDARG;
  // The object itself is not written. The call only pushes out what the archive already holds, and
  // it neither checks nor changes the state.
  return m_archive.Flush();
}

HRESULT CXPSConsumer::SendXpsDocument(IXpsDocument* document) {
  if (document == nullptr || m_state != Initial) return E_INVALIDARG;
  // The state moves on before any work is done, so a call that fails later cannot be repeated: a
  // second document gets E_INVALIDARG.
  m_state = DocumentSent;
  KORV_TRY {
    if (!IsInterleaved()) {
      m_document = document;
      return S_OK;
    }
    m_fontsSeen.clear();
    const CStringA relsName = MakeRelationshipsPartName(CStringA());
    KORV_CHECK_HR(m_packageRelsEmitter.SetPartName(relsName.GetString()));
    KORV_CHECK_HR(m_contentTypesEmitter.Emit(relsName.GetString(), ContentType_Relationships));
    CComPtr<IPartThumbnail> thumbnail;
    const HRESULT got = document->GetThumbnail(&thumbnail);
    if (got != kNotFound) KORV_CHECK_HR(got);
    if (SUCCEEDED(got) && thumbnail != nullptr) {
      const CStringA name = NameOf(thumbnail.p);
      const EXPSContentType type = ThumbnailType(thumbnail);
      // Without an Override the package would hold a part of no content type.
      KORV_CHECK(type != ContentType_Unknown, kNotFound);
      // The content type and the relationship go to emitters that stay open for later parts, while
      // the thumbnail's bytes become an entry of their own.
      KORV_CHECK_HR(m_contentTypesEmitter.Emit(name.GetString(), type));
      KORV_CHECK_HR(m_packageRelsEmitter.Emit(name.GetString(), RelationshipType_Thumbnail));
      WritePartData(thumbnail);
    }
    KORV_CHECK_HR(m_archive.Flush());
    if (SUCCEEDED(got)) return got;
  }
  KORV_CATCH_RETURN
}

// Writes the print ticket of a sequence, document or page in interleaved mode and relates it to
// that part. The caller must already have given relsEmitter the name in relsName. A ticket that
// cannot be fetched is treated as absent, whatever the failure.
template <class TPart>
void CXPSConsumer::EmitPrintTicket(TPart* part, const CStringA& relsName, CRelationshipsEmitter& relsEmitter) {
  CComPtr<IPartPrintTicket> ticket = PrintTicketOf(part, false);
  if (ticket == nullptr) return;
  const CStringA ticketName = NameOf(ticket.p);
  // The relationships part is given its content type only after a ticket was found, because the
  // ticket is what puts a relationship into it.
  KORV_CHECK_HR(m_contentTypesEmitter.Emit(relsName.GetString(), ContentType_Relationships));
  KORV_CHECK_HR(m_contentTypesEmitter.Emit(ticketName.GetString(), ContentType_PrintTicket));
  KORV_CHECK_HR(relsEmitter.Emit(ticketName.GetString(), RelationshipType_PrintTicket));
  WritePartData(ticket);
}

HRESULT CXPSConsumer::SendFixedDocumentSequence(IFixedDocumentSequence* sequence) {
  if (sequence == nullptr || m_state != DocumentSent) return E_INVALIDARG;
  // Set before the work, as in SendXpsDocument: one sequence is accepted for a package, even if
  // writing it fails.
  m_state = SequenceSent;
  KORV_TRY {
    if (!IsInterleaved()) {
      m_sequence = sequence;
      return S_OK;
    }
    const CStringA name = NameOf(sequence);
    const CStringA relsName = MakeRelationshipsPartName(name);
    KORV_CHECK_HR(m_sequenceRelsEmitter.SetPartName(relsName.GetString()));
    KORV_CHECK_HR(m_sequenceEmitter.SetPartName(name.GetString()));
    KORV_CHECK_HR(m_contentTypesEmitter.Emit(name.GetString(), ContentType_FixedDocumentSequence));
    KORV_CHECK_HR(m_packageRelsEmitter.Emit(name.GetString(), RelationshipType_FixedRepresentation));
    EmitPrintTicket(sequence, relsName, m_sequenceRelsEmitter);
    KORV_CHECK_HR(m_archive.Flush());
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSConsumer::SendFixedDocument(IFixedDocument* document) {
  // PageSent is accepted so that further documents can follow. A document directly after another
  // is refused, since the state is still DocumentOpen; a fixed document thus needs at least one
  // page before the next.
  if (document == nullptr || (m_state != SequenceSent && m_state != PageSent)) return E_INVALIDARG;
  m_state = DocumentOpen;
  // When interleaved, both emitters of the previous document are closed before either result is
  // checked, so a failure in the markup does not keep the relationships from being closed. For the
  // first document there is nothing to end, and Close has to accept that.
  KORV_TRY {
    if (!IsInterleaved()) {
      m_documents.push_back(CComPtr<IFixedDocument>(document));
      // Pages do not say which document they belong to. SendFixedPage pairs them with this pointer
      // until the next document replaces it.
      m_currentDocument = document;
      return S_OK;
    }
    // The previous fixed document's last pieces: a failure is returned, as
    // the next document must not continue a part left without its end.
    const HRESULT closedMarkup = m_documentEmitter.Close();
    const HRESULT closedRels = m_documentRelsEmitter.Close();
    KORV_CHECK_HR(closedMarkup);
    KORV_CHECK_HR(closedRels);
    // Every fixed document that uses a restricted font relates it.
    m_fontsSeen.clear();
    const CStringA name = NameOf(document);
    const CStringA relsName = MakeRelationshipsPartName(name);
    KORV_CHECK_HR(m_documentRelsEmitter.SetPartName(relsName.GetString()));
    KORV_CHECK_HR(m_documentEmitter.SetPartName(name.GetString()));
    KORV_CHECK_HR(m_contentTypesEmitter.Emit(name.GetString(), ContentType_FixedDocument));
    KORV_CHECK_HR(m_sequenceEmitter.Emit(name.GetString()));
    EmitPrintTicket(document, relsName, m_documentRelsEmitter);
    KORV_CHECK_HR(m_archive.Flush());
  }
  KORV_CATCH_RETURN
}

// When interleaved, the order within a page is: ticket, resources, page relationships, page. The
// page's own data comes last, so that a consumer reading from the front has met everything the
// page needs. The document markup gets its reference to the page before any of this.
HRESULT CXPSConsumer::SendFixedPage(IFixedPage* page) {
  if (page == nullptr) return E_POINTER;
  if (m_state != DocumentOpen && m_state != PageSent) return E_INVALIDARG;
  m_state = PageSent;
  // The write stream is requested in both modes although nothing is written to it here; a page
  // that cannot supply one is refused.
  KORV_TRY {
    CComPtr<IPrintWriteStream> writeStream;
    KORV_CHECK_HR(page->GetWriteStream(&writeStream));
    KORV_CHECK(writeStream != nullptr, E_UNEXPECTED);
    if (!IsInterleaved()) {
      KORV_CHECK(m_currentDocument != nullptr, E_FAIL);
      // Pages of all documents share one list in the order sent. The document stored beside the
      // page lets WriteFixedDocuments pick out its own.
      m_pages.emplace_back(m_currentDocument, CComPtr<IFixedPage>(page));
      return S_OK;
    }
    const CStringA name = NameOf(page);
    const CStringA relsName = MakeRelationshipsPartName(name);
    KORV_CHECK_HR(m_pageRelsEmitter.SetPartName(relsName.GetString()));
    KORV_CHECK_HR(m_contentTypesEmitter.Emit(name.GetString(), ContentType_FixedPage));
    KORV_CHECK_HR(m_documentEmitter.Emit(name.GetString()));
    EmitPrintTicket(page, relsName, m_pageRelsEmitter);
    CComPtr<IXpsPartIterator> iterator = ResourcesOf(page);
    for (; !iterator->IsDone(); iterator->Next()) {
      CComBSTR uri;
      CComPtr<IUnknown> object;
      KORV_CHECK_HR(iterator->Current(&uri, &object));
      KORV_CHECK(object != nullptr, E_UNEXPECTED);
      // The interface check and the type check both come before the emitters are called, so a
      // resource that is refused leaves no content type or relationship behind.
      CComPtr<IPartBase> base = QueryAs<IPartBase>(object, IID_IPartBase);
      KORV_CHECK(base != nullptr, E_UNEXPECTED);
      const EXPSContentType type = GetResourceContentType(object);
      // Refused before anything of it is written, as the deferred writers do.
      KORV_CHECK(type != ContentType_Unknown, E_FAIL);
      const CStringA resourceName = ResourceName(uri, object);
      // Both font types are examined, because a restricted font is related to the fixed document
      // in addition to the page's required-resource relationship.
      if (type == ContentType_OpenType || type == ContentType_ObfuscatedOpenType) {
        AddRestrictedFont(resourceName, object);
      }
      // Sent inside the loop, so a page without resources does not announce a relationships part
      // here; with a ticket, EmitPrintTicket has already done so.
      KORV_CHECK_HR(m_contentTypesEmitter.Emit(relsName.GetString(), ContentType_Relationships));
      KORV_CHECK_HR(m_contentTypesEmitter.Emit(resourceName.GetString(), type));
      KORV_CHECK_HR(m_pageRelsEmitter.Emit(resourceName.GetString(), RelationshipType_RequiredResource));
      WritePartData(base);
    }
    KORV_CHECK_HR(m_pageRelsEmitter.Close());
    WritePartData(page);
    KORV_CHECK_HR(m_archive.Flush());
  }
  KORV_CATCH_RETURN
}

// Ends the open parts from the inside outwards: page, document, sequence, package, and the content
// types last. The first failure is thrown and the remaining emitters are not closed by this
// method. The page relationships have usually been closed by SendFixedPage, so Close must tolerate
// a second call.
void CXPSConsumer::CloseEmitters() {
  CXPSPartEmitter* emitters[] = {&m_pageRelsEmitter,    &m_documentEmitter,     &m_documentRelsEmitter,
                                 &m_sequenceEmitter,    &m_sequenceRelsEmitter, &m_packageRelsEmitter,
                                 &m_contentTypesEmitter};
  for (CXPSPartEmitter* emitter : emitters) KORV_CHECK_HR(emitter->Close());
}

HRESULT CXPSConsumer::CloseSender() {
  // Closing again is harmless and reports success, even if the first close returned a failure.
  if (m_state == Closed) return S_OK;
  // A package may be closed when nothing was sent or when the last thing sent was a page. After a
  // document, a sequence or a fixed document without pages the structure is incomplete, so the
  // kept parts are dropped and the call is refused.
  if (m_state != Initial && m_state != PageSent) {
    ReleaseKeptParts();
    return E_INVALIDARG;
  }
  // Set before writing, so a failed close is not run a second time over a half-written archive.
  m_state = Closed;
  HRESULT result = S_OK;
  KORV_TRY {
    if (IsInterleaved()) {
      CloseEmitters();
    } else {
      // These calls go from the package down to the pages and share one relationship counter, so
      // their order also decides the numbers in the relationships.
      WriteContentTypes();
      WritePackageRelationships();
      WriteFixedDocumentSequence();
      WriteFixedDocuments();
      WriteFixedPages();
    }
  }
  KORV_CATCH_HR(result)
  // The ZIP file is finished whatever the close steps returned, so that what
  // was written is a readable archive, and a failure of its end is reported.
  const HRESULT finished = m_archive.Finish();
  // The first failure is the one reported. The result of finishing the archive counts only when
  // the steps before it succeeded.
  if (SUCCEEDED(result)) result = finished;
  ReleaseKeptParts();
  return result;
}

// Creates an empty part for the caller to fill. Documents, sequences and fixed documents have no
// data of their own, so they return early with *writeStream null. The other parts return a stream,
// and the pair of part and stream is remembered in m_partStreams, where WritePartData later finds
// the bytes that were written.
HRESULT CXPSConsumer::GetNewEmptyPart(const WCHAR* uri, REFIID riid, void** newObject,
                                      IPrintWriteStream** writeStream) {
  if (uri == nullptr) return E_INVALIDARG;
  if (newObject == nullptr || writeStream == nullptr) return E_POINTER;
  *newObject = nullptr;
  *writeStream = nullptr;
  KORV_TRY {
    const CStringA name(uri);
    const bool document = IsEqualIID(riid, IID_IXpsDocument);
    const bool sequence = IsEqualIID(riid, IID_IFixedDocumentSequence);
    const bool fixedDocument = IsEqualIID(riid, IID_IFixedDocument);
    const bool page = IsEqualIID(riid, IID_IFixedPage);
    if (document || sequence || fixedDocument || page) {
      CComPtr<IXPSPartRelationships> relationships;
      KORV_CHECK_HR(CXPSPartRelationships::Create(name.GetString(), true, nullptr, &relationships));
      KORV_CHECK(relationships != nullptr, E_OUTOFMEMORY);
      if (document) {
        *newObject = static_cast<IXpsDocument*>(new CXPSDocument(relationships));
        return S_OK;
      }
      if (sequence) {
        *newObject = static_cast<IFixedDocumentSequence*>(new CXPSFixedDocumentSequence(relationships, name));
        return S_OK;
      }
      if (fixedDocument) {
        *newObject = static_cast<IFixedDocument*>(new CXPSFixedDocument(relationships, name));
        return S_OK;
      }
    }
    CComPtr<IPrintWriteStream> stream;
    CComPtr<IUnknown> made;
    if (page) {
      CComPtr<IXPSPartRelationships> relationships;
      KORV_CHECK_HR(CXPSPartRelationships::Create(name.GetString(), true, nullptr, &relationships));
      KORV_CHECK(relationships != nullptr, E_OUTOFMEMORY);
      // The constructor supplies the write stream through its last argument. The new object
      // already carries its first reference, which Attach takes over without adding another.
      made.Attach(static_cast<IPartBase*>(new CXPSFixedPage(relationships, name, nullptr, &stream)));
    } else if (IsEqualIID(riid, IID_IPartImage)) {
      made.Attach(static_cast<IPartBase*>(new CXPSPartImage(name, nullptr, &stream)));
    } else if (IsEqualIID(riid, IID_IPartThumbnail)) {
      made.Attach(static_cast<IPartBase*>(new CXPSPartThumbnail(name, nullptr, &stream)));
    } else if (IsEqualIID(riid, IID_IPartFont) || IsEqualIID(riid, IID_IPartFont2)) {
      // Both font interfaces lead to the same class. A new font starts as plain OpenType; when it
      // is sent, GetResourceContentType asks the font's options again.
      made.Attach(static_cast<IPartBase*>(new CXPSPartFont(name, ContentType_OpenType, nullptr, &stream)));
    } else if (IsEqualIID(riid, IID_IPartPrintTicket)) {
      made.Attach(static_cast<IPartBase*>(new CXPSPartPrintTicket(name, nullptr, &stream)));
    } else if (IsEqualIID(riid, IID_IPartColorProfile)) {
      made.Attach(static_cast<IPartBase*>(new CXPSPartColorProfile(name, nullptr, &stream)));
    } else if (IsEqualIID(riid, IID_IPartResourceDictionary)) {
      made.Attach(static_cast<IPartBase*>(new CXPSPartResourceDictionary(name, nullptr, &stream)));
    } else {
      // Both out pointers were cleared above, so a caller asking for an unsupported interface is
      // left with null in each.
      return E_NOTIMPL;
    }
    CComPtr<IPartBase> base = QueryAs<IPartBase>(made, IID_IPartBase);
    CComPtr<IXPSWriteStream> written = QueryAs<IXPSWriteStream>(stream, IID_IXPSWriteStream);
    KORV_CHECK(base != nullptr && written != nullptr, E_UNEXPECTED);
    m_partStreams[base.p] = CPartStream(base, written);
    *newObject = base.Detach();
    *writeStream = stream.Detach();
  }
  KORV_CATCH_RETURN
}

// Finds the type by asking the part for one interface after another; the first that answers
// decides. Images and thumbnails name their type as a string, fonts derive it from their options,
// and the remaining kinds have a fixed type. The part's name or extension plays no role.
EXPSContentType CXPSConsumer::GetResourceContentType(IUnknown* part) {
  KORV_CHECK_POINTER(part);
  if (CComPtr<IPartImage> image = QueryAs<IPartImage>(part, IID_IPartImage); image != nullptr) {
    CComBSTR text;
    KORV_CHECK_HR(image->GetImageProperties(&text));
    return ContentTypeOf(text);
  }
  if (CComPtr<IPartFont> font = QueryAs<IPartFont>(part, IID_IPartFont); font != nullptr) {
    CComBSTR text;
    EXpsFontOptions options = Font_Normal;
    KORV_CHECK_HR(font->GetFontProperties(&text, &options));
    return options == Font_Obfuscate ? ContentType_ObfuscatedOpenType : ContentType_OpenType;
  }
  if (CComPtr<IPartThumbnail> thumbnail = QueryAs<IPartThumbnail>(part, IID_IPartThumbnail); thumbnail != nullptr) {
    return ThumbnailType(thumbnail);
  }
  if (QueryAs<IPartPrintTicket>(part, IID_IPartPrintTicket) != nullptr) return ContentType_PrintTicket;
  if (QueryAs<IPartColorProfile>(part, IID_IPartColorProfile) != nullptr) return ContentType_IccProfile;
  if (QueryAs<IPartResourceDictionary>(part, IID_IPartResourceDictionary) != nullptr) {
    return ContentType_ResourceDictionary;
  }
  KORV_THROW_DESC(E_UNEXPECTED, u"Unknown content type");
}

// Relates a restricted font to the current fixed document in interleaved mode. It relies on
// SendFixedDocument having named m_documentRelsEmitter and cleared m_fontsSeen, which makes the
// check run once per font and document.
void CXPSConsumer::AddRestrictedFont(const CStringA& name, IUnknown* part) {
  CComPtr<IPartFont2> font = QueryAs<IPartFont2>(part, IID_IPartFont2);
  // A font that offers only the older interface cannot report a restriction, so it gets no
  // relationship.
  if (font == nullptr) return;
  CComBSTR key = NameSetKey(name);
  if (m_fontsSeen.count(key) != 0) return;
  if (IsRestricted(font)) {
    CStringA relsName;
    KORV_CHECK_HR(m_documentRelsEmitter.GetPartName(&relsName));
    KORV_CHECK_HR(m_contentTypesEmitter.Emit(relsName.GetString(), ContentType_Relationships));
    KORV_CHECK_HR(m_documentRelsEmitter.Emit(name.GetString(), RelationshipType_RestrictedFont));
  }
  // Unrestricted fonts are remembered too, which saves asking again on later pages. The key is
  // added after the emitters succeeded, so a failed font does not count as handled.
  m_fontsSeen.insert(std::move(key));
}

// Writes a part's bytes as one archive entry, taking them from the first source that applies: the
// stream kept by GetNewEmptyPart, the filled write stream of a page, or the part's read stream.
// Relationships and content types are left to the callers.
void CXPSConsumer::WritePartData(IPartBase* part) {
  KORV_CHECK_POINTER(part);
  const CStringA name = NameOf(part);

  // The search goes by object address, not by name, so it finds only parts that this object
  // created itself.
  const auto kept = m_partStreams.find(part);
  if (kept != m_partStreams.end()) {
    IXPSWriteStream* stream = kept->second.second;
    // The stream is closed before its data is taken, so the caller can no longer add bytes that
    // would be missing from the entry.
    stream->Close();
    void* data = nullptr;
    ULONG size = 0;
    KORV_CHECK_HR(stream->GetData(&data, &size));
    static const BYTE kNothing = 0;
    // A part created but never filled may have no buffer. It is still written, with size 0 and a
    // valid address, so that relationships to it do not point at nothing.
    KORV_CHECK_HR(m_archive.WriteEntry(name.GetString(), data != nullptr ? data : &kNothing, size, m_compression));
    return;
  }

  // A page whose write stream a filter filled is written from those bytes.
  if (CComPtr<IFixedPage> page = QueryAs<IFixedPage>(part, IID_IFixedPage); page != nullptr) {
    CComPtr<IPrintWriteStream> writeStream;
    KORV_CHECK_HR(page->GetWriteStream(&writeStream));
    CComPtr<IXPSWriteStream> written = QueryAs<IXPSWriteStream>(writeStream, IID_IXPSWriteStream);
    if (written != nullptr) {
      written->Close();
      void* data = nullptr;
      ULONG size = 0;
      KORV_CHECK_HR(written->GetData(&data, &size));
      // An empty write stream means that nobody replaced the page, so its original content is read
      // below.
      if (size != 0) {
        KORV_CHECK_HR(m_archive.WriteEntry(name.GetString(), data, size, m_compression));
        return;
      }
    }
  }

  CComPtr<IPrintReadStream> stream;
  KORV_CHECK_HR(part->GetStream(&stream));
  KORV_CHECK(stream != nullptr, E_UNEXPECTED);
  ULONGLONG size = 0;
  // Seeking to the end gives the size. The stream must then go back to the start, or the loop
  // would read nothing.
  KORV_CHECK_HR(stream->Seek(0, STREAM_SEEK_END, &size));
  // ZIP entries without Zip64 records hold at most 32-bit sizes.
  KORV_CHECK(size <= 0xFFFFFFFFULL, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  ULONGLONG position = 0;
  KORV_CHECK_HR(stream->Seek(0, STREAM_SEEK_SET, &position));
  CWorkingBuffer buffer;
  void* data = nullptr;
  KORV_CHECK_HR(buffer.Reserve(static_cast<std::size_t>(size), &data));
  KORV_CHECK(data != nullptr, E_OUTOFMEMORY);
  // A pipeline stream may deliver less per call than asked.
  ULONG total = 0;
  while (total < size) {
    ULONG read = 0;
    BOOL end = FALSE;
    // For a size of 100000 and a first call that delivers 65536 bytes, the second call asks for
    // 34464 at offset 65536. The size check above keeps the casts to 32 bits exact.
    KORV_CHECK_HR(stream->ReadBytes(static_cast<BYTE*>(data) + total, static_cast<ULONG>(size - total), &read, &end));
    total += read;
    // The bytes are counted before this test, since the last piece may arrive together with the
    // end flag. Stopping on 0 bytes prevents an endless loop.
    if (read == 0 || end) break;
  }
  // A stream that ends early is an error, so no shortened entry is written. An empty part passes,
  // with 0 equal to 0.
  KORV_CHECK(total == size, E_UNEXPECTED);
  KORV_CHECK_HR(m_archive.WriteEntry(name.GetString(), data, static_cast<ULONG>(size), m_compression));
}

// Lets go of the parts held for the deferred writers and of the streams handed out by
// GetNewEmptyPart. When interleaved only the latter exist, and they stay until this call, because
// WritePartData does not remove them.
void CXPSConsumer::ReleaseKeptParts() noexcept {
  m_documents.clear();
  m_pages.clear();
  m_partStreams.clear();
  m_document = nullptr;
  m_sequence = nullptr;
  m_currentDocument = nullptr;
}

// Formats one relationship with the next number. The counter runs on through all relationships
// parts of the deferred writers, so no number is used twice in the package. With the counter at 4
// the line gets 5, and the counter moves to 5 only after the formatting succeeded.
CStringA CXPSConsumer::NextRelationship(const CStringA& target, EXPSRelationshipType type) {
  CStringA line;
  KORV_CHECK_HR(CRelationships::FormatRelationship(target.GetString(), type, m_relationshipNumber + 1, &line));
  ++m_relationshipNumber;
  return line;
}

// Lists the content types of the kept parts by walking them in the order sequence, documents,
// pages. It has to reach the same parts as the writers that follow, because a part written without
// an entry here would have no content type.
void CXPSConsumer::WriteContentTypes() {
  CStringA text = kXmlDeclaration;
  text += CContentTypesEmitter::kStartTag;
  // Each part is listed once, however often it is met.
  CNameSet listed;
  const auto add = [&](const CStringA& name, EXPSContentType type) {
    // The insertion tells whether the name is new, so a font shared by ten pages yields one
    // Override.
    if (listed.insert(NameSetKey(name)).second) AppendOverride(text, name, type);
  };
  const auto isNew = [&](const CStringA& name) { return listed.count(NameSetKey(name)) == 0; };

  if (CComPtr<IPartThumbnail> thumbnail = ThumbnailOf(m_document); thumbnail != nullptr) {
    const CStringA name = NameOf(thumbnail.p);
    if (isNew(name)) add(name, ThumbnailType(thumbnail));
  }
  // Without a sequence there is no package to describe, so nothing is written; closing straight
  // after construction ends here.
  if (m_sequence == nullptr) return;
  add(CStringA("/") + MakeRelationshipsPartName(CStringA()), ContentType_Relationships);
  const CStringA sequenceName = NameOf(m_sequence.p);
  add(sequenceName, ContentType_FixedDocumentSequence);
  if (CComPtr<IPartPrintTicket> ticket = PrintTicketOf(m_sequence.p, true); ticket != nullptr) {
    add(NameOf(ticket.p), ContentType_PrintTicket);
  }
  add(MakeRelationshipsPartName(sequenceName), ContentType_Relationships);

  for (const CComPtr<IFixedDocument>& document : m_documents) {
    const CStringA name = NameOf(document.p);
    add(name, ContentType_FixedDocument);
    if (CComPtr<IPartPrintTicket> ticket = PrintTicketOf(document.p, true); ticket != nullptr) {
      add(NameOf(ticket.p), ContentType_PrintTicket);
    }
    add(MakeRelationshipsPartName(name), ContentType_Relationships);
  }

  for (const CPageEntry& entry : m_pages) {
    IFixedPage* page = entry.second;
    const CStringA name = NameOf(page);
    add(name, ContentType_FixedPage);
    if (CComPtr<IPartPrintTicket> ticket = PrintTicketOf(page, true); ticket != nullptr) {
      add(NameOf(ticket.p), ContentType_PrintTicket);
    }
    CComPtr<IXpsPartIterator> iterator = ResourcesOf(page);
    for (; !iterator->IsDone(); iterator->Next()) {
      CComBSTR uri;
      CComPtr<IUnknown> object;
      KORV_CHECK_HR(iterator->Current(&uri, &object));
      KORV_CHECK(object != nullptr, E_POINTER);
      const CStringA resourceName = ResourceName(uri, object);
      // Tested before the type is determined, which spares a repeated resource the calls for its
      // properties.
      if (!isNew(resourceName)) continue;
      const EXPSContentType type = GetResourceContentType(object);
      KORV_CHECK(type != ContentType_Unknown, E_FAIL);
      add(resourceName, type);
    }
    add(MakeRelationshipsPartName(name), ContentType_Relationships);
  }
  text += CContentTypesEmitter::kEndTag;
  KORV_CHECK_HR(m_archive.WriteEntry(kContentTypesName, text.GetString(), static_cast<ULONG>(text.GetLength()),
                                     m_compression));
}

void CXPSConsumer::WritePackageRelationships() {
  CComPtr<IPartThumbnail> thumbnail = ThumbnailOf(m_document);
  // The thumbnail's data is an entry of its own, written before the relationships part that refers
  // to it.
  if (thumbnail != nullptr) WritePartData(thumbnail);
  if (m_sequence == nullptr) return;
  CStringA text = kXmlDeclaration;
  text += CRelationshipsEmitter::kStartTag;
  // The sequence takes the first number and the thumbnail the one after it.
  text += NextRelationship(NameOf(m_sequence.p), RelationshipType_FixedRepresentation);
  if (thumbnail != nullptr) text += NextRelationship(NameOf(thumbnail.p), RelationshipType_Thumbnail);
  text += CRelationshipsEmitter::kEndTag;
  const CStringA name = MakeRelationshipsPartName(CStringA());
  KORV_CHECK_HR(
      m_archive.WriteEntry(name.GetString(), text.GetString(), static_cast<ULONG>(text.GetLength()), m_compression));
}

void CXPSConsumer::WriteFixedDocumentSequence() {
  if (m_sequence == nullptr) return;
  const CStringA name = NameOf(m_sequence.p);
  CStringA text = kXmlDeclaration;
  text += CFixedDocumentSequenceEmitter::kStartTag;
  // The references follow the order in which the documents were sent, which is their reading
  // order.
  for (const CComPtr<IFixedDocument>& document : m_documents) {
    text += CFixedDocumentSequenceEmitter::FormatLine(NameOf(document.p).GetString());
  }
  text += CFixedDocumentSequenceEmitter::kEndTag;
  KORV_CHECK_HR(
      m_archive.WriteEntry(name.GetString(), text.GetString(), static_cast<ULONG>(text.GetLength()), m_compression));

  CComPtr<IPartPrintTicket> ticket = PrintTicketOf(m_sequence.p, true);
  // The ticket is the only thing related here, so without one no relationships part is written for
  // the sequence.
  if (ticket == nullptr) return;
  WritePartData(ticket);
  CStringA rels = kXmlDeclaration;
  rels += CRelationshipsEmitter::kStartTag;
  rels += NextRelationship(NameOf(ticket.p), RelationshipType_PrintTicket);
  rels += CRelationshipsEmitter::kEndTag;
  const CStringA relsName = MakeRelationshipsPartName(name);
  KORV_CHECK_HR(m_archive.WriteEntry(relsName.GetString(), rels.GetString(), static_cast<ULONG>(rels.GetLength()),
                                     m_compression));
}

// Writes the markup of each fixed document, then its print ticket, then its relationships. Markup
// and relationships are collected in one walk over the pages, and count tells whether any
// relationship was added.
void CXPSConsumer::WriteFixedDocuments() {
  for (const CComPtr<IFixedDocument>& document : m_documents) {
    const CStringA name = NameOf(document.p);
    CStringA rels = kXmlDeclaration;
    rels += CRelationshipsEmitter::kStartTag;
    int count = 0;
    // Fonts are examined once per fixed document: each one that uses a
    // restricted font relates it.
    m_fontsSeen.clear();
    CStringA text = kXmlDeclaration;
    text += CFixedDocumentEmitter::kStartTag;
    for (const CPageEntry& entry : m_pages) {
      // The list holds the pages of all documents, so those of the others are passed over by
      // comparing pointers.
      if (entry.first.p != document.p) continue;
      IFixedPage* page = entry.second;
      text += CFixedDocumentEmitter::FormatLine(NameOf(page).GetString());
      CComPtr<IXpsPartIterator> iterator = ResourcesOf(page);
      for (; !iterator->IsDone(); iterator->Next()) {
        CComBSTR uri;
        CComPtr<IUnknown> object;
        KORV_CHECK_HR(iterator->Current(&uri, &object));
        CComPtr<IPartFont2> font = QueryAs<IPartFont2>(object, IID_IPartFont2);
        if (font == nullptr) continue;
        const CStringA fontName = ResourceName(uri, object);
        CComBSTR key = NameSetKey(fontName);
        // Two pages sharing one restricted font give one relationship and a count of 1; a print
        // ticket would make it 2.
        if (m_fontsSeen.count(key) != 0) continue;
        if (IsRestricted(font)) {
          rels += NextRelationship(fontName, RelationshipType_RestrictedFont);
          ++count;
        }
        m_fontsSeen.insert(std::move(key));
      }
    }
    text += CFixedDocumentEmitter::kEndTag;
    KORV_CHECK_HR(
        m_archive.WriteEntry(name.GetString(), text.GetString(), static_cast<ULONG>(text.GetLength()), m_compression));
    if (CComPtr<IPartPrintTicket> ticket = PrintTicketOf(document.p, true); ticket != nullptr) {
      WritePartData(ticket);
      rels += NextRelationship(NameOf(ticket.p), RelationshipType_PrintTicket);
      ++count;
    }
    // The start tag collected in rels is dropped when nothing is related, so no empty
    // relationships part is written.
    if (count == 0) continue;
    rels += CRelationshipsEmitter::kEndTag;
    const CStringA relsName = MakeRelationshipsPartName(name);
    KORV_CHECK_HR(m_archive.WriteEntry(relsName.GetString(), rels.GetString(), static_cast<ULONG>(rels.GetLength()),
                                       m_compression));
  }
}

// Writes, page by page, the ticket, the resources, the relationships and then the page itself.
// Unlike for documents, the relationships part is written even when it contains no relationship.
void CXPSConsumer::WriteFixedPages() {
  for (const CPageEntry& entry : m_pages) {
    IFixedPage* page = entry.second;
    const CStringA name = NameOf(page);
    CStringA rels = kXmlDeclaration;
    rels += CRelationshipsEmitter::kStartTag;
    if (CComPtr<IPartPrintTicket> ticket = PrintTicketOf(page, true); ticket != nullptr) {
      WritePartData(ticket);
      rels += NextRelationship(NameOf(ticket.p), RelationshipType_PrintTicket);
    }
    CComPtr<IXpsPartIterator> iterator = ResourcesOf(page);
    for (; !iterator->IsDone(); iterator->Next()) {
      CComBSTR uri;
      CComPtr<IUnknown> object;
      KORV_CHECK_HR(iterator->Current(&uri, &object));
      CComPtr<IPartBase> base = QueryAs<IPartBase>(object, IID_IPartBase);
      KORV_CHECK(base != nullptr, E_UNEXPECTED);
      WritePartData(base);
      // The name comes from the part's own URI, as ResourceName prefers, so the relationship
      // matches the content type entry and the name WritePartData used.
      rels += NextRelationship(NameOf(base.p), RelationshipType_RequiredResource);
    }
    rels += CRelationshipsEmitter::kEndTag;
    const CStringA relsName = MakeRelationshipsPartName(name);
    KORV_CHECK_HR(m_archive.WriteEntry(relsName.GetString(), rels.GetString(), static_cast<ULONG>(rels.GetLength()),
                                       m_compression));
    WritePartData(page);
  }
}

}  // namespace Korv
