// The per-document set of distinct colours, and the colours remembered by the
// text they were written as.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "CInternSetT.h"
#include "CacheOrderings.h"
#include "ISolidColorCache.h"
#include "atl/CComPtr.h"

namespace Korv {

class CSolidColorCache final
    : public CInternSetT<ISolidColorCache, IID_ISolidColorCache, IColorMatchedColor, &SolidColorLess,
                         SSolidColorSummary> {
 public:
  HRESULT Clear() override;
  HRESULT FindText(const WCHAR* text, std::size_t length, SPixelFormat* format, IColorMatchedColor** color,
                   IUnknown** profile) override;
  HRESULT RememberText(const WCHAR* text, std::size_t length, const SPixelFormat& format, IColorMatchedColor* color,
                       IUnknown* profile) override;

 private:
  struct SText {
    SPixelFormat format;
    CComPtr<IColorMatchedColor> color;
    CComPtr<IUnknown> profile;
  };
  struct SHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
  };
  struct SEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return a == b; }
  };
  using Texts = std::unordered_map<std::u16string, SText, SHash, SEqual>;
  Texts m_texts;
};

}  // namespace Korv
