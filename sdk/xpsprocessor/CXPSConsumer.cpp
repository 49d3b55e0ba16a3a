#include "CXPSConsumer.h"

#include "CException.h"

namespace Korv {

CXPSConsumer::CXPSConsumer(IPrintWriteStream* output, IPropertyMap* bag) {
  KORV_CHECK(output != nullptr && bag != nullptr, E_POINTER);
  m_output = output;
  m_output->AddRef();
  m_bag = bag;
  m_bag->AddRef();
}

CXPSConsumer::~CXPSConsumer() {
  m_bag->Release();
  m_output->Release();
}

HRESULT CXPSConsumer::SendXpsUnknown(IUnknown*) { return E_NOTIMPL; }
HRESULT CXPSConsumer::SendXpsDocument(IXpsDocument*) { return E_NOTIMPL; }
HRESULT CXPSConsumer::SendFixedDocumentSequence(IFixedDocumentSequence*) { return E_NOTIMPL; }
HRESULT CXPSConsumer::SendFixedDocument(IFixedDocument*) { return E_NOTIMPL; }
HRESULT CXPSConsumer::SendFixedPage(IFixedPage*) { return E_NOTIMPL; }
HRESULT CXPSConsumer::CloseSender() { return E_NOTIMPL; }

HRESULT CXPSConsumer::GetNewEmptyPart(const WCHAR*, REFIID, void** newObject, IPrintWriteStream** writeStream) {
  if (newObject != nullptr) *newObject = nullptr;
  if (writeStream != nullptr) *writeStream = nullptr;
  return E_NOTIMPL;
}

}  // namespace Korv
