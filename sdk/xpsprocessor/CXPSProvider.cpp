/*
 * Turns the package into a row of parts by stepping a state machine: GetXpsPart calls RunState
 * until a step makes a part or the last state is reached. In stream order NextEntry sorts each ZIP
 * entry by content type, and StreamLevelPart feeds sequences, documents and pages to their level.
 * Each level's target list says what the level below may bring next. When an entry does not fit,
 * SwitchToRandomAccess rewinds those lists and NextRandomLevelPart walks them by name. Both ways
 * share m_delivered, so a part handed out from the stream is not made again in the walk.
 */
#include "CXPSProvider.h"

#include "CException.h"
#include "CFiberSAXParser.h"
#include "CXPSDocument.h"
#include "CXPSPartRelationships.h"
#include "CXPSReadFile.h"
#include "PartNames.h"
#include "com/ErrorInfo.h"
#include "com/LastError.h"
#include "fibers/Fibers.h"

namespace Korv {

namespace {

const char kContentTypesName[] = "/[Content_Types].xml";

// Holds one reference and drops it at the end of the scope.
template <class T>
struct SHeld {
  T* p = nullptr;
  SHeld() = default;
  SHeld(const SHeld&) = delete;
  SHeld& operator=(const SHeld&) = delete;
  ~SHeld() {
    if (p != nullptr) p->Release();
  }
  // Gives the reference up to the caller; the destructor then finds null and releases nothing.
  T* Detach() noexcept { return std::exchange(p, nullptr); }
};

// The piece suffix goes first, so "/[Content_Types].xml/[0].piece" counts as the content types
// just like the entry stored whole. Case is ignored.
bool IsContentTypesEntry(const CStringA& entryName) {
  CStringA name(entryName);
  StripPieceSuffix(name);
  return name.CompareNoCase(kContentTypesName) == 0;
}

}  // namespace

// A failure to attach the stream throws out of the constructor. A null input passes, because the
// archive's SetStream accepts it.
CXPSProvider::CXPSProvider(IPrintReadStream* input) { KORV_CHECK_HR(m_archive.SetStream(input)); }

CXPSProvider::~CXPSProvider() {
  while (!m_queue.empty()) {
    IUnknown* part = m_queue.front();
    m_queue.pop_front();
    if (part != nullptr) part->Release();
  }
  // Each map entry owns one reference. These objects were made with a pointer to the parser pool,
  // so they go before Uninitialize destroys it.
  for (auto& [name, relationships] : m_relationships) relationships->Release();
  m_relationships.clear();
  Uninitialize();
}

// The queue must not be empty. The queue's reference passes to the caller without an AddRef.
IUnknown* CXPSProvider::TakeFront() {
  IUnknown* part = m_queue.front();
  m_queue.pop_front();
  return part;
}

// Until the first page is made, parts are only queued, so a failure before that page shows before
// anything is handed out. With document part, sequence, document and page queued, this call
// returns the document part and sets Queue_Drain. The next three calls empty the queue without
// running a step, and the last of them sets Queue_PassThrough, after which parts go straight out.
HRESULT CXPSProvider::GetXpsPart(IUnknown** part) {
  if (part == nullptr) return E_POINTER;
  *part = nullptr;
  SetErrorInfo(0, nullptr);
  SHeld<IUnknown> out;
  KORV_TRY {
    EProviderState state = m_state;
    bool orderLost = false;
    if (m_queueMode == Queue_Drain && !m_queue.empty()) {
      out.p = TakeFront();
      if (m_queue.empty()) m_queueMode = Queue_PassThrough;
    }
    while (state != ProviderState_Done && out.p == nullptr) {
      RunState(state, orderLost, &out.p);
      if (m_queueMode == Queue_Hold && out.p != nullptr) {
        // The interface is asked for only to learn whether the part is a page, so the extra
        // reference is dropped at once.
        IFixedPage* page = nullptr;
        const bool isPage = SUCCEEDED(out.p->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&page)));
        if (page != nullptr) page->Release();
        // The reference moves into the queue. out.p is cleared only after push_back has succeeded;
        // if that throws, out still releases the part.
        m_queue.push_back(out.p);
        out.p = nullptr;
        if (isPage) {
          out.p = TakeFront();
          if (!m_queue.empty()) m_queueMode = Queue_Drain;
        }
      }
    }
    m_state = state;
    if (state == ProviderState_Done && out.p == nullptr && !m_queue.empty()) {
      // The package ended while parts were still held, as when it has a sequence but no page. They
      // are handed out now, one per call.
      out.p = TakeFront();
      if (!m_queue.empty()) m_queueMode = Queue_Drain;
    }
    *part = out.Detach();
  }
  KORV_CATCH_RETURN
}

