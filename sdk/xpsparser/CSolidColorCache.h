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
  // search reads the slot, this entry, then the units. The format is one of
  // m_formats: a page writes its thousands of colours in a few formats, and
  // an entry without its own is half the size.
  struct SText {
    CComPtr<IColorMatchedColor> color;
    CComPtr<IUnknown> profile;
    std::uint32_t format = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  // The entry of the text, or null.
  SText* Find(const WCHAR* text, std::size_t length, std::uint64_t hash);
  static std::uint64_t HashOf(const WCHAR* text, std::size_t length);
  // The index in m_formats of a format with format's bytes, added if none
  // has them; throws on a failed allocation.
  std::uint32_t FormatIndex(const SPixelFormat& format);

  std::vector<SText> m_texts;
  std::vector<SPixelFormat> m_formats;  // the distinct formats of the texts
  std::uint32_t m_lastFormat = 0;       // the index FormatIndex found last
  std::vector<WCHAR> m_units;  // the texts' code units, one after another
  COpenSlotIndex m_index;      // the texts by hash
  std::uint64_t m_textGeneration = 0;
};

}  // namespace Korv
