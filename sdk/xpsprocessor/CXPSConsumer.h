// The end of a print pipeline: receives a document, its sequence, fixed
// documents, pages and their resources, and writes them as a new package
// into the output stream.
//
// "InterleaveMode" in the property bag chooses how. With 2 every part is
// written on arrival and the markup parts that grow with the package
// ("[Content_Types].xml", relationship parts, sequence and fixed documents)
// are written as interleaved pieces by the part emitters. Otherwise the
// parts are kept and the whole package is written by CloseSender.
//
// Every part name is taken once from its URI and normalised; the ZIP entry,
// its Override, the relationships to it and the markup reference all use that
// name. CloseSender finishes the ZIP file, so the package is complete when it
// returns S_OK; the output stream is closed when the consumer goes away.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "CContentTypesEmitter.h"
#include "CFixedDocumentEmitter.h"
#include "CFixedDocumentSequenceEmitter.h"
#include "CRelationshipsEmitter.h"
#include "CUnknownImplT.h"
#include "CXPSWriteArchive.h"
#include "EXPSContentType.h"
#include "IPropertyMap.h"
#include "IXPSWriteStream.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"
#include "atl/CString.h"
#include "pipeline/XpsParts.h"

namespace Korv {

class CXPSConsumer : public CUnknownImplT<IXpsDocumentConsumer, IID_IXpsDocumentConsumer> {
 public:
  enum EConsumerState : LONG {
    Initial = 0,
    DocumentSent = 1,
    SequenceSent = 2,
    DocumentOpen = 3,
    PageSent = 4,
    Closed = 5,
  };

  // Holds output (through its write archive) and bag; either missing throws
  // E_POINTER, a failure to set the archive's stream throws that failure.
  CXPSConsumer(IPrintWriteStream* output, IPropertyMap* bag);
  ~CXPSConsumer() override;

  HRESULT SendXpsUnknown(IUnknown* unknown) override;
  HRESULT SendXpsDocument(IXpsDocument* document) override;
  HRESULT SendFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT SendFixedDocument(IFixedDocument* document) override;
  HRESULT SendFixedPage(IFixedPage* page) override;
  HRESULT CloseSender() override;
  HRESULT GetNewEmptyPart(const WCHAR* uri, REFIID riid, void** newObject, IPrintWriteStream** writeStream) override;

  IPrintWriteStream* GetOutput() const noexcept { return m_archive.GetStream(); }
  IPropertyMap* GetPropertyBag() const noexcept { return m_bag; }
  EConsumerState GetState() const noexcept { return m_state; }

  // "_rels/" after the last "/" of name (at the start without one) and
  // ".rels" at the end; "" gives "_rels/.rels".
  static CStringA MakeRelationshipsPartName(const CStringA& name);

 private:
  // Sets of part names: BSTR keys in CXPSWriteArchive::NameKey form (one
  // leading "/" dropped, ASCII letters folded), ordered as VarBstrCmp orders
  // names.
  struct SBstrLess {
    bool operator()(const CComBSTR& left, const CComBSTR& right) const {
      return VarBstrCmp(left, right, LOCALE_USER_DEFAULT, 0) == VARCMP_LT;
    }
  };
  using CNameSet = std::set<CComBSTR, SBstrLess>;
  // Throws E_OUTOFMEMORY.
  static CComBSTR NameSetKey(const CStringA& name);

  using CPageEntry = std::pair<CComPtr<IFixedDocument>, CComPtr<IFixedPage>>;
  // A part made by GetNewEmptyPart, held so that its address cannot be taken
  // by another part while the entry lives, and the stream it was made with.
  using CPartStream = std::pair<CComPtr<IPartBase>, CComPtr<IXPSWriteStream>>;

  // Reads "InterleaveMode" on the first call; true for 2.
  bool IsInterleaved();
  void InitEmitters();
  // The content type of a resource part by the interface it answers; 22 for
  // an image or thumbnail whose type is not in the table. Throws E_UNEXPECTED
  // for a part of no known kind.
  EXPSContentType GetResourceContentType(IUnknown* part);
  // Writes the bytes of one part as its entry.
  void WritePartData(IPartBase* part);
  // Interleaved: the restricted-font relationship of a font from the current
  // fixed document, once per fixed document.
  void AddRestrictedFont(const CStringA& name, IUnknown* part);
  // The print ticket of the sequence, a fixed document or a page written on
  // arrival: its Override, its relationship from relsEmitter and its entry.
  template <class TPart>
  void EmitPrintTicket(TPart* part, const CStringA& relsName, CRelationshipsEmitter& relsEmitter);
  void CloseEmitters();
  void ReleaseKeptParts() noexcept;

  // The deferred writers of CloseSender, in their order.
  void WriteContentTypes();
  void WritePackageRelationships();
  void WriteFixedDocumentSequence();
  void WriteFixedDocuments();
  void WriteFixedPages();
  // The next relationship line of the deferred writers (Ids R1, R2, ...
  // through the package).
  CStringA NextRelationship(const CStringA& target, EXPSRelationshipType type);

  CXPSWriteArchive m_archive;
  std::map<IPartBase*, CPartStream> m_partStreams;
  // Keys of the fonts examined for their restriction in the current fixed
  // document.
  CNameSet m_fontsSeen;
  int m_compression = 8;
  EConsumerState m_state = Initial;
  IPropertyMap* m_bag = nullptr;
  LONG m_mode = 0;
  CComPtr<IXpsDocument> m_document;
  CComPtr<IFixedDocumentSequence> m_sequence;
  CComPtr<IFixedDocument> m_currentDocument;
  std::deque<CComPtr<IFixedDocument>> m_documents;
  std::deque<CPageEntry> m_pages;
  ULONG m_relationshipNumber = 0;
  CContentTypesEmitter m_contentTypesEmitter;
  CRelationshipsEmitter m_packageRelsEmitter;
  CFixedDocumentSequenceEmitter m_sequenceEmitter;
  CRelationshipsEmitter m_sequenceRelsEmitter;
  CFixedDocumentEmitter m_documentEmitter;
  CRelationshipsEmitter m_documentRelsEmitter;
  CRelationshipsEmitter m_pageRelsEmitter;
};

}  // namespace Korv
