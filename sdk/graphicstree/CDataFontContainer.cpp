/*
 * Makes font faces on demand from one stream and URI and keeps them in a map by face index.
 * GetFont looks in the map first and calls the factory only for an index it has not yet made, so
 * repeated requests share one face object. The collection flag is learned from a face, so it
 * depends on GetFont having run.
 */
#include "CDataFontContainer.h"

#include <string>

#include "CException.h"

namespace Korv {

CDataFontContainer::CDataFontContainer(IGraphicsTreeFactory* factory, BSTR fontUri, ILockStream* fontData,
                                       std::int32_t number)
    : m_factory(factory), m_fontData(fontData), m_number(number) {
  KORV_CHECK_POINTER(factory);
  KORV_CHECK(fontUri != nullptr && SysStringLen(fontUri) != 0, E_INVALIDARG);
  KORV_CHECK_POINTER(fontData);
  // The copy comes last in the constructor, so none of the checks before it can throw while a
  // string is waiting to be freed.
  m_fontUri = SysAllocStringLen(fontUri, SysStringLen(fontUri));
  KORV_CHECK(m_fontUri != nullptr, E_OUTOFMEMORY);
}

CDataFontContainer::~CDataFontContainer() { SysFreeString(m_fontUri); }

// Answers 0 until GetFont has made a face, then what the most recently made face reported.
ULONG CDataFontContainer::IsCollection() { return m_collection; }

HRESULT CDataFontContainer::GetFontUri(BSTR* uri) {
  if (uri == nullptr) return E_POINTER;
  if (!m_fontData || m_fontUri == nullptr || SysStringLen(m_fontUri) == 0) return E_PENDING;
  *uri = SysAllocStringLen(m_fontUri, SysStringLen(m_fontUri));
  return *uri != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDataFontContainer::GetFont(UINT faceIndex, IDataFont** font) {
  if (font == nullptr) return E_POINTER;
  if (!m_fontData) return E_PENDING;
  KORV_TRY {
    auto found = m_faces.find(faceIndex);
    if (found == m_faces.end()) {
      // "<number>x<face>Korv", both as signed decimals.
      const std::string name =
          std::to_string(m_number) + "x" + std::to_string(static_cast<std::int32_t>(faceIndex)) + "Korv";
      // The name holds only ASCII characters, so widening them one by one is exact. Number 3 and
      // face 1 give "3x1Korv"; face 4294967295 is written as -1.
      const std::u16string faceName(name.begin(), name.end());
      CComPtr<IDataFont> made;
      KORV_CHECK_HR(m_factory->CreateFont(&made, m_fontUri, m_fontData, faceName.c_str(),
                                          static_cast<std::int32_t>(faceIndex)));
      KORV_CHECK_POINTER(made.p);
      // A face enters the map only after it was made successfully, so a failed request leaves no
      // entry and the next one tries again.
      found = m_faces.emplace(faceIndex, made).first;
      m_collection = made->IsCollection();
    }
    *font = found->second;
    (*font)->AddRef();
  }
  KORV_CATCH_RETURN
}

HRESULT CDataFontContainer::GetFontPart(IUnknown** part) {
  if (part == nullptr) return E_POINTER;
  if (!m_fontData) return E_PENDING;
  *part = m_fontData;
  (*part)->AddRef();
  return S_OK;
}

}  // namespace Korv
