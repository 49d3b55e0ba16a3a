/*
 * Serves a page of the package as a pipeline object. The base keeps the page's own content, as a
 * read file and a write stream; print ticket and resource requests are passed on to the
 * relationships object. The constructor takes a reference on that object and the destructor gives
 * it back, so the methods use the pointer without testing it.
 */
#include "CXPSFixedPage.h"

#include "CUnknownImplT.h"
#include "PartNames.h"

namespace Korv {

CXPSFixedPage::CXPSFixedPage(IXPSPartRelationships* relationships, const char* partName, IXPSReadFile* readFile,
                             IPrintWriteStream** writeStream)
    : CXPSPartBase<IFixedPage>(partName, readFile) {
  KORV_CHECK(relationships != nullptr, E_INVALIDARG);
  m_relationships = relationships;
  m_relationships->AddRef();
  // Runs even when writeStream is null, because GetWriteStream needs a stream to hand out later; a
  // null only skips the extra reference.
  MakeWriteStream(writeStream);
}

CXPSFixedPage::~CXPSFixedPage() {
  if (m_relationships != nullptr) m_relationships->Release();
}

HRESULT CXPSFixedPage::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CXPSPartBase<IFixedPage>::QueryInterface(riid, object),
                                 static_cast<IFixedPage*>(this), riid, object, {&IID_IFixedPage});
}

HRESULT CXPSFixedPage::GetStream(IPrintReadStream** stream) {
  // The base would answer S_OK with a null stream here; a page reports that its content is not
  // there yet.
  if (m_readFile == nullptr) return E_PENDING;
  return CXPSPartBase<IFixedPage>::GetStream(stream);
}

HRESULT CXPSFixedPage::GetPrintTicket(IPartPrintTicket** printTicket) {
  if (printTicket == nullptr) return E_POINTER;
  *printTicket = nullptr;
  return m_relationships->GetPrintTicket(printTicket);
}

HRESULT CXPSFixedPage::GetPagePart(const WCHAR* uri, IUnknown** part) {
  if (uri == nullptr || part == nullptr) return E_POINTER;
  *part = nullptr;
  // The uri is edited in a copy, so the caller's text stays as it was. If the normalised name is
  // "/r/a.odttf#1", the "#" is at 10 and the lookup uses "/r/a.odttf".
  KORV_TRY {
    CStringW key(uri);
    KORV_CHECK_HR(NormalisePartNameW(key));
    const int hash = key.Find(u'#');
    if (hash >= 0) key.Truncate(hash);
    return m_relationships->GetPagePart(key.GetString(), part);
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSFixedPage::GetWriteStream(IPrintWriteStream** writeStream) {
  if (m_writeStream == nullptr) return E_PENDING;
  if (writeStream == nullptr) return E_POINTER;
  *writeStream = m_writeStream;
  m_writeStream->AddRef();
  return S_OK;
}

HRESULT CXPSFixedPage::SetPrintTicket(IPartPrintTicket* printTicket) {
  return m_relationships->SetPrintTicket(printTicket);
}

HRESULT CXPSFixedPage::SetPagePart(IUnknown* part) {
  if (part == nullptr) return E_POINTER;
  return m_relationships->SetPagePart(part);
}

HRESULT CXPSFixedPage::DeleteResource(const WCHAR* uri) { return m_relationships->DeleteResource(uri); }

HRESULT CXPSFixedPage::GetXpsPartIterator(IXpsPartIterator** iterator) {
  if (iterator == nullptr) return E_POINTER;
  *iterator = nullptr;
  return m_relationships->GetXpsPartIterator(iterator);
}

}  // namespace Korv
