/*
 * Puts the resource provider interface in front of an XPS processor; with a null processor parts
 * answer E_PENDING, while the built-in profiles still open because they do not need the processor.
 */
#include "CPackageResourceProvider.h"

#include <string>

#include "BuiltInProfiles.h"

namespace Korv {

HRESULT CPackageResourceProvider::OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind,
                                           IStream** stream, BSTR* folder) {
  if (uri == nullptr || kind == nullptr || stream == nullptr) return E_POINTER;
  if (!m_processor) return E_PENDING;
  *kind = ResourceKind_Other;
  const std::u16string copy(uri);
  return m_processor->OpenPart(copy.c_str(), base, kind, stream, folder);
}

HRESULT CPackageResourceProvider::GetBuiltInProfile(int index, IStream** stream) {
  return CreateBuiltInProfileStream(index, stream);
}

}  // namespace Korv