// A step sets the next state as its last act. One that breaks off early keeps its state and runs
// again, and one that makes no part lets the loop in GetXpsPart go straight on.
void CXPSProvider::RunState(EProviderState& state, bool& orderLost, IUnknown** part) {
  switch (state) {
    case ProviderState_Initialize:
      Initialize();
      m_documentPartMade = false;
      state = ProviderState_NextEntry;
      break;
    case ProviderState_NextEntry:
      // orderLost was set by the step that handled the previous entry. It is acted on here, before
      // another entry is read from the stream.
      state = orderLost ? ProviderState_SwitchToRandomAccess : NextEntry();
      break;
    case ProviderState_ContentTypes:
      KORV_CHECK_HR(m_contentTypesParser->FeedPart(m_entryName.GetString(), &orderLost));
      state = ProviderState_NextEntry;
      break;
    case ProviderState_Relationships:
      FeedRelationships(orderLost);
      state = ProviderState_NextEntry;
      break;
    case ProviderState_Sequence:
      // The state stays at ProviderState_Sequence and m_entryName is untouched, so the next step
      // handles this same sequence entry.
      if (EmitDocumentPart(part)) break;
      StreamLevelPart(m_sequence, m_rootParentName, m_startParts, orderLost, part);
      state = ProviderState_NextEntry;
      break;
    case ProviderState_Document:
      StreamLevelPart(m_document, m_sequence.GetPartName(), m_sequence.GetTargets(), orderLost, part);
      state = ProviderState_NextEntry;
      break;
    case ProviderState_Page:
      StreamLevelPart(m_page, m_document.GetPartName(), m_document.GetTargets(), orderLost, part);
      state = ProviderState_NextEntry;
      break;
    case ProviderState_Skip:
      state = ProviderState_NextEntry;
      break;
    case ProviderState_SwitchToRandomAccess:
      SwitchToRandomAccess();
      state = ProviderState_CompleteContentTypes;
      break;
    case ProviderState_CompleteContentTypes:
      KORV_CHECK_HR(m_contentTypesParser->Complete());
      state = ProviderState_LoadPackageRelationships;
      break;
    case ProviderState_LoadPackageRelationships:
      LoadPackageRelationships();
      state = ProviderState_RandomSequence;
      break;
    // The walk by name is depth first. With sequence S naming D1 and D2, and D1 naming P1 and P2,
    // it takes S, D1, P1, P2, then finds D1's list used up, goes back for D2, and after D2's pages
    // returns to S and to the start parts.
    case ProviderState_RandomSequence: {
      // The document part comes with the first sequence: a package without
      // one hands out no part at all.
      if (SPartNameList::Current(m_startParts) != nullptr && EmitDocumentPart(part)) break;
      bool took = false;
      NextRandomLevelPart(m_sequence, m_rootParentName, m_startParts, took, part);
      state = took ? ProviderState_RandomDocument : ProviderState_End;
      break;
    }
    case ProviderState_RandomDocument: {
      bool took = false;
      NextRandomLevelPart(m_document, m_sequence.GetPartName(), m_sequence.GetTargets(), took, part);
      if (!took) m_walked.insert(m_sequence.GetPartName());
      state = took ? ProviderState_RandomPage : ProviderState_RandomSequence;
      break;
    }
    case ProviderState_RandomPage: {
      bool took = false;
      NextRandomLevelPart(m_page, m_document.GetPartName(), m_document.GetTargets(), took, part);
      // The document's list has run out, so its name is recorded and a second reference to it will
      // be passed over.
      if (!took) m_walked.insert(m_document.GetPartName());
      state = took ? ProviderState_RandomPage : ProviderState_RandomDocument;
      break;
    }
    case ProviderState_End:
      // Once a document part has been made, the package was readable as XPS and the OpenXPS
      // question no longer arises.
      if (!m_documentPartMade) RefuseOpenXps();
      state = ProviderState_Done;
      break;
    case ProviderState_Done:
      break;
    default:
      KORV_THROW(E_UNEXPECTED);
  }
}

