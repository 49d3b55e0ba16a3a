/*
 * Keeps an image part's content type as text beside the name and streams held by the base. The
 * text starts empty, is replaced by each successful SetImageContent and is copied out by
 * GetImageProperties.
 */
#include "CXPSPartImage.h"

#include "CUnknownImplT.h"

namespace Korv {

CXPSPartImage::CXPSPartImage(const char* partName, IXPSReadFile* readFile, IPrintWriteStream** writeStream)
    : CXPSPartBase<IPartImage>(partName, readFile) {
  if (writeStream != nullptr) MakeWriteStream(writeStream);
}

CXPSPartImage::~CXPSPartImage() = default;

HRESULT CXPSPartImage::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CXPSPartBase<IPartImage>::QueryInterface(riid, object), static_cast<IPartImage*>(this),
                                 riid, object, {&IID_IPartImage});
}

HRESULT CXPSPartImage::GetImageProperties(BSTR* contentType) {
  if (contentType == nullptr) return E_POINTER;
  *contentType = SysAllocStringLen(m_contentType.GetString(), static_cast<UINT>(m_contentType.GetLength()));
  // An empty text still allocates an empty BSTR, so null here means the allocation failed.
  return *contentType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CXPSPartImage::SetImageContent(const WCHAR* contentType) {
  KORV_TRY {
    if (contentType == nullptr) {
      // Null has its own branch so that the assignment below is given a real string.
      m_contentType.Empty();
    } else {
      m_contentType = contentType;
    }
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
