// Reads one XPS package from a read stream and hands its parts out one per
// GetXpsPart call: the document part, the fixed document sequence, each fixed
// document and each fixed page. The ZIP entries are read front to back; the
// package's XML parts are parsed on fibers as their bytes pass; when the
// stream stops bringing what the markup referenced, in the order it referenced
// it, the provider switches once for good to reading parts by name and walks
// the references instead. OpenPart opens any part by URI.
//
// One provider per thread: the first GetXpsPart turns the calling thread into
// a fiber (a thread that already is one is refused with E_UNEXPECTED), every
// later call and the destruction must come from that thread, and the
// destruction turns it back. Parts, their streams and iterators are released
// before their provider.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>

#include "CContentTypes.h"
#include "CSAXParserPool.h"
#include "CUnknownImplT.h"
#include "CXPSDocumentPartData.h"
#include "CXPSPagePartData.h"
#include "CXPSReadArchive.h"
#include "CXPSSequencePartData.h"
#include "EProviderState.h"
#include "IXPSPartRelationships.h"
#include "IXPSProviderEx.h"

namespace Korv {

class CXPSProvider : public CUnknownImplT<IXPSProviderEx, IID_IXpsDocumentProvider, IID_IXPSProviderEx> {
 public:
  // Holds input (through the read archive). Nothing is read before the first
  // GetXpsPart.
  explicit CXPSProvider(IPrintReadStream* input);
  // Releases the queued parts, then the relationships objects, then undoes
  // the fiber set-up.
  ~CXPSProvider() override;

  // The next part with a reference for the caller, or null when none is left.
  // A failure leaves *part null; the next call goes on from the step the
  // failed call began with. A package that hands out no part because its
  // start part is an OpenXPS (ECMA-388) one is refused at the end with
  // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) and a description in the thread's
  // error object.
  HRESULT GetXpsPart(IUnknown** part) override;
  HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                   BSTR* folder) override;

  // The source part of a relationships part: the "_rels/" of its last
  // "/_rels/" and a final ".rels" removed.
  static HRESULT GetSourcePartName(const CStringA& relsName, CStringA* sourceName);

  // For tests: the parser pool (null before the first call).
  const CSAXParserPool* GetParserPool() const noexcept { return m_pool.get(); }
  bool IsRandomAccess() const noexcept { return m_randomAccess; }

 private:
  enum EQueueMode : LONG { Queue_Hold = 0, Queue_Drain = 1, Queue_PassThrough = 2 };

  // Runs the step of state; sets the next state and may make a part.
  void RunState(EProviderState& state, bool& orderLost, IUnknown** part);
  void Initialize();
  void Uninitialize() noexcept;
  EProviderState NextEntry();
  HRESULT IsExpectedPart(const CStringA& name, EXPSContentType type);
  // True when it made the document part.
  bool EmitDocumentPart(IUnknown** part);
  void GetPartRelationships(const CStringA& name, IXPSPartRelationships** out);
  void StreamLevelPart(CXPSPartData& level, const CStringA& parentName, SPartNameList& parentList,
                       bool& orderLost, IUnknown** part);
  void CheckChildrenDelivered(CXPSPartData& level, bool& orderLost);
  void FeedRelationships(bool& orderLost);
  void SwitchToRandomAccess();
  void SwitchRelationshipsToRandomAccess();
  void LoadPackageRelationships();
  void NextRandomLevelPart(CXPSPartData& level, const CStringA& parentName, SPartNameList& parentList,
                           bool& took, IUnknown** part);
  // Throws when the package's relationships name an OpenXPS start part.
  void RefuseOpenXps();
  // True when the normalised name is among the walked sequences and documents.
  bool IsWalked(const CStringA& name) const;
  IUnknown* TakeFront();

  bool m_randomAccess = false;
  EProviderState m_state = ProviderState_Initialize;
  bool m_documentPartMade = false;
  CStringA m_entryName;
  CXPSReadArchive m_archive;
  void* m_mainFiber = nullptr;
  std::map<CStringA, IXPSPartRelationships*> m_relationships;
  std::unique_ptr<CSAXParserPool> m_pool;
  CContentTypes m_contentTypes;
  IFiberSAXParser* m_contentTypesParser = nullptr;
  CStringA m_rootParentName;
  CXPSSequencePartData m_sequence;
  SPartNameList m_startParts;
  CXPSDocumentPartData m_document;
  CXPSPagePartData m_page;
  std::set<CStringA> m_delivered;
  // Sequences and documents whose list was walked to its end by name: every
  // part they name has been handed out, so a later reference to one of them
  // is passed over instead of being parsed and walked again.
  std::set<CStringA> m_walked;
  EQueueMode m_queueMode = Queue_Hold;
  std::deque<IUnknown*> m_queue;
};

}  // namespace Korv
