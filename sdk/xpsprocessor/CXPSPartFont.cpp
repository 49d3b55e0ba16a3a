#include "CXPSPartFont.h"

#include "CContentTypes.h"
#include "CUnknownImplT.h"
#include "CXPSObfscFontURI.h"

namespace Korv {

// Only the name is judged, not the font's bytes: "/f/x.odttf" gives the one-character key text "x"
// and so false.
bool CXPSPartFont::HasObfuscationKey(const char* partName) {
  if (partName == nullptr) return false;
  const CStringW wide(partName);
  const CXPSObfscFontURI key(wide.GetString());
  return key.HasValidKey();
}

CXPSPartFont::CXPSPartFont(const char* partName, EXPSContentType type, IXPSReadFile* readFile,
                           IPrintWriteStream** writeStream)
    : CXPSPartBase<IPartFont2>(partName, readFile) {
  KORV_CHECK(!m_partName.IsEmpty(), E_INVALIDARG);
  KORV_CHECK(type == ContentType_OpenType || type == ContentType_ObfuscatedOpenType, E_INVALIDARG);
  if (writeStream != nullptr) MakeWriteStream(writeStream);
  if (type == ContentType_ObfuscatedOpenType) {
    KORV_CHECK(HasObfuscationKey(m_partName.GetString()), E_INVALIDARG);
    m_fontOption = Font_Obfuscate;
  }
  // With both a stream and a read file the stream wins; with neither, m_restrictedFont gets no
  // source here.
  if (m_writeStream != nullptr) {
    KORV_CHECK_HR(m_restrictedFont.SetWriteSource(m_partName.GetString(), m_writeStream));
  } else if (m_readFile != nullptr) {
    KORV_CHECK_HR(m_restrictedFont.SetReadSource(m_partName.GetString(), m_readFile));
  }
}

CXPSPartFont::~CXPSPartFont() = default;

HRESULT CXPSPartFont::QueryInterface(REFIID riid, void** object) {
  // IPartFont2 extends IPartFont, so the same pointer answers for both ids.
  return QueryInterfaceAfterBase(CXPSPartBase<IPartFont2>::QueryInterface(riid, object),
                                 static_cast<IPartFont2*>(this), riid, object, {&IID_IPartFont2, &IID_IPartFont});
}

HRESULT CXPSPartFont::GetFontProperties(BSTR* contentType, EXpsFontOptions* fontOptions) {
  if (contentType == nullptr || fontOptions == nullptr) return E_POINTER;
  // Both outs are written only after the copy succeeded, so a failure leaves them untouched. The
  // caller owns the new string and frees it with SysFreeString.
  BSTR copy = SysAllocStringLen(m_contentType.GetString(), static_cast<UINT>(m_contentType.GetLength()));
  if (copy == nullptr) return E_OUTOFMEMORY;
  *contentType = copy;
  *fontOptions = m_fontOption;
  return S_OK;
}

// The text is copied before either member changes, so a failed allocation leaves the old type and
// option in step.
HRESULT CXPSPartFont::SetFontContent(const WCHAR* contentType) {
  KORV_TRY {
    EXPSContentType type = ContentType_Unknown;
    KORV_CHECK(contentType != nullptr && CContentTypes::ContentTypeFromString(contentType, &type), E_INVALIDARG);
    KORV_CHECK(type == ContentType_OpenType || type == ContentType_ObfuscatedOpenType, E_INVALIDARG);
    CStringW stored(contentType);
    m_fontOption = type == ContentType_OpenType ? Font_Normal : Font_Obfuscate;
    m_contentType = std::move(stored);
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartFont::SetFontOptions(EXpsFontOptions fontOptions) {
  KORV_TRY {
    KORV_CHECK(static_cast<ULONG>(fontOptions) <= Font_Obfuscate, E_INVALIDARG);
    if (fontOptions == Font_Obfuscate) KORV_CHECK(HasObfuscationKey(m_partName.GetString()), E_INVALIDARG);
    m_fontOption = fontOptions;
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPartFont::GetFontRestriction(EXpsFontRestriction* restriction) {
  if (restriction == nullptr) return E_POINTER;
  return m_restrictedFont.GetFontRestriction(restriction);
}

}  // namespace Korv
