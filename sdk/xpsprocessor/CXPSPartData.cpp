/*
 * Runs one level of the walk: it borrows a parser from the pool, drives it over the part's markup
 * and collects the referenced names in m_targets. A part is parsed either in stream order, by
 * repeated Feed calls, or out of order, by BeginRandomParse and then EndRandomParse. Both ways
 * share AcquireParser, which keeps a parser already held, and ReleaseParser. Without a pool
 * neither way parses anything.
 */
#include "CXPSPartData.h"

#include "CException.h"
#include "PartNames.h"

namespace Korv {

CXPSPartData::CXPSPartData() = default;

CXPSPartData::~CXPSPartData() { Shutdown(); }

void CXPSPartData::Shutdown() noexcept {
  // This comes before the handler is dropped, because ReleaseParser completes a parse that was
  // started with that handler.
  ReleaseParser();
  if (m_parser != nullptr) {
    // The pool did not take it back; its parse has been completed.
    m_parser->Release();
    m_parser = nullptr;
  }
  if (m_handler != nullptr) {
    m_handler->Release();
    m_handler = nullptr;
  }
}

void CXPSPartData::BindHandler(ISaxHandler* handler) {
  if (handler == m_handler) return;
  if (handler != nullptr) handler->AddRef();
  if (m_handler != nullptr) m_handler->Release();
  m_handler = handler;
}

// The pool is given this key on both acquire and release, so a name set while a parser is held
// changes the key it is returned under.
void CXPSPartData::SetPartName(const CStringA& name) {
  m_partName = name;
  m_parserKey = name + "/Part";
}

HRESULT CXPSPartData::NormalisePartName() {
  KORV_TRY {
    KORV_CHECK_HR(Korv::NormalisePartName(m_partName));
    m_parserKey = m_partName + "/Part";
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartData::AcquireParser() {
  if (m_parser != nullptr) return S_OK;
  if (m_pool == nullptr) return E_PENDING;
  const HRESULT hr = m_pool->Acquire(m_parserKey.GetString(), m_handler, &m_parser);
  if (FAILED(hr)) return hr;
  return m_parser != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CXPSPartData::ReleaseParser() {
  if (m_parser == nullptr) return S_OK;
  m_parser->Complete();
  if (m_pool == nullptr) return E_PENDING;
  const HRESULT hr = m_pool->Release(m_parserKey.GetString(), m_parser);
  // m_parser stays set on failure, so the return can be tried again; Shutdown then drops the
  // reference itself.
  if (FAILED(hr)) return hr;
  m_parser->Release();
  m_parser = nullptr;
  return S_OK;
}

HRESULT CXPSPartData::ClearHandler() { return m_handler != nullptr ? m_handler->Clear() : S_OK; }

// The limit concerns only a part without a parser: with 63 active it still takes one, with 64 it
// starts with *orderLost set. When order is lost, the parser is kept and the targets are not read;
// EndRandomParse picks up the same parser and reads them.
HRESULT CXPSPartData::Feed(const CStringA& entryName, bool* orderLost) {
  if (entryName.IsEmpty()) return E_INVALIDARG;
  if (orderLost == nullptr) return E_POINTER;
  if (m_pool == nullptr) return S_OK;
  KORV_TRY {
    // With too many parts in the middle of their pieces, this part is read
    // whole by name instead of taking another fiber for long.
    if (m_parser == nullptr && m_pool->GetActiveCount() >= kMaxPooledParsers) *orderLost = true;
    KORV_CHECK_HR(AcquireParser());
    KORV_CHECK_POINTER(m_handler);
    KORV_CHECK_HR(m_handler->SetPartName(m_partName.GetString()));
    KORV_CHECK_HR(m_parser->FeedPart(entryName.GetString(), orderLost));
    if (*orderLost) return S_OK;
    KORV_CHECK_HR(m_handler->GetTargets(&m_targets));
    if (m_parser->IsComplete()) KORV_CHECK_HR(ReleaseParser());
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartData::BeginRandomParse() {
  if (m_pool == nullptr) return S_OK;
  KORV_TRY {
    KORV_CHECK(!m_partName.IsEmpty(), E_PENDING);
    KORV_CHECK_HR(AcquireParser());
    KORV_CHECK_HR(ClearHandler());
    KORV_CHECK_HR(m_parser->SetPartName(m_partName.GetString()));
  }
  KORV_CATCH_RETURN
}

// The targets are read after Complete, when the whole part has been parsed, and before the parser
// goes back to the pool.
HRESULT CXPSPartData::EndRandomParse() {
  if (m_pool == nullptr) return S_OK;
  KORV_TRY {
    KORV_CHECK_HR(AcquireParser());
    KORV_CHECK_POINTER(m_handler);
    KORV_CHECK_HR(m_handler->SetPartName(m_partName.GetString()));
    KORV_CHECK_HR(m_parser->Complete());
    KORV_CHECK_HR(m_handler->GetTargets(&m_targets));
    KORV_CHECK_HR(ReleaseParser());
  }
  KORV_CATCH_RETURN
}

// Ends a parse left in the middle and frees its parser, without reading the targets into
// m_targets.
HRESULT CXPSPartData::CompleteRunningParse() {
  if (m_pool == nullptr || m_parser == nullptr || !m_parser->IsParsing()) return S_OK;
  KORV_TRY {
    KORV_CHECK_HR(m_parser->Complete());
    KORV_CHECK_HR(ReleaseParser());
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
