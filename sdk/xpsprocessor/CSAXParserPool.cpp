/*
 * Keeps fiber SAX parsers in two containers: a list of idle ones and a map of those in use by
 * name. Acquire takes the parser from the first filled idle slot or creates one, and Release
 * resets it and puts it back. Both containers hold raw pointers that own one COM reference apiece,
 * which the destructor gives up. A slot emptied by Acquire stays in the list as null until Release
 * fills it again, so a walk over m_idle must expect null entries.
 */
#include "CSAXParserPool.h"

#include "CException.h"
#include "CFiberSAXParser.h"

namespace Korv {

CSAXParserPool::CSAXParserPool(CXPSReadArchive* archive, void* mainFiber)
    : m_archive(archive), m_mainFiber(mainFiber) {}

CSAXParserPool::~CSAXParserPool() {
  for (IFiberSAXParser*& parser : m_idle) {
    if (parser != nullptr) parser->Release();
    parser = nullptr;
  }
  for (auto& [name, parser] : m_active) parser->Release();
  m_active.clear();
}

std::size_t CSAXParserPool::GetIdleCount() const noexcept {
  std::size_t count = 0;
  for (IFiberSAXParser* parser : m_idle) count += parser != nullptr ? 1 : 0;
  return count;
}

HRESULT CSAXParserPool::Acquire(const char* name, ISAXContentHandler* handler, IFiberSAXParser** parser) {
  if (name == nullptr || *name == 0) return E_INVALIDARG;
  if (parser == nullptr) return E_POINTER;
  KORV_TRY {
    const CStringA key(name);
    IFiberSAXParser* taken = nullptr;
    for (IFiberSAXParser*& slot : m_idle) {
      if (slot == nullptr) continue;
      const HRESULT hr = slot->SetHandler(handler);
      // A parser that does not take the handler stays where it is.
      KORV_CHECK_HR(hr);
      taken = slot;
      // The slot's reference passes to taken and on to the caller, so no AddRef is needed for it.
      slot = nullptr;
      break;
    }
    if (taken == nullptr) {
      KORV_CHECK_HR(CreateFiberSAXParser(m_archive, m_mainFiber, handler, &taken));
      KORV_CHECK(taken != nullptr, E_OUTOFMEMORY);
    }
    try {
      auto [it, inserted] = m_active.try_emplace(key, taken);
      // The map takes its own reference only when the entry is new; for a name already registered
      // the caller's reference is the only one added.
      if (inserted) taken->AddRef();
    } catch (...) {
      taken->Release();
      throw;
    }
    *parser = taken;
  }
  KORV_CATCH_RETURN
}

HRESULT CSAXParserPool::Release(const char* name, IFiberSAXParser* parser) {
  if (name == nullptr || *name == 0) return E_INVALIDARG;
  if (parser == nullptr) return E_POINTER;
  KORV_TRY {
    const auto found = m_active.find(CStringA(name));
    KORV_CHECK(found != m_active.end(), E_FAIL);
    IFiberSAXParser* registered = found->second;
    m_active.erase(found);
    registered->Release();
    KORV_CHECK_HR(parser->Reset());
    for (IFiberSAXParser*& slot : m_idle) {
      if (slot == nullptr) {
        parser->AddRef();
        slot = parser;
        return S_OK;
      }
    }
    m_idle.push_back(parser);
    parser->AddRef();
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
