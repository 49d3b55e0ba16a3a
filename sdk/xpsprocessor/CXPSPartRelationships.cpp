/*
 * Turns one source part's relationships into part objects. Feed or LoadAll runs a pooled parser
 * with m_handler as its handler, and the state goes from not started through parsing to parsed.
 * Requests for the ticket, the thumbnail, a resource part or the iterator pass through
 * EnsureResources, which in random-access mode loads what is still unread, builds the objects from
 * the records and settles. SetPagePart and DeleteResource are accepted before parsing starts or
 * after settling, and they settle the object themselves. Stored parts are raw pointers that own
 * one reference each.
 */
#include "CXPSPartRelationships.h"

#include "CContentTypes.h"
#include "CException.h"
#include "CSAXParserPool.h"
#include "CXPSFixedPage.h"
#include "CXPSPartColorProfile.h"
#include "CXPSPartFont.h"
#include "CXPSPartGeneric.h"
#include "CXPSPartImage.h"
#include "CXPSPartIterator.h"
#include "CXPSPartPrintTicket.h"
#include "CXPSPartResourceDictionary.h"
#include "CXPSPartThumbnail.h"
#include "CXPSReadArchive.h"
#include "CXPSReadFile.h"
#include "PartNames.h"

namespace Korv {

namespace {

// Holds one reference and drops it at the end of the scope.
template <class T>
struct SHeld {
  // Filled directly without an AddRef, so the holder takes over the reference the pointer came
  // with.
  T* p = nullptr;
  SHeld() = default;
  // Two holders of one pointer would release the same reference twice, so copying is ruled out.
  SHeld(const SHeld&) = delete;
  SHeld& operator=(const SHeld&) = delete;
  ~SHeld() {
    if (p != nullptr) p->Release();
  }
  // Hands the reference to the caller and leaves null behind, so the destructor releases nothing.
  T* Detach() noexcept { return std::exchange(p, nullptr); }
};

// Keeps what stands before the first "#": "/a/b.xaml#x" becomes "/a/b.xaml", and a name without
// "#" is left alone.
void CutFragment(CStringA& name) {
  const int hash = name.Find('#');
  if (hash >= 0) name.Truncate(hash);
}

}  // namespace

HRESULT CXPSPartRelationships::Create(const char* partName, bool randomAccess, const SPartSources* sources,
                                      IXPSPartRelationships** out) {
  if (out == nullptr || partName == nullptr) return E_POINTER;
  *out = nullptr;
  KORV_TRY { *out = new CXPSPartRelationships(partName, randomAccess, sources); }
  KORV_CATCH_RETURN
}

CXPSPartRelationships::CXPSPartRelationships(const char* partName, bool randomAccess, const SPartSources* sources)
    : m_partName(partName), m_randomAccess(randomAccess) {
  if (sources != nullptr) {
    m_sources = *sources;
    m_hasSources = true;
  } else {
    // Settled from the start, so Feed and LoadAll return S_OK without asking for a parser, which
    // would fail with no pool.
    m_state = PartRelationships_Settled;
  }
}

CXPSPartRelationships::~CXPSPartRelationships() {
  // Runs while m_handler still exists, because completing the parse may call into it. Exceptions
  // stop here, since one leaving a destructor would end the process.
  KORV_TRY { ReleaseParser(); }
  catch (...) {
  }
  if (m_parser != nullptr) {
    // The pool refused it back; its parse is over, so only the reference goes.
    m_parser->Release();
    m_parser = nullptr;
  }
  ClearResources();
  if (m_thumbnail != nullptr) m_thumbnail->Release();
  if (m_printTicket != nullptr) m_printTicket->Release();
}

// The map holds raw pointers, so clearing it alone would leak the references; they are released
// first.
void CXPSPartRelationships::ClearResources() noexcept {
  for (auto& [key, part] : m_resources) {
    if (part != nullptr) part->Release();
    part = nullptr;
  }
  m_resources.clear();
}

// Splits at the last "/": for "/a/b.fpage" that is index 2, giving "/a/" + "_rels/" + "b.fpage" +
// ".rels". Without a slash the index is -1, so the folder is empty and the whole string is the
// file name.
HRESULT CXPSPartRelationships::GetRelsPartName(const CStringA& partName, CStringA* relsName) {
  if (relsName == nullptr) return E_POINTER;
  if (partName.IsEmpty()) return E_PENDING;
  KORV_TRY {
    const int slash = partName.ReverseFind('/');
    *relsName = partName.Left(slash + 1) + "_rels/" + partName.Mid(slash + 1) + ".rels";
  }
  KORV_CATCH_RETURN
}

// Does nothing while a parser is held, so Feed can call it for each piece. The state changes last:
// a refused request leaves the object not started and a later call can try again.
void CXPSPartRelationships::AcquireParser() {
  if (m_parser != nullptr) return;
  KORV_CHECK(m_sources.pool != nullptr, E_PENDING);
  KORV_CHECK_HR(m_sources.pool->Acquire(m_partName.GetString(), &m_handler, &m_parser));
  KORV_CHECK(m_parser != nullptr, E_OUTOFMEMORY);
  m_state = PartRelationships_Parsing;
}

// Finishes the parse and gives the parser back to the pool under the same part name it was
// acquired with. The pointer is cleared after the pool has accepted it; if the pool refuses, this
// throws with m_parser still set, the case the destructor handles.
void CXPSPartRelationships::ReleaseParser() {
  if (m_parser == nullptr) return;
  m_parser->Complete();
  KORV_CHECK(m_sources.pool != nullptr, E_PENDING);
  KORV_CHECK_HR(m_sources.pool->Release(m_partName.GetString(), m_parser));
  m_parser->Release();
  m_parser = nullptr;
  m_state = PartRelationships_Parsed;
}

// Takes one piece of the relationships part as it streams past. An object created without a name
// adopts the first one given, and a different name is then E_INVALIDARG. Once parsed or settled,
// further pieces are accepted and ignored. The parser limit is tested before a parser is acquired:
// with 64 active, a part that has none yet is fed with orderLost already true, while a part that
// holds one carries on unaffected. When the last piece completes the parse, the parser returns to
// the pool at once.
HRESULT CXPSPartRelationships::Feed(const char* partName, const char* entryName, bool* orderLost) {
  if (partName == nullptr || *partName == 0 || entryName == nullptr || *entryName == 0) return E_INVALIDARG;
  if (orderLost == nullptr) return E_POINTER;
  if (m_state != PartRelationships_NotStarted && m_state != PartRelationships_Parsing) return S_OK;
  KORV_TRY {
    if (m_partName.IsEmpty()) m_partName = partName;
    KORV_CHECK(m_partName == partName, E_INVALIDARG);
    // With too many parts in the middle of their pieces, this one is read
    // whole by name instead of taking another fiber for long.
    if (m_parser == nullptr && m_sources.pool != nullptr &&
        m_sources.pool->GetActiveCount() >= kMaxPooledParsers) {
      *orderLost = true;
    }
    AcquireParser();
    KORV_CHECK_HR(m_handler.SetPartName(partName));
    KORV_CHECK_HR(m_handler.SetSourceName(partName));
    KORV_CHECK_HR(m_parser->FeedPart(entryName, orderLost));
    if (m_parser->IsComplete()) ReleaseParser();
  }
  KORV_CATCH_RETURN
}

// Reads whatever is still missing of the relationships part by name. partName is compared with the
// stored name but never adopted, so an object with an empty name ends in E_PENDING. After a parse
// or once settled it returns S_OK without work, which lets EnsureResources call it freely.
HRESULT CXPSPartRelationships::LoadAll(const char* partName) {
  if (partName == nullptr || *partName == 0) return E_INVALIDARG;
  if (m_state != PartRelationships_NotStarted && m_state != PartRelationships_Parsing) return S_OK;
  KORV_TRY {
    KORV_CHECK(m_partName.IsEmpty() || m_partName == partName, E_INVALIDARG);
    CStringA relsName;
    KORV_CHECK_HR(GetRelsPartName(m_partName, &relsName));
    AcquireParser();
    if (!(m_parser->IsComplete() && m_parser->IsPartName(relsName.GetString()))) {
      // Skipped when the parser has already finished this very relationships part; otherwise it is
      // told which part to complete.
      KORV_CHECK_HR(m_parser->SetPartName(relsName.GetString()));
    }
    KORV_CHECK_HR(m_handler.SetPartName(m_partName.GetString()));
    KORV_CHECK_HR(m_handler.SetSourceName(m_partName.GetString()));
    KORV_CHECK_HR(m_parser->Complete());
    ReleaseParser();
  }
  KORV_CATCH_RETURN
}

// Closes a parse that was left in the middle. If none is running, the state stays as it is, so an
// object not yet started can still be fed or loaded.
HRESULT CXPSPartRelationships::EndParse() {
  if (m_state != PartRelationships_NotStarted && m_state != PartRelationships_Parsing) return S_OK;
  if (m_parser == nullptr || !m_parser->IsParsing()) return S_OK;
  KORV_TRY {
    KORV_CHECK_HR(m_parser->Complete());
    ReleaseParser();
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartRelationships::SetRandomAccess() {
  m_randomAccess = true;
  return S_OK;
}

// Brings the stored parts up to date before a request is answered. In stream order the records may
// still be growing, so the build is repeated on each request and the state is not settled. In
// random-access mode the object settles after one successful build; if the build throws, the state
// is still parsed and the next request builds again without parsing.
void CXPSPartRelationships::EnsureResources() {
  if (!m_randomAccess) {
    BuildResources();
    return;
  }
  switch (m_state) {
    case PartRelationships_NotStarted:
    case PartRelationships_Parsing:
      KORV_CHECK_HR(LoadAll(m_partName.GetString()));
      BuildResources();
      m_state = PartRelationships_Settled;
      break;
    case PartRelationships_Parsed:
      BuildResources();
      m_state = PartRelationships_Settled;
      break;
    case PartRelationships_Settled:
      break;
  }
}

// Creates what the records name and is not there yet. It can run repeatedly: a ticket, thumbnail
// or resource that exists is kept, so a part set by a caller takes precedence and the first usable
// record wins among duplicates.
void CXPSPartRelationships::BuildResources() {
  const CRelationshipList* records = nullptr;
  KORV_CHECK_HR(m_handler.GetRelationships(m_partName.GetString(), &records));
  if (records == nullptr) return;
  const int slash = m_partName.ReverseFind('/');
  const CStringA folder = m_partName.Left(slash + 1);
  for (const SRelationship& record : *records) {
    CStringA name = record.target;
    // A relative target is taken from the source part's folder: for source "/a/p.fpage", target
    // "i.png" becomes "/a/i.png" before normalising.
    if (name.IsEmpty() || name[0] != '/') name = folder + name;
    KORV_CHECK_HR(NormalisePartName(name));
    CutFragment(name);
    switch (record.type) {
      case RelationshipType_PrintTicket:
        if (m_printTicket == nullptr) CreatePrintTicket(name, &m_printTicket);
        break;
      case RelationshipType_Thumbnail:
        if (m_thumbnail == nullptr) CreateThumbnail(name, &m_thumbnail);
        break;
      case RelationshipType_RequiredResource: {
        const CStringW wide(name);
        CComBSTR key(wide.View());
        auto found = m_resources.find(key);
        // The entry goes in before the part is made. If the package lacks the part, the key stays
        // with a null value, which the iterator shows as an entry without a part and a later build
        // tries again.
        if (found == m_resources.end()) found = m_resources.emplace(std::move(key), nullptr).first;
        if (found->second == nullptr) {
          IPartBase* part = nullptr;
          CreateResourcePart(name, &part);
          found->second = part;
        }
        break;
      }
      // Other relationship types make no object here; their records stay in the handler.
      default:
        break;
    }
  }
}

IXPSReadFile* CXPSPartRelationships::ReadTarget(const CStringA& name) {
  KORV_CHECK(m_sources.archive != nullptr, E_PENDING);
  SHeld<IXPSReadFile> file;
  file.p = new CXPSReadFile();
  KORV_CHECK_HR(m_sources.archive->ReadPart(file.p, name.GetString()));
  // Null tells the callers to create nothing; the holder releases the unused read file.
  if (file.p->IsEmpty()) return nullptr;
  return file.Detach();
}

EXPSContentType CXPSPartRelationships::GetTargetType(const CStringA& name, CStringW* text) {
  KORV_CHECK(m_sources.contentTypes != nullptr, E_PENDING);
  EXPSContentType type = ContentType_Unknown;
  KORV_CHECK_HR(m_sources.contentTypes->GetContentType(name.GetString(), &type));
  const char* string = nullptr;
  // A type without a string is no failure: the caller gets the type with an empty text.
  if (CContentTypes::ContentTypeString(type, &string) && string != nullptr) {
    *text = CStringW(CStringA(string));
  } else {
    text->Empty();
  }
  return type;
}

void CXPSPartRelationships::CreatePrintTicket(const CStringA& name, IPartPrintTicket** printTicket) {
  SHeld<IXPSReadFile> file;
  file.p = ReadTarget(name);
  if (file.p == nullptr) return;
  *printTicket = new CXPSPartPrintTicket(name.GetString(), file.p, nullptr);
}

void CXPSPartRelationships::CreateThumbnail(const CStringA& name, IPartThumbnail** thumbnail) {
  SHeld<IXPSReadFile> file;
  file.p = ReadTarget(name);
  if (file.p == nullptr) return;
  // Held until its content type is set, so a failure in between releases the new thumbnail and
  // leaves the output untouched.
  SHeld<CXPSPartThumbnail> made;
  made.p = new CXPSPartThumbnail(name.GetString(), file.p, nullptr);
  CStringW text;
  GetTargetType(name, &text);
  KORV_CHECK_HR(made.p->SetThumbnailContent(text.GetString()));
  *thumbnail = made.Detach();
}

// Picks the part class by the declared content type, not by the file extension. When the package
// has no such part, the output stays as the caller set it, null. Fonts and images are held until
// their content text is accepted, so a throw does not leak them; the others go straight to the
// output with their first reference.
void CXPSPartRelationships::CreateResourcePart(const CStringA& name, IPartBase** part) {
  SHeld<IXPSReadFile> file;
  file.p = ReadTarget(name);
  if (file.p == nullptr) return;
  CStringW text;
  const EXPSContentType type = GetTargetType(name, &text);
  const char* partName = name.GetString();
  switch (type) {
    case ContentType_FixedPage: {
      SHeld<IXPSPartRelationships> own;
      // Without sources these relationships are settled at once, so a page reached as a resource
      // does not load relationships of its own.
      own.p = new CXPSPartRelationships(partName, true, nullptr);
      *part = new CXPSFixedPage(own.p, partName, file.p, nullptr);
      break;
    }
    case ContentType_OpenType:
    case ContentType_ObfuscatedOpenType: {
      SHeld<CXPSPartFont> font;
      font.p = new CXPSPartFont(partName, type, file.p, nullptr);
      KORV_CHECK_HR(font.p->SetFontContent(text.GetString()));
      *part = font.Detach();
      break;
    }
    case ContentType_IccProfile:
      *part = new CXPSPartColorProfile(partName, file.p, nullptr);
      break;
    case ContentType_PrintTicket:
      *part = new CXPSPartPrintTicket(partName, file.p, nullptr);
      break;
    case ContentType_ResourceDictionary:
      *part = new CXPSPartResourceDictionary(partName, file.p, nullptr);
      break;
    case ContentType_Jpeg:
    case ContentType_Png:
    case ContentType_Tiff:
    case ContentType_Tif:
    case ContentType_HdPhoto: {
      SHeld<CXPSPartImage> image;
      image.p = new CXPSPartImage(partName, file.p, nullptr);
      KORV_CHECK_HR(image.p->SetImageContent(text.GetString()));
      *part = image.Detach();
      break;
    }
    // An unlisted type still becomes a part, one that answers IPartBase alone.
    default:
      *part = new CXPSPartGeneric(partName, file.p);
      break;
  }
}

// Builds the form under which BuildResources files its parts: normalise first, then cut at "#".
// Lookup and insertion must keep to these same steps or equal URIs would miss each other. Null and
// names that cannot be normalised throw, so callers need a surrounding try.
CComBSTR CXPSPartRelationships::MakeKey(const WCHAR* uri) {
  KORV_CHECK_POINTER(uri);
  CStringW key(uri);
  KORV_CHECK_HR(NormalisePartNameW(key));
  const int hash = key.Find(u'#');
  if (hash >= 0) key.Truncate(hash);
  return CComBSTR(key.View());
}

// Refused with E_FAIL while a parse is running or its records await building. Settling comes
// before the lookup, so even deleting an absent entry stops later parsing.
HRESULT CXPSPartRelationships::DeleteResource(const WCHAR* uri) {
  if (m_state != PartRelationships_NotStarted && m_state != PartRelationships_Settled) return E_FAIL;
  m_state = PartRelationships_Settled;
  KORV_TRY {
    const auto found = m_resources.find(MakeKey(uri));
    if (found != m_resources.end()) {
      IUnknown* part = found->second;
      // The pointer is copied out first because erasing invalidates the iterator, and the entry is
      // gone before Release can destroy the part.
      m_resources.erase(found);
      if (part != nullptr) part->Release();
    }
  }
  KORV_CATCH_RETURN
}

// The key is looked up as given, without MakeKey, so it must already be normalised and free of a
// fragment. An entry with a null part counts as not found. The reference from QueryInterface
// passes to the caller.
HRESULT CXPSPartRelationships::GetPagePart(const WCHAR* key, IUnknown** part) {
  if (part == nullptr || key == nullptr) return E_POINTER;
  *part = nullptr;
  KORV_TRY {
    EnsureResources();
    const auto found = m_resources.find(CComBSTR(key));
    if (found == m_resources.end() || found->second == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    IPartBase* base = nullptr;
    KORV_CHECK_HR(found->second->QueryInterface(IID_IPartBase, reinterpret_cast<void**>(&base)));
    *part = base;
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartRelationships::GetPrintTicket(IPartPrintTicket** printTicket) {
  if (printTicket == nullptr) return E_POINTER;
  *printTicket = nullptr;
  KORV_TRY {
    EnsureResources();
    if (m_printTicket == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *printTicket = m_printTicket;
    m_printTicket->AddRef();
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartRelationships::GetThumbnail(IPartThumbnail** thumbnail) {
  if (thumbnail == nullptr) return E_POINTER;
  *thumbnail = nullptr;
  KORV_TRY {
    EnsureResources();
    if (m_thumbnail == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *thumbnail = m_thumbnail;
    m_thumbnail->AddRef();
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartRelationships::GetXpsPartIterator(IXpsPartIterator** iterator) {
  if (iterator == nullptr) return E_POINTER;
  *iterator = nullptr;
  KORV_TRY {
    EnsureResources();
    *iterator = new CXPSPartIterator(this);
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartRelationships::GetTargets(SPartNameList* list) { return m_handler.GetTargets(list); }

HRESULT CXPSPartRelationships::NamesOpenXpsStartPart(bool* named) {
  if (named == nullptr) return E_POINTER;
  *named = m_handler.NamesOpenXpsStartPart();
  return S_OK;
}

// Files a part under the URI it reports itself, replacing what was there. The new reference is
// taken before the old one is released, so setting the same part twice cannot destroy it.
HRESULT CXPSPartRelationships::SetPagePart(IUnknown* part) {
  if (part == nullptr) return E_POINTER;
  if (m_state != PartRelationships_NotStarted && m_state != PartRelationships_Settled) return E_FAIL;
  m_state = PartRelationships_Settled;
  KORV_TRY {
    SHeld<IPartBase> base;
    KORV_CHECK_HR(part->QueryInterface(IID_IPartBase, reinterpret_cast<void**>(&base.p)));
    KORV_CHECK(base.p != nullptr, E_NOINTERFACE);
    CComBSTR uri;
    KORV_CHECK_HR(base.p->GetUri(&uri));
    CComBSTR key = MakeKey(uri);
    IUnknown*& slot = m_resources[std::move(key)];
    part->AddRef();
    if (slot != nullptr) slot->Release();
    slot = part;
  }
  KORV_CATCH_RETURN
}

// A ticket set before the records are built is kept, as BuildResources fills an empty field only.
// Null clears the field.
HRESULT CXPSPartRelationships::SetPrintTicket(IPartPrintTicket* printTicket) {
  if (printTicket == m_printTicket) return S_OK;
  if (printTicket != nullptr) printTicket->AddRef();
  if (m_printTicket != nullptr) m_printTicket->Release();
  m_printTicket = printTicket;
  return S_OK;
}

HRESULT CXPSPartRelationships::SetThumbnail(IPartThumbnail* thumbnail) {
  if (thumbnail == m_thumbnail) return S_OK;
  // Taken before the old release, in case the old thumbnail holds the last other reference to the
  // new one.
  if (thumbnail != nullptr) thumbnail->AddRef();
  if (m_thumbnail != nullptr) m_thumbnail->Release();
  m_thumbnail = thumbnail;
  return S_OK;
}

}  // namespace Korv