void CXPSProvider::Initialize() {
  // A set m_mainFiber means the set-up has already begun once; a second run is refused with
  // E_FAIL.
  KORV_CHECK(m_mainFiber == nullptr, E_FAIL);
  KORV_CHECK(GetCurrentFiber() == nullptr, E_UNEXPECTED);
  void* fiber = ConvertThreadToFiber(nullptr);
  if (fiber == nullptr) KORV_THROW_LAST_ERROR();
  m_mainFiber = fiber;
  // The parsers are made with the main fiber, so the thread must be converted before this. Parsed
  // content types land in m_contentTypes, which NextEntry and OpenPart consult.
  KORV_CHECK_HR(CreateFiberSAXParser(&m_archive, m_mainFiber, &m_contentTypes, &m_contentTypesParser));
  KORV_CHECK(m_contentTypesParser != nullptr, E_OUTOFMEMORY);
  m_pool = std::make_unique<CSAXParserPool>(&m_archive, m_mainFiber);
  KORV_CHECK_HR(m_sequence.Init(m_pool.get(), &m_archive));
  KORV_CHECK_HR(m_document.Init(m_pool.get(), &m_archive));
  KORV_CHECK_HR(m_page.Init(nullptr, &m_archive));
}

// Undoes Initialize from the top down: the levels that use the pool, the content types parser, the
// pool, and last the fiber the parsers were made with. The null checks let it run when Initialize
// never ran or stopped half way.
void CXPSProvider::Uninitialize() noexcept {
  m_sequence.Shutdown();
  m_document.Shutdown();
  m_page.Shutdown();
  if (m_contentTypesParser != nullptr) {
    m_contentTypesParser->Release();
    m_contentTypesParser = nullptr;
  }
  m_pool.reset();
  if (m_mainFiber != nullptr) {
    // Only the thread (and fiber) that was converted can be turned back.
    if (GetCurrentFiber() == m_mainFiber) ConvertFiberToThread();
    m_mainFiber = nullptr;
  }
}

// Reads one entry name and picks the state that handles it. An entry whose type is not declared
// yet, or a sequence, document or page that nothing has referenced yet, is no error: it only shows
// that stream order does not work for this package.
EProviderState CXPSProvider::NextEntry() {
  KORV_CHECK_HR(m_archive.NextPartName(&m_entryName));
  if (m_entryName.IsEmpty()) return ProviderState_End;
  // The content types are recognised by name alone, whatever a Default
  // declaration says about the extension "xml".
  if (IsContentTypesEntry(m_entryName)) return ProviderState_ContentTypes;
  EXPSContentType type = ContentType_Unknown;
  const HRESULT found = m_contentTypes.GetContentType(m_entryName.GetString(), &type);
  if (found == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) return ProviderState_SwitchToRandomAccess;
  KORV_CHECK_HR(found);
  CStringA partName(m_entryName);
  StripPieceSuffix(partName);
  KORV_CHECK_HR(m_contentTypes.CheckContentType(partName.GetString(), type));
  const HRESULT expected = IsExpectedPart(partName, type);
  if (expected == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) return ProviderState_SwitchToRandomAccess;
  KORV_CHECK_HR(expected);
  switch (type) {
    case ContentType_FixedDocumentSequence:
      return ProviderState_Sequence;
    case ContentType_FixedDocument:
      return ProviderState_Document;
    case ContentType_FixedPage:
      return ProviderState_Page;
    case ContentType_Relationships:
      return ProviderState_Relationships;
    default:
      // Known types without a step of their own, such as images and fonts, are skipped here;
      // OpenPart reads them by name on request. A value outside the range fails with E_NOTIMPL.
      KORV_CHECK(type <= ContentType_Xml && type >= 0, E_NOTIMPL);
      return ProviderState_Skip;
  }
}

