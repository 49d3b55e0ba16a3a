/*
 * Gives SAX content handlers their common ground: a COM identity with a reference count, callbacks
 * that accept everything, and helpers that read names and attributes. SetPartName stores the
 * folder of the part about to be parsed, and ResolveTarget later puts it before relative
 * references, so the name must be set before elements with such references arrive. The helpers
 * throw on failure, while SetPartName and ResolveTarget return an HRESULT, so a callback that uses
 * the helpers has to catch.
 */
#include "CSaxHandler.h"

#include "CException.h"
#include "CUnknownImplT.h"
#include "PartNames.h"

namespace Korv {

CSaxHandler::CSaxHandler() = default;

CSaxHandler::CSaxHandler(const char* folder) : m_folder(folder) {}

CSaxHandler::~CSaxHandler() = default;

HRESULT CSaxHandler::QueryContentHandler(ISAXContentHandler* self, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXContentHandler)) {
    *object = self;
    self->AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT CSaxHandler::QueryInterface(REFIID riid, void** object) {
  // QueryContentHandler runs first, as an argument, and its result goes into the second step,
  // which knows the additional interface.
  return QueryInterfaceAfterBase(QueryContentHandler(this, riid, object), this, riid, object, {&IID_ISaxHandler});
}

ULONG CSaxHandler::AddRef() { return InterlockedIncrement(&m_refCount); }

ULONG CSaxHandler::Release() {
  const ULONG count = InterlockedDecrement(&m_refCount);
  // The count starts at 1 for the creator, so the object must live on the heap and is gone once
  // this returns; only the local count may be used afterwards.
  if (count == 0) delete this;
  return count;
}

HRESULT CSaxHandler::putDocumentLocator(ISAXLocator*) { return S_OK; }
HRESULT CSaxHandler::startDocument() { return S_OK; }
HRESULT CSaxHandler::endDocument() { return S_OK; }
HRESULT CSaxHandler::startPrefixMapping(const WCHAR*, int, const WCHAR*, int) { return S_OK; }
HRESULT CSaxHandler::endPrefixMapping(const WCHAR*, int) { return S_OK; }
HRESULT CSaxHandler::startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int, ISAXAttributes*) {
  return S_OK;
}
HRESULT CSaxHandler::endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) { return S_OK; }
HRESULT CSaxHandler::characters(const WCHAR*, int) { return S_OK; }
HRESULT CSaxHandler::ignorableWhitespace(const WCHAR*, int) { return S_OK; }
HRESULT CSaxHandler::processingInstruction(const WCHAR*, int, const WCHAR*, int) { return S_OK; }
HRESULT CSaxHandler::skippedEntity(const WCHAR*, int) { return S_OK; }

HRESULT CSaxHandler::SetPartName(const char* name) {
  if (name == nullptr) return E_POINTER;
  // For "/Documents/1/Pages/1.fpage" the last slash is at index 18, so the first 19 characters,
  // "/Documents/1/Pages/", become the folder.
  KORV_TRY {
    const CStringA text(name);
    const int slash = text.ReverseFind('/');
    m_folder = slash < 0 ? text : text.Left(slash + 1);
  }
  KORV_CATCH_RETURN
}

HRESULT CSaxHandler::ResolveTarget(CStringA& name) const {
  HRESULT hr = S_OK;
  // With the folder "/Documents/1/Pages/", the name "../a.png" becomes
  // "/Documents/1/Pages/../a.png" before it is normalised. An empty name turns into the folder
  // itself.
  KORV_TRY {
    if (name.IsEmpty() || name.GetString()[0] != '/') name = m_folder + name;
    hr = NormalisePartName(name);
  }
  KORV_CATCH_HR(hr)
  return hr;
}

void CSaxHandler::CheckStartElement(const WCHAR* qName, int qNameLength, ISAXAttributes* attributes) {
  KORV_CHECK_POINTER(qName);
  KORV_CHECK_POINTER(attributes);
  KORV_CHECK(qNameLength >= 1, E_INVALIDARG);
}

bool CSaxHandler::IsName(const WCHAR* text, int length, const char* name) noexcept {
  if (text == nullptr || length < 0) return false;
  int i = 0;
  for (; i < length; ++i) {
    // Stops at the end of name before reading past it: "Sources" against "Source" fails at index
    // 6.
    if (name[i] == 0 || text[i] != static_cast<WCHAR>(static_cast<unsigned char>(name[i]))) return false;
  }
  // Rejects text that is only a beginning of name: "Sour" leaves the loop at index 4, where name
  // still has a "c".
  return name[i] == 0;
}

CStringA CSaxHandler::ToAnsi(const WCHAR* text, int length) {
  KORV_CHECK(length >= 0, E_INVALIDARG);
  // An empty value may come with a null pointer, so the length is looked at before the pointer
  // check.
  if (length == 0) return CStringA();
  KORV_CHECK_POINTER(text);
  return CStringA(text, length);
}

int CSaxHandler::GetAttributeCount(ISAXAttributes* attributes) {
  int count = 0;
  KORV_CHECK_HR(attributes->getLength(&count));
  return count;
}

void CSaxHandler::GetAttributeName(ISAXAttributes* attributes, int index, const WCHAR** qName, int* qNameLength) {
  const WCHAR* uri = nullptr;
  const WCHAR* local = nullptr;
  int uriLength = 0;
  int localLength = 0;
  *qName = nullptr;
  *qNameLength = 0;
  KORV_CHECK_HR(attributes->getName(index, &uri, &uriLength, &local, &localLength, qName, qNameLength));
}

CStringA CSaxHandler::GetAttributeValue(ISAXAttributes* attributes, int index) {
  const WCHAR* value = nullptr;
  int length = 0;
  KORV_CHECK_HR(attributes->getValue(index, &value, &length));
  return ToAnsi(value, length);
}

void CSaxHandler::CollectSources(const WCHAR* qName, int qNameLength, ISAXAttributes* attributes,
                                 const char* element, SPartNameList::CNames& targets) const {
  CheckStartElement(qName, qNameLength, attributes);
  if (!IsName(qName, qNameLength, element)) return;
  const int count = GetAttributeCount(attributes);
  for (int i = 0; i < count; ++i) {
    const WCHAR* name = nullptr;
    int nameLength = 0;
    GetAttributeName(attributes, i, &name, &nameLength);
    // The comparison covers the qualified name, so an attribute written with a prefix does not
    // match.
    if (!IsName(name, nameLength, "Source")) continue;
    CStringA target = GetAttributeValue(attributes, i);
    KORV_CHECK_HR(ResolveTarget(target));
    targets.push_back(std::move(target));
  }
}

HRESULT CSaxHandler::HandOver(SPartNameList* list, const SPartNameList::CNames& names) {
  if (list == nullptr) return E_POINTER;
  return list->names.empty() ? SPartNameList::ReplaceNames(*list, names)
                             : SPartNameList::RefreshNames(*list, names);
}

}  // namespace Korv
