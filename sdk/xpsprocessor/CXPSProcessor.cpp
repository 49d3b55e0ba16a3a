/*
 * Ties one input and one output stream to the objects that read and write the package, creating
 * those on first request. Streams must be set first: GetProvider uses up the input, while
 * GetConsumer and WritePart compete for the output. Whichever of them comes first takes the output
 * and the field is emptied. The property bag is created once and shared by the consumer and
 * outside callers.
 */
#include "CXPSProcessor.h"

#include "CException.h"
#include "CreateObject.h"
#include "CPrintReadStreamOnStream.h"
#include "CPrintWriteStreamOnSequentialStream.h"
#include "CXPSConsumer.h"
#include "CXPSProvider.h"
#include "CXPSStreamWriter.h"

namespace Korv {

namespace {

// Takes the new reference before dropping the old one, and leaves an unchanged field alone.
template <class T>
void Replace(T*& field, T* value) {
  if (field == value) return;
  if (value != nullptr) value->AddRef();
  if (field != nullptr) field->Release();
  field = value;
}

template <class T>
void ReleaseField(T*& field) {
  if (field != nullptr) field->Release();
  field = nullptr;
}

}  // namespace

HRESULT CreateXPSProcessor(IXPSProcessor** processor) { return CreateObject<CXPSProcessor>(processor); }

CXPSProcessor::CXPSProcessor() = default;

CXPSProcessor::~CXPSProcessor() {
  ReleaseField(m_bag);
  ReleaseField(m_output);
  ReleaseField(m_input);
  ReleaseField(m_writer);
  ReleaseField(m_consumer);
  ReleaseField(m_provider);
}

// A null output is allowed and clears an earlier one. A provider, consumer or writer that already
// exists keeps working with its own stream.
HRESULT CXPSProcessor::SetPrintStreams(IPrintReadStream* input, IPrintWriteStream* output) {
  if (input == nullptr) return E_POINTER;
  Replace(m_input, input);
  Replace(m_output, output);
  return S_OK;
}

// Wraps the COM streams and passes them to SetPrintStreams, which takes its own references. If
// either wrapper fails, that call is not reached and the earlier streams stay set.
HRESULT CXPSProcessor::SetStreams(IStream* input, ISequentialStream* output) {
  if (input == nullptr) return E_POINTER;
  IPrintReadStream* readStream = nullptr;
  IPrintWriteStream* writeStream = nullptr;
  HRESULT hr = S_OK;
  KORV_TRY {
    HRESULT made = S_OK;
    readStream = new CPrintReadStreamOnStream(input, &made);
    KORV_CHECK_HR(made);
    if (output != nullptr) {
      writeStream = new CPrintWriteStreamOnSequentialStream(output, &made);
      KORV_CHECK_HR(made);
    }
    hr = SetPrintStreams(readStream, writeStream);
  }
  KORV_CATCH_HR(hr)
  if (writeStream != nullptr) writeStream->Release();
  // The creation references are dropped on success and failure alike.
  if (readStream != nullptr) readStream->Release();
  return hr;
}

HRESULT CXPSProcessor::OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                                BSTR* folder) {
  if (kind == nullptr || stream == nullptr || folder == nullptr) return E_POINTER;
  // The provider is not created here, so GetProvider must have succeeded before.
  if (m_provider == nullptr) return E_PENDING;
  IXPSProviderEx* provider = nullptr;
  if (FAILED(m_provider->QueryInterface(IID_IXPSProviderEx, reinterpret_cast<void**>(&provider))) ||
      provider == nullptr) {
    return E_FAIL;
  }
  const HRESULT hr = provider->OpenPart(uri, base, kind, stream, folder);
  provider->Release();
  return hr;
}

HRESULT CXPSProcessor::WritePart(const char* name, const void* data, ULONG size, EXPSContentType type) {
  // Once a consumer exists it owns the output, and direct writing is refused.
  if (m_consumer != nullptr) return E_ACCESSDENIED;
  KORV_TRY {
    if (m_writer == nullptr) {
      KORV_CHECK(m_output != nullptr, E_PENDING);
      m_writer = new CXPSStreamWriter(m_output);
      // Emptied after the writer was built, so a failed construction can be retried; a later
      // GetConsumer then finds no output and gives E_PENDING unless streams are set again.
      ReleaseField(m_output);
    }
    return m_writer->WritePart(name, data, size, type);
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSProcessor::GetProvider(IXpsDocumentProvider** provider) {
  if (provider == nullptr) return E_POINTER;
  KORV_TRY {
    if (m_provider == nullptr) {
      KORV_CHECK(m_input != nullptr, E_PENDING);
      m_provider = new CXPSProvider(m_input);
      // Released after the provider exists, so a constructor that throws leaves the input for
      // another attempt.
      ReleaseField(m_input);
    }
    *provider = m_provider;
    m_provider->AddRef();
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSProcessor::GetConsumer(IXpsDocumentConsumer** consumer) {
  if (consumer == nullptr) return E_POINTER;
  KORV_TRY {
    if (m_consumer == nullptr) {
      KORV_CHECK(m_output != nullptr, E_PENDING);
      IPropertyMap* bag = nullptr;
      KORV_CHECK_HR(GetPropertyBag(&bag));
      KORV_CHECK(bag != nullptr, E_FAIL);
      try {
        m_consumer = new CXPSConsumer(m_output, bag);
      } catch (...) {
        bag->Release();
        throw;
      }
      bag->Release();
      ReleaseField(m_output);
    }
    *consumer = m_consumer;
    m_consumer->AddRef();
  }
  KORV_CATCH_RETURN
}

// The first call creates the bag; later calls return the same one with an added reference, so
// settings made through it reach the consumer's bag too.
HRESULT CXPSProcessor::GetPropertyBag(IPropertyMap** bag) {
  if (bag == nullptr) return E_POINTER;
  if (m_bag == nullptr) {
    const HRESULT hr = CreatePropertyBag(&m_bag);
    if (FAILED(hr)) {
      m_bag = nullptr;
      return hr;
    }
    if (m_bag == nullptr) return E_OUTOFMEMORY;
  }
  *bag = m_bag;
  m_bag->AddRef();
  return S_OK;
}

}  // namespace Korv