// Looks the name up in the list of the level above: sequences among the start parts, documents
// among the sequence's targets, pages among the document's targets. Other types are accepted
// unchecked. ERROR_NOT_FOUND is the answer that makes NextEntry switch to reading by name.
HRESULT CXPSProvider::IsExpectedPart(const CStringA& name, EXPSContentType type) {
  if (name.IsEmpty()) return E_INVALIDARG;
  KORV_TRY {
    const SPartNameList* list = nullptr;
    switch (type) {
      case ContentType_FixedDocumentSequence:
        list = &m_startParts;
        break;
      case ContentType_FixedDocument:
        list = &m_sequence.GetTargets();
        break;
      case ContentType_FixedPage:
        list = &m_document.GetTargets();
        break;
      default:
        return S_OK;
    }
    // In stream order the entry is nearly always the next name of its list:
    // that one is tried before the whole list is searched.
    const CStringA* next = SPartNameList::Current(*list);
    if (next != nullptr && *next == name) return S_OK;
    if (!SPartNameList::Contains(*list, name.GetString())) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  KORV_CATCH_RETURN
}

// Called ahead of the first sequence in both ways of reading. The flag is set only after the part
// exists, so a failure here leaves it still to be made.
bool CXPSProvider::EmitDocumentPart(IUnknown** part) {
  if (m_documentPartMade) return false;
  SHeld<IXPSPartRelationships> relationships;
  GetPartRelationships(CStringA("/"), &relationships.p);
  *part = static_cast<IXpsDocument*>(new CXPSDocument(relationships.p));
  m_documentPartMade = true;
  return true;
}

// Keeps one object per part name, so relationships fed from the stream before their source part
// arrives are found again when that part is made.
void CXPSProvider::GetPartRelationships(const CStringA& name, IXPSPartRelationships** out) {
  KORV_CHECK(!name.IsEmpty(), E_INVALIDARG);
  KORV_CHECK_POINTER(out);
  const auto found = m_relationships.find(name);
  if (found != m_relationships.end()) {
    *out = found->second;
    (*out)->AddRef();
    return;
  }
  const SPartSources sources{m_pool.get(), &m_archive, &m_contentTypes};
  SHeld<IXPSPartRelationships> made;
  // The current mode goes in at creation; objects made earlier are changed over by
  // SwitchRelationshipsToRandomAccess.
  KORV_CHECK_HR(CXPSPartRelationships::Create(name.GetString(), m_randomAccess, &sources, &made.p));
  KORV_CHECK(made.p != nullptr, E_OUTOFMEMORY);
  m_relationships.emplace(name, made.p);
  // Create's reference now belongs to the map, and this second one goes to the caller. Until
  // emplace has succeeded, made still owns the object and releases it on a throw.
  made.p->AddRef();
  *out = made.Detach();
}

// Run before a level moves on. If D1 names P1 and P2 and only P1 has been delivered when D2
// arrives, the order is lost: clearing D1's targets would forget P2. The list's cursor is moved by
// this check.
void CXPSProvider::CheckChildrenDelivered(CXPSPartData& level, bool& orderLost) {
  SPartNameList& targets = level.GetTargets();
  SPartNameList::Rewind(targets);
  while (const CStringA* name = SPartNameList::Next(targets)) {
    if (m_delivered.find(*name) == m_delivered.end()) {
      orderLost = true;
      return;
    }
  }
}

// Matches the entry against the name the parent list expects, then feeds it to its level. A whole
// part takes its name with Next. Pieces only look at the current name, and the last piece moves
// past it: "/P1/[0].piece" and "/P1/[1].last.piece" are both compared with P1, and the entry after
// them with P2.
void CXPSProvider::StreamLevelPart(CXPSPartData& level, const CStringA& parentName, SPartNameList& parentList,
                                   bool& orderLost, IUnknown** part) {
  orderLost = false;
  const int piece = GetPieceIndex(m_entryName);
  CStringA expected;
  if (piece < 0) {
    const CStringA* next = SPartNameList::Next(parentList);
    KORV_CHECK(next != nullptr, E_FAIL);
    expected = *next;
    CheckChildrenDelivered(level, orderLost);
    if (orderLost) return;
    KORV_CHECK_HR(level.ClearHandler());
    level.SetComplete();
    level.ClearTargets();
  } else {
    const CStringA* current = SPartNameList::Current(parentList);
    KORV_CHECK(current != nullptr, E_FAIL);
    expected = *current;
    if (piece == 0) {
      // Piece 0 starts a new part, so the level's previous part must be finished with before its
      // handler and targets are cleared. Later pieces keep both, since they continue the same
      // parse.
      CheckChildrenDelivered(level, orderLost);
      if (orderLost) return;
      KORV_CHECK_HR(level.ClearHandler());
      level.ClearTargets();
    }
    if (IsLastPiece(m_entryName)) {
      CheckChildrenDelivered(level, orderLost);
      if (orderLost) return;
      level.SetComplete();
      SPartNameList::Skip(parentList);
    }
  }
  CStringA partName(m_entryName);
  StripPieceSuffix(partName);
  KORV_CHECK_HR(NormalisePartName(partName));
  // The entry is referenced somewhere in the list but is not the one due now. It is not fed; the
  // walk by name will reach it in its proper place.
  if (partName.CompareNoCase(expected.GetString()) != 0) {
    orderLost = true;
    return;
  }
  level.SetPartName(partName);
  KORV_CHECK_HR(level.SetParent(parentName));
  KORV_CHECK_HR(level.NormalisePartName());
  KORV_CHECK_HR(level.Feed(m_entryName, &orderLost));
  SHeld<IXPSPartRelationships> relationships;
  GetPartRelationships(level.GetPartName(), &relationships.p);
  KORV_CHECK_HR(level.CreatePart(relationships.p, part));
  // CreatePart can succeed without making a part, so the name counts as delivered only when there
  // is one. The normalised name is stored, the form the walk by name looks up.
  if (*part != nullptr) m_delivered.insert(level.GetPartName());
}

// "/_rels/.rels" loses "_rels/" to become "/.rels" and then ".rels" to become "/", the package
// itself. "/a/_rels/b.fdoc.rels" becomes "/a/b.fdoc". A name with neither part comes back
// unchanged.
HRESULT CXPSProvider::GetSourcePartName(const CStringA& relsName, CStringA* sourceName) {
  if (sourceName == nullptr) return E_POINTER;
  KORV_TRY {
    CStringA name(relsName);
    const std::string_view view = name.View();
    const std::size_t folder = view.rfind("/_rels/");
    if (folder != std::string_view::npos) name.Delete(static_cast<int>(folder) + 1, 6);
    const int length = name.GetLength();
    if (length >= 5 && name.View().substr(static_cast<std::size_t>(length) - 5) == ".rels") name.Truncate(length - 5);
    *sourceName = name;
  }
  KORV_CATCH_RETURN
}

void CXPSProvider::FeedRelationships(bool& orderLost) {
  orderLost = false;
  CStringA relsName(m_entryName);
  // Cuts the piece segment off: "/_rels/.rels/[0].piece" becomes "/_rels/.rels". The max keeps the
  // length from going negative when there is no slash.
  if (relsName.Find(".piece") >= 0) relsName.Truncate(std::max(relsName.ReverseFind('/'), 0));
  CStringA source;
  KORV_CHECK_HR(GetSourcePartName(relsName, &source));
  const bool isPackage = source == "/";
  if (!isPackage) {
    EXPSContentType type = ContentType_Relationships;
    // Only the success of the lookup matters: a source part without a known content type fails the
    // call. The package "/" is no part and has no type, so it is exempt.
    KORV_CHECK_HR(m_contentTypes.GetContentType(source.GetString(), &type));
  }
  SHeld<IXPSPartRelationships> relationships;
  GetPartRelationships(source, &relationships.p);
  KORV_CHECK_HR(relationships.p->Feed(source.GetString(), m_entryName.GetString(), &orderLost));
  if (isPackage) {
    // A piece that holds no whole Relationship element yet names no start
    // part yet: that is no failure.
    const HRESULT hr = relationships.p->GetTargets(&m_startParts);
    if (hr != HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) KORV_CHECK_HR(hr);
  }
}

// Finishes what the stream left half parsed, then sets the lists back to their start. Parts
// already delivered come up again in the walk and are filtered there through m_delivered.
void CXPSProvider::SwitchToRandomAccess() {
  CStringA contentTypesName;
  KORV_CHECK_HR(m_contentTypesParser->GetPartName(&contentTypesName));
  // No content types entry has passed yet, so the parser is told its part name before the next
  // state calls Complete.
  if (contentTypesName.IsEmpty()) KORV_CHECK_HR(m_contentTypesParser->SetPartName(kContentTypesName));
  KORV_CHECK_HR(m_page.CompleteRunningParse());
  KORV_CHECK_HR(m_document.CompleteRunningParse());
  KORV_CHECK_HR(m_sequence.CompleteRunningParse());
  // A level caught between the pieces of a part starts the walk by name
  // afresh, so its next undelivered part is made.
  m_page.ClearFlags();
  m_document.ClearFlags();
  m_sequence.ClearFlags();
  SwitchRelationshipsToRandomAccess();
  SPartNameList::Rewind(m_startParts);
  SPartNameList::Rewind(m_sequence.GetTargets());
  SPartNameList::Rewind(m_document.GetTargets());
  m_randomAccess = true;
}

void CXPSProvider::SwitchRelationshipsToRandomAccess() {
  for (auto& [name, relationships] : m_relationships) {
    // The parse from the stream is ended before the object changes over to reading by name.
    KORV_CHECK_HR(relationships->EndParse());
    KORV_CHECK_HR(relationships->SetRandomAccess());
  }
}

void CXPSProvider::LoadPackageRelationships() {
  SHeld<IXPSPartRelationships> relationships;
  GetPartRelationships(CStringA("/"), &relationships.p);
  // The stream may have brought none or only some pieces of the package relationships, so they are
  // loaded in full before the start parts are taken from them.
  KORV_CHECK_HR(relationships.p->LoadAll("/"));
  // A package without relationships of its own has no start part: the walk
  // ends at once.
  const HRESULT hr = relationships.p->GetTargets(&m_startParts);
  if (hr != HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) KORV_CHECK_HR(hr);
}

void CXPSProvider::RefuseOpenXps() {
  const auto found = m_relationships.find(CStringA("/"));
  // Nothing is created for this check: if the package relationships were never met, there is no
  // start part to judge.
  if (found == m_relationships.end()) return;
  bool openXps = false;
  KORV_CHECK_HR(found->second->NamesOpenXpsStartPart(&openXps));
  if (!openXps) return;
  SetErrorDescription(u"OpenXPS (ECMA-388) packages are not supported");
  KORV_THROW_DESC(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), u"OpenXPS (ECMA-388) packages are not supported");
}

