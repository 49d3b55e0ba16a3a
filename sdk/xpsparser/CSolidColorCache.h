// The per-document set of distinct colours, and the colours remembered by the
// text they were written as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CInternSetT.h"
#include "COpenSlotIndex.h"
#include "CacheOrderings.h"
#include "ISolidColorCache.h"
#include "atl/CComPtr.h"

namespace Korv {

class CSolidColorCache final
    : public CInternSetT<ISolidColorCache, IID_ISolidColorCache, IColorMatchedColor, &SolidColorLess,
                         SSolidColorSummary> {
 public:
  void PrefetchColor(const void* bytes, std::size_t size) override;
  HRESULT Clear() override;
  HRESULT FindText(const WCHAR* text, std::size_t length, SPixelFormat* format, IColorMatchedColor** color,
                   IUnknown** profile) override;
  HRESULT RememberText(const WCHAR* text, std::size_t length, const SPixelFormat& format, IColorMatchedColor* color,
                       IUnknown* profile) override;
  std::uint64_t GetTextGeneration() override { return m_textGeneration; }

 private:
  // One remembered text; its code units sit in m_units at offset, so a
  // search reads the slot, this entry, then the units.
  struct SText {
    CComPtr<IColorMatchedColor> color;
    CComPtr<IUnknown> profile;
    SPixelFormat format;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  // The entry of the text, or null.
  SText* Find(const WCHAR* text, std::size_t length, std::uint64_t hash);
  static std::uint64_t HashOf(const WCHAR* text, std::size_t length);

  std::vector<SText> m_texts;
  std::vector<WCHAR> m_units;  // the texts' code units, one after another
  COpenSlotIndex m_index;      // the texts by hash
  std::uint64_t m_textGeneration = 0;
};

}  // namespace Korv
