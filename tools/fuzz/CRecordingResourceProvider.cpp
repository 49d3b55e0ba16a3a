/*
 * Answers a request by reading the source's stream to its end, keeping the bytes in the copy, and
 * handing out a new memory stream over them, since the source's own has been used up. A failed
 * read fails the request, but a name that cannot be resolved only skips the copy.
 */
#include "CRecordingResourceProvider.h"

#include <vector>

#include "BuiltInProfiles.h"

namespace Korv {

HRESULT CRecordingResourceProvider::ReadAll(IStream* stream, std::vector<std::uint8_t>& bytes) {
  std::uint8_t buffer[65536];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
    if (FAILED(hr)) return hr;
    bytes.insert(bytes.end(), buffer, buffer + read);
    if (read == 0 || hr == S_FALSE) return S_OK;
  }
}

HRESULT CRecordingResourceProvider::OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind,
                                             IStream** stream, BSTR* folder) {
  if (uri == nullptr || kind == nullptr || stream == nullptr) return E_POINTER;
  CComPtr<IStream> source;
  HRESULT hr = m_source->OpenPart(uri, base, kind, &source, folder);
  if (FAILED(hr) || source == nullptr) {
    *stream = source.Detach();
    return hr;
  }
  std::vector<std::uint8_t> bytes;
  hr = ReadAll(source, bytes);
  if (FAILED(hr)) {
    // The source has already allocated the folder string, and a caller that sees a failure would
    // not free it.
    if (folder != nullptr && *folder != nullptr) {
      SysFreeString(*folder);
      *folder = nullptr;
    }
    return hr;
  }
  std::u16string name;
  // The first copy under a name stays; later requests do not replace it.
  if (SUCCEEDED(CFakeResourceProvider::ResolveName(uri, base, &name)) && m_copy->FindPart(name) == nullptr) {
    m_copy->AddPart(name, bytes, *kind);
  }
  return CreateMemoryStream(bytes.data(), bytes.size(), stream);
}

}  // namespace Korv