bool CXPSProvider::IsWalked(const CStringA& name) const {
  if (m_walked.empty()) return false;
  CStringA normalised(name);
  // A name that cannot be normalised counts as not walked and is left for the normal steps to deal
  // with. m_walked holds normalised names, so the raw reference must be normalised before the
  // lookup.
  if (FAILED(NormalisePartName(normalised))) return false;
  return m_walked.count(normalised) != 0;
}

// Takes the next usable name from the parent list and parses that part. took reports that the
// level has moved to a new part, even when no part is made, because the walk must still go down
// into its targets.
void CXPSProvider::NextRandomLevelPart(CXPSPartData& level, const CStringA& parentName, SPartNameList& parentList,
                                       bool& took, IUnknown** part) {
  took = false;
  const CStringA* next = SPartNameList::Next(parentList);
  // Pages name nothing below them; a walked sequence or document names only
  // parts already handed out.
  while (next != nullptr && &level != &m_page && IsWalked(*next)) next = SPartNameList::Next(parentList);
  if (next == nullptr) {
    SPartNameList::Clear(parentList);
    return;
  }
  level.SetPartName(*next);
  KORV_CHECK_HR(level.BeginRandomParse());
  level.SetComplete();
  KORV_CHECK_HR(level.SetParent(parentName));
  KORV_CHECK_HR(level.NormalisePartName());
  KORV_CHECK_HR(level.EndRandomParse());
  took = true;
  const CStringA name = level.GetPartName();
  // A part already delivered from the stream was parsed again above only for its references; it is
  // not handed out twice.
  if (m_delivered.find(name) == m_delivered.end()) {
    SHeld<IXPSPartRelationships> relationships;
    GetPartRelationships(name, &relationships.p);
    KORV_CHECK_HR(level.CreatePart(relationships.p, part));
    m_delivered.insert(name);
  }
}

