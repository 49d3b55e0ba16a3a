/*
 * Feeds XML text from memory to the platform's SAX reader and turns collected part names into
 * plain strings. ParseXml wraps the text in a reference-counted stream, which the reader pulls
 * from while it calls the handler.
 */
#include "SaxTestSupport.h"

#include <algorithm>
#include <cstring>

#include "com/ComClasses.h"

namespace KorvTest {

HRESULT CByteStream::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISequentialStream)) return E_NOINTERFACE;
  *object = static_cast<ISequentialStream*>(this);
  AddRef();
  return S_OK;
}

ULONG CByteStream::Release() {
  const ULONG count = --m_refs;
  if (count == 0) delete this;
  return count;
}

HRESULT CByteStream::Read(void* buffer, ULONG count, ULONG* read) {
  // Copies no more than what is left, so the end of the data shows as a count of 0 with S_OK.
  const std::size_t n = std::min<std::size_t>(count, m_bytes.size() - m_position);
  if (n != 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
  m_position += n;
  *read = static_cast<ULONG>(n);
  return S_OK;
}

HRESULT ParseXml(ISAXContentHandler* handler, std::string_view xml) {
  ISAXXMLReader* reader = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                                reinterpret_cast<void**>(&reader));
  if (FAILED(hr)) return hr;
  hr = reader->putContentHandler(handler);
  if (SUCCEEDED(hr)) {
    auto* stream = new CByteStream(xml);
    VARIANT input{};
    input.vt = VT_UNKNOWN;
    input.punkVal = stream;
    hr = reader->parse(input);
    // Gives up the reference from creation. The VARIANT is never cleared, so it releases nothing
    // itself.
    stream->Release();
  }
  reader->Release();
  return hr;
}

std::vector<std::string> Names(const Korv::SPartNameList& list) {
  std::vector<std::string> names;
  for (const CStringA& name : list.names) names.emplace_back(name.View());
  return names;
}

}  // namespace KorvTest
