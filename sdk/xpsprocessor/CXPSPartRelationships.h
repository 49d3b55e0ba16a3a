// The relationships of one source part: parsed as the relationships part's
// entries stream past (or read whole by name in random-access mode), and
// turned on first need into the part's print ticket, its thumbnail and, for a
// fixed page, the map of its resource parts, each read from the package by
// name.
#pragma once

#include "CRelationships.h"
#include "CUnknownImplT.h"
#include "EPartRelationshipsState.h"
#include "EXPSContentType.h"
#include "IFiberSAXParser.h"
#include "IXPSPartRelationships.h"
#include "IXPSReadFile.h"
#include "SPartSources.h"
#include "SResourceKeyLess.h"

namespace Korv {

class CXPSPartRelationships : public CUnknownImplT<IXPSPartRelationships, IID_IXPSPartRelationships> {
 public:
  // Beyond this many parsers taken from the pool, a relationships part is no
  // longer parsed piece by piece: it is completed from the archive at once,
  // which makes the provider leave stream order.
  static constexpr std::size_t kMaxPooledParsers = 64;

  // A new object for partName with one reference. Without sources the object
  // is settled at once and holds only what is set on it.
  static HRESULT Create(const char* partName, bool randomAccess, const SPartSources* sources,
                        IXPSPartRelationships** out);

  CXPSPartRelationships(const char* partName, bool randomAccess, const SPartSources* sources);
  // Returns a held parser to the pool (its parse completed), then releases the
  // resources, the thumbnail and the print ticket.
  ~CXPSPartRelationships() override;

  HRESULT EndParse() override;
  HRESULT DeleteResource(const WCHAR* uri) override;
  HRESULT GetPagePart(const WCHAR* key, IUnknown** part) override;
  HRESULT GetPrintTicket(IPartPrintTicket** printTicket) override;
  HRESULT GetThumbnail(IPartThumbnail** thumbnail) override;
  HRESULT GetXpsPartIterator(IXpsPartIterator** iterator) override;
  HRESULT GetTargets(SPartNameList* list) override;
  HRESULT NamesOpenXpsStartPart(bool* named) override;
  HRESULT LoadAll(const char* partName) override;
  HRESULT Feed(const char* partName, const char* entryName, bool* orderLost) override;
  HRESULT SetRandomAccess() override;
  HRESULT SetPagePart(IUnknown* part) override;
  HRESULT SetPrintTicket(IPartPrintTicket* printTicket) override;
  HRESULT SetThumbnail(IPartThumbnail* thumbnail) override;

  // The name of the relationships part of partName: "_rels/" after its last
  // "/" and ".rels" at the end. E_PENDING for an empty name.
  static HRESULT GetRelsPartName(const CStringA& partName, CStringA* relsName);

  // For the part iterator: the map as it stands.
  const CResourceMap& GetResources() const noexcept { return m_resources; }
  EPartRelationshipsState GetState() const noexcept { return m_state; }
  bool IsRandomAccess() const noexcept { return m_randomAccess; }

 private:
  void AcquireParser();
  void ReleaseParser();
  void EnsureResources();
  void BuildResources();
  // A read file over the named part, or null when the package has no such part.
  IXPSReadFile* ReadTarget(const CStringA& name);
  void CreatePrintTicket(const CStringA& name, IPartPrintTicket** printTicket);
  void CreateThumbnail(const CStringA& name, IPartThumbnail** thumbnail);
  void CreateResourcePart(const CStringA& name, IPartBase** part);
  // The content type of a target and its string; the type must be declared.
  EXPSContentType GetTargetType(const CStringA& name, CStringW* text);
  // uri in key form: normalised, cut before its first "#".
  static CComBSTR MakeKey(const WCHAR* uri);
  void ClearResources() noexcept;

  CStringA m_partName;
  bool m_randomAccess = false;
  EPartRelationshipsState m_state = PartRelationships_NotStarted;
  SPartSources m_sources;
  bool m_hasSources = false;
  // The handler outlives the parser that points at it.
  CRelationships m_handler;
  IFiberSAXParser* m_parser = nullptr;
  IPartPrintTicket* m_printTicket = nullptr;
  IPartThumbnail* m_thumbnail = nullptr;
  CResourceMap m_resources;
};

}  // namespace Korv
