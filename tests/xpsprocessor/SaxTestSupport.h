// Helpers of the SAX handler tests: parsing text through the platform's SAX
// reader into a handler, and reading back what handlers collected.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SPartNameList.h"
#include "sax/Sax.h"

namespace KorvTest {

// Parses xml (UTF-8 bytes) with a new SAX reader into handler; the reader's
// result.
HRESULT ParseXml(ISAXContentHandler* handler, std::string_view xml);

// The names of a part-name list as plain strings.
std::vector<std::string> Names(const Korv::SPartNameList& list);

// A sequential stream over a copy of some bytes.
class CByteStream : public ISequentialStream {
 public:
  explicit CByteStream(std::string_view bytes) : m_bytes(bytes) {}
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  virtual ~CByteStream() = default;
  std::string m_bytes;
  std::size_t m_position = 0;
  ULONG m_refs = 1;
};

}  // namespace KorvTest
