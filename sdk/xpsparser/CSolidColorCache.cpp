#include "CSolidColorCache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "CException.h"
#include "CreateObject.h"

namespace Korv {

std::uint64_t CSolidColorCache::HashOf(const WCHAR* text, std::size_t length) {
  // FNV-1a over the code units, both bytes of each.
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<std::uint16_t>(text[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

CSolidColorCache::SText* CSolidColorCache::Find(const WCHAR* text, std::size_t length, std::uint64_t hash) {
  const std::size_t found = m_index.Find(hash, [&](std::size_t i) {
    const SText& entry = m_texts[i];
    return entry.Length() == length &&
           (length == 0 || std::memcmp(m_units.Data() + entry.Offset(), text, length * sizeof(WCHAR)) == 0);
  });
  return found == COpenSlotIndex::kNotFound ? nullptr : &m_texts[found];
}

void CSolidColorCache::RebuildSeen() {
  // The slots are a power of two, so the bits are a power of two of words.
  std::vector<std::uint64_t> seen(m_index.SlotCount() * kSeenPerSlot / 64, 0);
  m_seen.swap(seen);
  for (std::size_t i = 0; i < m_textCount; ++i) MarkSeen(m_texts[i].hash);
}

void CSolidColorCache::ReleaseTexts(const CMappedArrayT<SText>& texts, std::size_t count) noexcept {
  // As each entry's members would go: the profile, then the colour.
  for (std::size_t i = 0; i < count; ++i) {
    texts[i].profile->Release();
    texts[i].color->Release();
  }
}

std::uint32_t CSolidColorCache::FormatIndex(const SPixelFormat& format) {
  // Every field compared, Reserved too (the struct has no padding), so that
  // the format given back is the one remembered, byte for byte.
  static_assert(sizeof(SPixelFormat) == 5 * 8, "no padding between the fields");
  const auto same = [&format](const SPixelFormat& other) {
    return other.ChannelCount == format.ChannelCount && other.BytesPerChannel == format.BytesPerChannel &&
           other.DataType == format.DataType && other.AlphaMode == format.AlphaMode &&
           other.AlphaIndex == format.AlphaIndex && other.ColorModel == format.ColorModel &&
           other.Reserved == format.Reserved;
  };
  if (m_lastFormat < m_formats.size() && same(m_formats[m_lastFormat])) return m_lastFormat;
  for (std::size_t i = 0; i < m_formats.size(); ++i) {
    if (same(m_formats[i])) {
      m_lastFormat = static_cast<std::uint32_t>(i);
      return m_lastFormat;
    }
  }
  m_formats.push_back(format);
  m_lastFormat = static_cast<std::uint32_t>(m_formats.size() - 1);
  return m_lastFormat;
}

void CSolidColorCache::PrefetchColor(const void* bytes, std::size_t size) {
  if (bytes == nullptr && size != 0) return;
  // The summary the colour will have once it holds these bytes.
  SSolidColorSummary summary;
  summary.size = size;
  const std::size_t kept = size < SSolidColorSummary::kBytes ? size : SSolidColorSummary::kBytes;
  if (kept > 0) std::memcpy(summary.bytes, bytes, kept);
  PrefetchSummary(summary);
}

HRESULT CSolidColorCache::Clear() {
  // Emptied first, so a release that reaches back finds both empty.
  ++m_textGeneration;
  CMappedArrayT<SText> texts;
  texts.Swap(m_texts);
  const std::size_t textCount = std::exchange(m_textCount, 0);
  m_units.Release();
  m_unitCount = 0;
  std::vector<SPixelFormat> formats;
  formats.swap(m_formats);
  m_lastFormat = 0;
  m_index.Clear();
  std::vector<std::uint64_t>().swap(m_seen);
  const HRESULT hr = CInternSetT::Clear();
  ReleaseTexts(texts, textCount);
  return hr;
}

HRESULT CSolidColorCache::FindText(const WCHAR* text, std::size_t length, SPixelFormat* format,
                                   IColorMatchedColor** color, IUnknown** profile) {
  if (format == nullptr || color == nullptr || profile == nullptr) return E_POINTER;
  *color = nullptr;
  *profile = nullptr;
  if (text == nullptr && length != 0) return E_POINTER;
  if (length > kMaxRememberedText) return S_FALSE;
  const std::uint64_t hash = HashOf(text, length);
  const SText* const found = MayHold(hash) ? Find(text, length, hash) : nullptr;
  if (found == nullptr) {
    // A text not held is usually remembered next, once its colour is made:
    // the slot it will take starts loading meanwhile.
    m_index.Prefetch(hash);
    return S_FALSE;
  }
  *format = m_formats[found->format];
  *color = found->color;
  (*color)->AddRef();
  *profile = found->profile;
  return S_OK;
}

HRESULT CSolidColorCache::RememberText(const WCHAR* text, std::size_t length, const SPixelFormat& format,
                                       IColorMatchedColor* color, IUnknown* profile) {
  if (color == nullptr || profile == nullptr || (text == nullptr && length != 0)) return E_POINTER;
  if (length > kMaxRememberedText) return S_FALSE;
  KORV_TRY {
    const std::uint64_t hash = HashOf(text, length);
    if (SText* const found = MayHold(hash) ? Find(text, length, hash) : nullptr) {
      const std::uint32_t formatIndex = FormatIndex(format);
      ++m_textGeneration;
      // The old colour and profile are released after the entry holds the new.
      IColorMatchedColor* const oldColor = found->color;
      IUnknown* const oldProfile = found->profile;
      color->AddRef();
      profile->AddRef();
      found->color = color;
      found->profile = profile;
      found->format = formatIndex;
      oldProfile->Release();
      oldColor->Release();
      return S_OK;
    }
    if (m_textCount >= kMaxRememberedTexts) return S_FALSE;
    const std::uint32_t formatIndex = FormatIndex(format);
    // Room first, so that a failure leaves no entry without its slot or its
    // units.
    const std::size_t slots = m_index.SlotCount();
    m_index.MakeRoom(m_textCount, [this](std::size_t i) { return m_texts[i].hash; });
    if (m_index.SlotCount() != slots || m_seen.empty()) RebuildSeen();
    if (m_textCount == m_texts.Capacity()) {
      m_texts.Grow(m_textCount == 0 ? kFirstTexts : m_textCount * 2, m_textCount);
    }
    if (m_units.Capacity() - m_unitCount < length) {
      const std::size_t doubled = m_units.Capacity() * 2;
      const std::size_t wanted = m_unitCount + length;
      m_units.Grow(std::bit_ceil(std::max({doubled, wanted, kFirstUnits})), m_unitCount);
    }
    ++m_textGeneration;
    color->AddRef();
    profile->AddRef();
    SText& entry = m_texts[m_textCount];
    entry.color = color;
    entry.profile = profile;
    entry.hash = hash;
    entry.format = formatIndex;
    entry.offsetLength = static_cast<std::uint32_t>(m_unitCount << 8 | length);
    if (length != 0) std::memcpy(m_units.Data() + m_unitCount, text, length * sizeof(WCHAR));
    m_unitCount += length;
    m_index.Place(hash, m_textCount++);
    MarkSeen(hash);
  }
  KORV_CATCH_RETURN
}

HRESULT CreateSolidColorCache(ISolidColorCache** out) { return CreateObject<CSolidColorCache>(out); }

}  // namespace Korv