// Works apart from the state machine, but the resource kind comes from the content types that
// GetXpsPart calls have parsed. A part missing from the archive gives S_OK with a null stream, and
// the folder is still set.
HRESULT CXPSProvider::OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                               BSTR* folder) {
  if (kind == nullptr || stream == nullptr || folder == nullptr || uri == nullptr) return E_POINTER;
  *kind = ResourceKind_Other;
  *stream = nullptr;
  *folder = nullptr;
  KORV_TRY {
    CStringA name;
    if (uri[0] == u'/') {
      name = CStringA(CStringW(uri));
    } else {
      KORV_CHECK(base != nullptr, E_INVALIDARG);
      // The two strings are simply joined, so base must end in a slash: "/Documents/1/" and
      // "Pages/a.png" give "/Documents/1/Pages/a.png". The folder returned keeps its final slash
      // and can serve as base in a later call.
      name = CStringA(CStringW(base)) + CStringA(CStringW(uri));
    }
    KORV_CHECK_HR(NormalisePartName(name));
    const int slash = name.ReverseFind('/');
    if (slash >= 0) {
      *folder = AnsiToBstr(name.Left(slash + 1).GetString());
      KORV_CHECK(*folder != nullptr, E_OUTOFMEMORY);
    }
    SHeld<IXPSReadFile> file;
    file.p = new CXPSReadFile();
    KORV_CHECK_HR(m_archive.ReadPart(file.p, name.GetString()));
    if (file.p->IsEmpty()) return S_OK;
    KORV_CHECK_HR(file.p->GetStream(stream));
    EXPSContentType type = ContentType_Unknown;
    KORV_CHECK_HR(m_contentTypes.GetContentType(name.GetString(), &type));
    switch (type) {
      case ContentType_OpenType:
        *kind = ResourceKind_Font;
        break;
      case ContentType_ObfuscatedOpenType:
        *kind = ResourceKind_ObfuscatedFont;
        break;
      case ContentType_ResourceDictionary:
        *kind = ResourceKind_ResourceDictionary;
        break;
      case ContentType_Jpeg:
        *kind = ResourceKind_Jpeg;
        break;
      case ContentType_Png:
        *kind = ResourceKind_Png;
        break;
      case ContentType_Tiff:
      case ContentType_Tif:
        *kind = ResourceKind_Tiff;
        break;
      case ContentType_HdPhoto:
        *kind = ResourceKind_HdPhoto;
        break;
      case ContentType_IccProfile:
        *kind = ResourceKind_IccProfile;
        break;
      default:
        // A type that is no page resource, such as a fixed page, has no kind to report and fails.
        KORV_THROW(E_FAIL);
    }
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
