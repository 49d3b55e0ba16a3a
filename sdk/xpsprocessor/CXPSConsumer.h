// The consumer that writes pipeline parts into a processor's output stream as
// a new package, configured through the processor's property bag. The package
// writer is not there yet: the consumer holds the output and the bag and
// writes nothing.
#pragma once

#include "CUnknownImplT.h"
#include "IPropertyMap.h"
#include "pipeline/XpsParts.h"

namespace Korv {

class CXPSConsumer : public CUnknownImplT<IXpsDocumentConsumer, IID_IXpsDocumentConsumer> {
 public:
  // Holds output and bag; either missing throws E_POINTER.
  CXPSConsumer(IPrintWriteStream* output, IPropertyMap* bag);
  ~CXPSConsumer() override;

  // Each answers E_NOTIMPL.
  HRESULT SendXpsUnknown(IUnknown* unknown) override;
  HRESULT SendXpsDocument(IXpsDocument* document) override;
  HRESULT SendFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT SendFixedDocument(IFixedDocument* document) override;
  HRESULT SendFixedPage(IFixedPage* page) override;
  HRESULT CloseSender() override;
  HRESULT GetNewEmptyPart(const WCHAR* uri, REFIID riid, void** newObject, IPrintWriteStream** writeStream) override;

  IPrintWriteStream* GetOutput() const noexcept { return m_output; }
  IPropertyMap* GetPropertyBag() const noexcept { return m_bag; }

 private:
  IPrintWriteStream* m_output = nullptr;
  IPropertyMap* m_bag = nullptr;
};

}  // namespace Korv
