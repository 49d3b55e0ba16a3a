// One level of the package provider's walk (the fixed document sequence, a
// fixed document or a fixed page): the part the level reads now, the parser it
// borrows from the pool while it parses that part's markup, the names the
// markup references, and the making of the part's pipeline object.
#pragma once

#include "CSAXParserPool.h"
#include "CXPSReadArchive.h"
#include "IFiberSAXParser.h"
#include "ISaxHandler.h"
#include "IXPSPartRelationships.h"
#include "SPartNameList.h"
#include "atl/CString.h"

namespace Korv {

class CXPSPartData {
 public:
  // Beyond this many parsers taken from the pool, a part's markup is no longer
  // parsed piece by piece: it is completed from the archive at once, which
  // makes the provider leave stream order.
  static constexpr std::size_t kMaxPooledParsers = 64;

  CXPSPartData();
  // Only the handler reference goes here: a variant whose handler it embeds
  // returns its parser first (Shutdown).
  virtual ~CXPSPartData();
  CXPSPartData(const CXPSPartData&) = delete;
  CXPSPartData& operator=(const CXPSPartData&) = delete;

  virtual HRESULT Init(CSAXParserPool* pool, CXPSReadArchive* archive) = 0;
  // Makes the level's part object into *part (with its one reference) when the
  // level's rules say so; S_OK with nothing made otherwise.
  virtual HRESULT CreatePart(IXPSPartRelationships* relationships, IUnknown** part) = 0;
  // Resolves the part name against the level above where the level needs it.
  virtual HRESULT SetParent(const CStringA& parentName) = 0;

  HRESULT AcquireParser();
  // A parse in progress is completed from the archive first.
  HRESULT ReleaseParser();
  CStringA GetPartName() const { return m_partName; }
  HRESULT ClearHandler();
  void ClearTargets() { SPartNameList::Clear(m_targets); }
  // One entry or piece of the current part, in stream order. *orderLost asks
  // for, and tells of, completion from the archive.
  HRESULT Feed(const CStringA& entryName, bool* orderLost);
  HRESULT BeginRandomParse();
  HRESULT EndRandomParse();
  HRESULT CompleteRunningParse();

  // The part the level reads now; the parser key follows it.
  void SetPartName(const CStringA& name);
  // Normalises the part name and rebuilds the parser key.
  HRESULT NormalisePartName();
  const CStringA& GetParserKey() const noexcept { return m_parserKey; }
  SPartNameList& GetTargets() noexcept { return m_targets; }
  bool IsComplete() const noexcept { return m_complete; }
  void SetComplete() noexcept { m_complete = true; }
  bool IsCreated() const noexcept { return m_created; }
  void ClearFlags() noexcept { m_complete = m_created = false; }
  bool HasParser() const noexcept { return m_parser != nullptr; }
  bool HasPool() const noexcept { return m_pool != nullptr; }

 // Returns the parser (its parse completed) and drops the handler.
  void Shutdown() noexcept;

 protected:
  // Holds handler instead of the one held before (the same one changes nothing).
  void BindHandler(ISaxHandler* handler);

  CSAXParserPool* m_pool = nullptr;
  CXPSReadArchive* m_archive = nullptr;
  CStringA m_partName;
  CStringA m_parserKey;
  bool m_complete = false;
  bool m_created = false;
  IFiberSAXParser* m_parser = nullptr;
  ISaxHandler* m_handler = nullptr;
  SPartNameList m_targets;
};

}  // namespace Korv
