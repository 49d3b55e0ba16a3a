// The process-wide lookup tables that encode linear-light values as sRGB: 256
// entries for 8-bit output, 65536 for 16-bit output. Each table is built once,
// on its first request, under std::call_once, so concurrent first requests see
// one complete table; a build that throws leaves the table unbuilt and the next
// request builds again. A built table is never freed: it stays valid for
// conversions that run while the process exits.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>

#include "CException.h"

namespace Korv {

template <class TEntry>
class CSRGBGammaLUTT {
 public:
  static constexpr std::uint32_t kSize = std::uint32_t{1} << (8 * sizeof(TEntry));
  static constexpr std::uint32_t kLast = kSize - 1;

  // The table, built on first use. Throws when it cannot be built.
  static const CSRGBGammaLUTT& Get() {
    static std::once_flag once;
    static const CSRGBGammaLUTT* table = nullptr;
    std::call_once(once, [] {
      CSRGBGammaLUTT* built = new (std::nothrow) CSRGBGammaLUTT();
      KORV_CHECK(built != nullptr, E_OUTOFMEMORY);
      built->Build();
      table = built;
    });
    return *table;
  }

  TEntry operator[](std::uint32_t index) const { return m_entries[index]; }
  const TEntry* Entries() const { return m_entries; }

  // Entry i of the table, by the encoding rule: a power curve with exponent
  // 1/2.4 (the single-precision constant 0x3ED55555), scaled by 1.055, offset by
  // -0.055 and rounded half up; the 16-bit table takes i x 12.92 (truncated) for
  // its first 200 entries. Every step is single precision.
  static TEntry ComputeEntry(std::uint32_t i) {
    if (i == 0) return 0;
    constexpr float kScale = static_cast<float>(kLast);
    if (kSize == 65536 && i < 200) return static_cast<TEntry>(static_cast<std::uint32_t>(static_cast<float>(i) * 12.92f));
    const float x = static_cast<float>(i) / kScale;
    const float p = std::pow(x, 0.41666666f);
    const float v = (p * 1.055f - 0.055f) * kScale + 0.5f;
    // p lies in (0, 1]; v is finite, positive and at most just above the scale.
    if (!(v < kScale)) return static_cast<TEntry>(kLast);
    return static_cast<TEntry>(static_cast<std::uint32_t>(v));
  }

 private:
  CSRGBGammaLUTT() = default;
  void Build() {
    for (std::uint32_t i = 0; i < kSize; ++i) m_entries[i] = ComputeEntry(i);
  }

  TEntry m_entries[kSize] = {};
};

using CSRGBGammaLUT8 = CSRGBGammaLUTT<std::uint8_t>;
using CSRGBGammaLUT16 = CSRGBGammaLUTT<std::uint16_t>;

// The 256-entry table for 8-bit output.
inline const CSRGBGammaLUT8& GetTable8() { return CSRGBGammaLUT8::Get(); }
// The 65536-entry table for 16-bit output.
inline const CSRGBGammaLUT16& GetTable16() { return CSRGBGammaLUT16::Get(); }

}  // namespace Korv
