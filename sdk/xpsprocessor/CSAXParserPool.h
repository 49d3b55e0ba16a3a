// Hands out fiber SAX parsers by part name and takes them back when a part is
// done, so parsers and their streams are reused.
#pragma once

#include <map>
#include <vector>

#include "CXPSReadArchive.h"
#include "IFiberSAXParser.h"

namespace Korv {

class CSAXParserPool {
 public:
  // The archive is not referenced; it must outlive the pool and every parser.
  CSAXParserPool(CXPSReadArchive* archive, void* mainFiber);
  // Releases every idle and active parser.
  ~CSAXParserPool();
  CSAXParserPool(const CSAXParserPool&) = delete;
  CSAXParserPool& operator=(const CSAXParserPool&) = delete;

  // An idle parser given handler, or a new one, registered under name and
  // handed out with a reference for the caller. An existing registration under
  // the same name stays as it was. E_INVALIDARG for an empty name, E_POINTER
  // for a null out.
  HRESULT Acquire(const char* name, ISAXContentHandler* handler, IFiberSAXParser** parser);
  // Ends the registration of name and returns parser to the idle list.
  // E_FAIL for a name never acquired; E_PENDING, with the parser kept out of
  // the idle list, while its parse still runs.
  HRESULT Release(const char* name, IFiberSAXParser* parser);

  // Slots of the idle list, empty ones included (the list never shrinks).
  std::size_t GetIdleSlotCount() const noexcept { return m_idle.size(); }
  // Idle slots that hold a parser.
  std::size_t GetIdleCount() const noexcept;
  std::size_t GetActiveCount() const noexcept { return m_active.size(); }

 private:
  CXPSReadArchive* m_archive = nullptr;
  void* m_mainFiber = nullptr;
  std::vector<IFiberSAXParser*> m_idle;
  std::map<CStringA, IFiberSAXParser*> m_active;
};

}  // namespace Korv
