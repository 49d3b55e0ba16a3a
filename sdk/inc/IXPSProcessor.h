// The one object a client creates for one XPS package: its input and optional
// output streams, the provider that reads the input as pipeline parts, the
// consumer and raw part writer that write the output, and the property bag of
// the writer side. Each is made on first request; a request that the streams
// given so far cannot serve answers E_PENDING.
#pragma once

#include "EXPSContentType.h"
#include "EXPSResourceKind.h"
#include "IPropertyMap.h"
#include "com/OleAuto.h"
#include "com/Streams.h"
#include "pipeline/XpsParts.h"

inline constexpr IID IID_IXPSProcessor = {
    0xE25C417A, 0x9644, 0x44C1, {0xAE, 0x05, 0xB6, 0xD6, 0x39, 0x94, 0xB7, 0xFE}};

struct IXPSProcessor : IUnknown {
  // E_POINTER for a null input. Each stream is stored only when it differs
  // from the stored one; a null output clears the stored output.
  virtual HRESULT SetPrintStreams(IPrintReadStream* input, IPrintWriteStream* output) = 0;
  // The same over COM streams; the input is rewound to offset 0.
  virtual HRESULT SetStreams(IStream* input, ISequentialStream* output) = 0;
  // Opens a part of the input package through the provider (IXPSProviderEx).
  // E_PENDING before GetProvider.
  virtual HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, Korv::EXPSResourceKind* kind, IStream** stream,
                           BSTR* folder) = 0;
  // Writes one named part into the output. E_ACCESSDENIED once a consumer
  // exists; E_PENDING on the first call without an output.
  virtual HRESULT WritePart(const char* name, const void* data, ULONG size, Korv::EXPSContentType type) = 0;
  // The provider over the input, made on the first call (which takes the input
  // over). E_PENDING without an input.
  virtual HRESULT GetProvider(IXpsDocumentProvider** provider) = 0;
  // The consumer over the output and the property bag, made on the first call
  // (which takes the output over). E_PENDING without an output.
  virtual HRESULT GetConsumer(IXpsDocumentConsumer** consumer) = 0;
  virtual HRESULT GetPropertyBag(IPropertyMap** bag) = 0;
};

namespace Korv {

// A new processor with no streams and one reference for the caller.
HRESULT CreateXPSProcessor(IXPSProcessor** processor);

}  // namespace Korv
