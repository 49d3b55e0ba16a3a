/*
 * Forwards part requests to the XPS processor and turns a profile index into a resource stream.
 * Failures come back as HRESULTs.
 */
#include "CResourceProvider.h"

#include <new>
#include <string>

#include "CException.h"
#include "CResourceStream.h"

namespace Korv {

CResourceProvider::CResourceProvider(IXPSProcessor* processor) : m_processor(processor) {}

WORD CResourceProvider::BuiltInProfileId(int index) {
  switch (index) {
    case 0: return 104;  // sRGB
    case 1: return 103;  // scRGB
    case 2: return 105;  // SWOP CMYK
    default: return 0;
  }
}

HRESULT CResourceProvider::OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                                    BSTR* folder) {
  if (uri == nullptr || kind == nullptr || stream == nullptr) return E_POINTER;
  if (!m_processor) return E_PENDING;
  *kind = ResourceKind_Other;
  // Copying uri can throw on allocation, so it happens inside the guarded block.
  KORV_TRY {
    const std::u16string copy(uri);
    return m_processor->OpenPart(copy.c_str(), base, kind, stream, folder);
  }
  KORV_CATCH_RETURN
}

HRESULT CResourceProvider::GetBuiltInProfile(int index, IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  const WORD id = BuiltInProfileId(index);
  // 0 marks an unknown index, so index 3 stops here and *stream stays untouched.
  if (id == 0) return E_INVALIDARG;
  auto* created = new (std::nothrow) CResourceStream(id);
  if (created == nullptr) return E_OUTOFMEMORY;
  *stream = created;
  // Also returned when the resource was not found; the caller learns that from E_PENDING on the
  // first read.
  return S_OK;
}

}  // namespace Korv
