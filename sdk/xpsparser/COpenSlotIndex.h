// An open-addressed index of entries kept side by side elsewhere (in the
// order they came): a power of two of slots, at most half full, each holding
// the hash's upper half beside the entry's index plus one; 0 is a free slot.
// A search reads the slots from the hash's place on and asks the caller about
// each entry whose upper half matches, so the entries themselves never move.
// A large table lies in a mapped block (see CMappedArrayT) that each doubling
// lengthens, so the pages it has written are written again in place rather
// than a fresh table's pages being taken each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CException.h"
#include "CMappedArrayT.h"

namespace Korv {

class COpenSlotIndex {
 public:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  // The index of the first entry of this hash that matches(index) accepts,
  // or kNotFound; matches may throw, which leaves the index as it was.
  template <class TMatches>
  std::size_t Find(std::uint64_t hash, TMatches&& matches) const {
    if (m_count == 0) return kNotFound;
    const std::size_t mask = m_count - 1;
    const std::uint64_t tag = hash >> 32;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = m_slots[at];
      if (slot == 0) return kNotFound;
      if ((slot >> 32) != tag) continue;
      const std::size_t index = static_cast<std::uint32_t>(slot) - 1;
      if (matches(index)) return index;
    }
  }

  // Starts loading the slot where a search for hash begins. The prefetch is
  // not made conditional (GCC drops a prefetch that is all a branch does):
  // without slots the index's own object is fetched instead.
  void Prefetch(std::uint64_t hash) const {
    __builtin_prefetch(m_count == 0 ? static_cast<const void*>(this)
                                    : static_cast<const void*>(&m_slots[static_cast<std::size_t>(hash) &
                                                                        (m_count - 1)]));
  }

  // Room for one more entry beside the `held` ones (which hashOf(i) gives
  // the hashes of): the slots double and every entry is placed again when
  // they would be more than half full. Called before the entry is stored,
  // so a failure leaves no entry without its slot (a failed growth leaves
  // the slots as they were).
  template <class THashOf>
  void MakeRoom(std::size_t held, THashOf&& hashOf) {
    if ((held + 1) * 2 <= m_count) return;
    KORV_CHECK(held < 0xFFFFFFFEu, E_OUTOFMEMORY);
    const std::size_t count = m_count == 0 ? 64 : m_count * 2;
    // The storage may come larger than asked (a block the pool held); only
    // the first count slots are used, so the table's size is always count.
    if (m_slots.Capacity() < count) m_slots.Grow(count, 0);
    std::memset(static_cast<void*>(&m_slots[0]), 0, count * sizeof(std::uint64_t));
    m_count = count;
    for (std::size_t i = 0; i < held; ++i) Place(hashOf(i), i);
  }

  // Places entry `index` under its hash; MakeRoom came first.
  void Place(std::uint64_t hash, std::size_t index) {
    const std::size_t mask = m_count - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (m_slots[at] != 0) at = (at + 1) & mask;
    m_slots[at] = ((hash >> 32) << 32) | (static_cast<std::uint64_t>(index) + 1);
  }

  // The number of slots (a power of two, or 0 before the first entry): it
  // changes exactly when MakeRoom placed every entry again.
  std::size_t SlotCount() const { return m_count; }

  // Forgets every entry and gives the slots back.
  void Clear() noexcept {
    m_slots.Release();
    m_count = 0;
  }

 private:
  CMappedArrayT<std::uint64_t> m_slots;
  std::size_t m_count = 0;  // the slots in use, a power of two (or none)
};

}  // namespace Korv
