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
  // CMappedArrayT). The entry keeps its text's hash, so that the tables are
  // rebuilt without reading the units again.
  struct SText {
    IColorMatchedColor* color;
    IUnknown* profile;
    std::uint64_t hash;
    std::uint32_t format;
    // The offset of the units (below 2^24: at most kMaxRememberedTexts texts
    // of kMaxRememberedText units) above the length (at most 64).
    std::uint32_t offsetLength;
    std::size_t Offset() const { return offsetLength >> 8; }
    std::size_t Length() const { return offsetLength & 0xFFu; }
  };
  static_assert(kMaxRememberedText < 256 && kMaxRememberedTexts * kMaxRememberedText < (std::size_t{1} << 24));
  // The entry of the text, or null.
  SText* Find(const WCHAR* text, std::size_t length, std::uint64_t hash);
  static std::uint64_t HashOf(const WCHAR* text, std::size_t length);

  // A page's colours are mostly new to the cache, and a search for a text
  // not held would wait on a slot of a table too large to stay in the cache
  // between paths. A bit per hash class (kSeenPerSlot bits for each slot,
  // one for each bit range of the hash) says whether any remembered text has
  // a hash of that class: a clear bit answers that the text is not held
  // without the search. The bits are rebuilt whenever the slots are.
  static constexpr std::size_t kSeenPerSlot = 2;
  static constexpr int kSeenShift = 21;  // the hash bits the class is taken from
  bool MayHold(std::uint64_t hash) const {
    if (m_seen.empty()) return false;
    const std::size_t bit = static_cast<std::size_t>(hash >> kSeenShift) & (m_seen.size() * 64 - 1);
    return (m_seen[bit >> 6] >> (bit & 63) & 1u) != 0;
  }
  void MarkSeen(std::uint64_t hash) {
    const std::size_t bit = static_cast<std::size_t>(hash >> kSeenShift) & (m_seen.size() * 64 - 1);
    m_seen[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }
  // Sizes the bits for the slots there are now and marks every text's hash;
  // throws on a failed allocation, and then the bits are as they were.
  void RebuildSeen();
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
  std::vector<std::uint64_t> m_seen;  // the hash classes of the texts, by bit
  std::uint64_t m_textGeneration = 0;
};

}  // namespace Korv
