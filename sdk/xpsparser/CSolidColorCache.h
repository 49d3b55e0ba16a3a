// The per-document set of distinct colours, and the colours remembered by the
// text they were written as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CInternSetT.h"
#include "CMappedArrayT.h"
#include "COpenSlotIndex.h"
#include "CacheOrderings.h"
#include "ISolidColorCache.h"

namespace Korv {

class CSolidColorCache final
    : public CInternSetT<ISolidColorCache, IID_ISolidColorCache, IColorMatchedColor, &SolidColorLess,
                         SSolidColorSummary> {
 public:
  ~CSolidColorCache() override { ReleaseTexts(m_texts, m_textCount); }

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
  // an entry without its own is half the size. The entry holds a reference
  // to its colour and one to its profile (both never null). The entries and
  // the units, thousands on a page of many colours, grow in place (see
  // CMappedArrayT).
  struct SText {
    IColorMatchedColor* color;
    IUnknown* profile;
    std::uint32_t format;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t unused;
  };
  // The entry of the text, or null.
  SText* Find(const WCHAR* text, std::size_t length, std::uint64_t hash);
  static std::uint64_t HashOf(const WCHAR* text, std::size_t length);
  // The index in m_formats of a format with format's bytes, added if none
  // has them; throws on a failed allocation.
  std::uint32_t FormatIndex(const SPixelFormat& format);

  // Releases what the entries of texts hold, first to last.
  static void ReleaseTexts(const CMappedArrayT<SText>& texts, std::size_t count) noexcept;
  static constexpr std::size_t kFirstTexts = 16;
  static constexpr std::size_t kFirstUnits = 128;

  CMappedArrayT<SText> m_texts;
  std::size_t m_textCount = 0;
  std::vector<SPixelFormat> m_formats;  // the distinct formats of the texts
  std::uint32_t m_lastFormat = 0;       // the index FormatIndex found last
  CMappedArrayT<WCHAR> m_units;  // the texts' code units, one after another
  std::size_t m_unitCount = 0;
  COpenSlotIndex m_index;        // the texts by hash
  std::uint64_t m_textGeneration = 0;
};

}  // namespace Korv
