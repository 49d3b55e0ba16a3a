#include "CSolidColorCache.h"

#include "CException.h"
#include "CreateObject.h"

namespace Korv {

HRESULT CSolidColorCache::Clear() {
  // Emptied first, so a release that reaches back finds both empty.
  Texts texts;
  texts.swap(m_texts);
  const HRESULT hr = CInternSetT::Clear();
  texts.clear();
  return hr;
}

HRESULT CSolidColorCache::FindText(const WCHAR* text, std::size_t length, SPixelFormat* format,
                                   IColorMatchedColor** color, IUnknown** profile) {
  if (format == nullptr || color == nullptr || profile == nullptr) return E_POINTER;
  *color = nullptr;
  *profile = nullptr;
  if (text == nullptr && length != 0) return E_POINTER;
  if (length > kMaxRememberedText) return S_FALSE;
  const auto found = m_texts.find(std::u16string_view(text, length));
  if (found == m_texts.end()) return S_FALSE;
  *format = found->second.format;
  *color = found->second.color;
  (*color)->AddRef();
  *profile = found->second.profile;
  return S_OK;
}

HRESULT CSolidColorCache::RememberText(const WCHAR* text, std::size_t length, const SPixelFormat& format,
                                       IColorMatchedColor* color, IUnknown* profile) {
  if (color == nullptr || profile == nullptr || (text == nullptr && length != 0)) return E_POINTER;
  if (length > kMaxRememberedText) return S_FALSE;
  KORV_TRY {
    const std::u16string_view key(text, length);
    auto found = m_texts.find(key);
    if (found == m_texts.end()) {
      if (m_texts.size() >= kMaxRememberedTexts) return S_FALSE;
      found = m_texts.try_emplace(std::u16string(key)).first;
    }
    // The old colour and profile are released after the entry holds the new.
    SText old = std::move(found->second);
    found->second = SText{format, color, profile};
  }
  KORV_CATCH_RETURN
}

HRESULT CreateSolidColorCache(ISolidColorCache** out) { return CreateObject<CSolidColorCache>(out); }

}  // namespace Korv
