/*
 * Keeps a thumbnail's content type as text on top of the common part base. CXPSPartRelationships
 * constructs the part over its read file and then sets the text, which GetThumbnailProperties
 * copies out.
 */
#include "CXPSPartThumbnail.h"

#include "CUnknownImplT.h"

namespace Korv {

CXPSPartThumbnail::CXPSPartThumbnail(const char* partName, IXPSReadFile* readFile, IPrintWriteStream** writeStream)
    : CXPSPartBase<IPartThumbnail>(partName, readFile) {
  if (writeStream != nullptr) MakeWriteStream(writeStream);
}

CXPSPartThumbnail::~CXPSPartThumbnail() = default;

HRESULT CXPSPartThumbnail::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CXPSPartBase<IPartThumbnail>::QueryInterface(riid, object), static_cast<IPartThumbnail*>(this),
                                 riid, object, {&IID_IPartThumbnail});
}

HRESULT CXPSPartThumbnail::GetThumbnailProperties(BSTR* contentType) {
  if (contentType == nullptr) return E_POINTER;
  *contentType = SysAllocStringLen(m_contentType.GetString(), static_cast<UINT>(m_contentType.GetLength()));
  // An empty text gives an allocated empty BSTR, so null stands for a failed allocation.
  return *contentType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CXPSPartThumbnail::SetThumbnailContent(const WCHAR* contentType) {
  KORV_TRY {
    if (contentType == nullptr) {
      // Null clears the text and is kept away from the string assignment.
      m_contentType.Empty();
    } else {
      m_contentType = contentType;
    }
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
