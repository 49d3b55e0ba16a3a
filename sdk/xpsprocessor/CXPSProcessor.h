// The facade for one XPS package: keeps the input and output streams and hands
// out the provider, the consumer, the raw part writer and the property bag,
// each made on first request. The provider takes the input over; the raw part
// writer or the consumer, whichever comes first, takes the output over.
#pragma once

#include "CUnknownImplT.h"
#include "IXPSProcessor.h"
#include "IXPSStreamWriter.h"

// The class's own identifier, answered by QueryInterface.
inline constexpr IID CLSID_XPSProcessor = {
    0xDFE240C4, 0xAEAC, 0x4D75, {0x9F, 0xE2, 0x95, 0xA2, 0x4E, 0x24, 0x08, 0x8E}};

namespace Korv {

class CXPSProcessor : public CUnknownImplT<IXPSProcessor, IID_IXPSProcessor, CLSID_XPSProcessor> {
 public:
  CXPSProcessor();
  // Releases the bag, the output, the input, the writer, the consumer and the
  // provider, in that order.
  ~CXPSProcessor() override;

  HRESULT SetPrintStreams(IPrintReadStream* input, IPrintWriteStream* output) override;
  HRESULT SetStreams(IStream* input, ISequentialStream* output) override;
  HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                   BSTR* folder) override;
  HRESULT WritePart(const char* name, const void* data, ULONG size, EXPSContentType type) override;
  HRESULT GetProvider(IXpsDocumentProvider** provider) override;
  HRESULT GetConsumer(IXpsDocumentConsumer** consumer) override;
  HRESULT GetPropertyBag(IPropertyMap** bag) override;

 private:
  IXpsDocumentProvider* m_provider = nullptr;
  IXpsDocumentConsumer* m_consumer = nullptr;
  IXPSStreamWriter* m_writer = nullptr;
  IPrintReadStream* m_input = nullptr;
  IPrintWriteStream* m_output = nullptr;
  IPropertyMap* m_bag = nullptr;
};

}  // namespace Korv
