// The navigator's lookup from a node's address to the index of its record and
// a tag word of the navigator's own: an open-addressing table with linear
// probing, keys, indices and tags side by side so that a lookup costs one
// cache line in the common case. Removal shifts the following entries back,
// so no tombstones build up however many nodes come and go. The slots live
// in a pooled block, so that a tree built after another of about the same
// size reuses its memory; a large table doubles in place, its entries set
// aside while the block is lengthened, so that its pages are written once
// rather than once for every size it goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CMappedArrayT.h"
#include "memory/Memory.h"

namespace Korv {

class CNodeIndexTable {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Blocks from this size up are advised for huge pages: a table or record
  // array this large is reached at random, and with small pages nearly every
  // access of a large tree would also miss the address translation caches.
  static constexpr std::size_t kHugePageBlock = std::size_t{4} << 20;

  struct SEntry {
    std::uint32_t index = kNone;
    std::uint32_t tag = 0;
  };

  // The index stored for key, or kNone.
  std::uint32_t Find(const void* key) const {
    const SEntry* entry = Lookup(key);
    return entry == nullptr ? kNone : entry->index;
  }

  // The entry stored for key, or null. Valid until the table next changes.
  SEntry* Lookup(const void* key) {
    return const_cast<SEntry*>(static_cast<const CNodeIndexTable*>(this)->Lookup(key));
  }
  const SEntry* Lookup(const void* key) const {
    if (m_used == 0) return nullptr;
    for (std::size_t i = Home(key);; i = (i + 1) & m_mask) {
      const SSlot& slot = m_slots[i];
      if (slot.key == key) return &slot.entry;
      if (slot.key == nullptr) return nullptr;
    }
  }

  // Starts loading the slot where a lookup of key begins, so that the miss
  // overlaps other work of the caller in a table larger than the caches.
  // The prefetch is not made conditional: GCC drops a prefetch that is all
  // a branch does, so an empty table has its own object fetched instead.
  void Prefetch(const void* key) const {
    __builtin_prefetch(m_used != 0 ? static_cast<const void*>(&m_slots[Home(key)]) : static_cast<const void*>(this));
  }

  // The number of keys held.
  std::size_t Size() const { return m_used; }

  // Makes room for one more key; may throw std::bad_alloc and then changes
  // nothing. Insert after it cannot fail.
  void Reserve() {
    if (HasRoom()) return;
    Rehash(m_slots.Capacity() == 0 ? 16 : m_slots.Capacity() * 2);
  }

  // Adds key with index and tag unless key is present, in one probe when
  // there is room. Answers the index already stored for key (nothing added)
  // or kNone (added). May throw std::bad_alloc and then changes nothing.
  std::uint32_t Add(const void* key, std::uint32_t index, std::uint32_t tag = 0) {
    if (!HasRoom()) {
      const std::uint32_t found = Find(key);
      if (found != kNone) return found;
      Reserve();
      Insert(key, index, tag);
      return kNone;
    }
    std::size_t i = Home(key);
    for (;; i = (i + 1) & m_mask) {
      const SSlot& slot = m_slots[i];
      if (slot.key == key) return slot.entry.index;
      if (slot.key == nullptr) break;
    }
    m_slots[i] = SSlot{key, SEntry{index, tag}};
    ++m_used;
    return kNone;
  }

  // Adds key (not present) with index and tag; Reserve must have been called.
  void Insert(const void* key, std::uint32_t index, std::uint32_t tag = 0) {
    std::size_t i = Home(key);
    while (m_slots[i].key != nullptr) i = (i + 1) & m_mask;
    m_slots[i] = SSlot{key, SEntry{index, tag}};
    ++m_used;
  }

  // Removes key, which must be present.
  void Erase(const void* key) {
    std::size_t hole = Home(key);
    while (m_slots[hole].key != key) hole = (hole + 1) & m_mask;
    EraseSlot(hole);
  }

  // Removes the key of entry, which Lookup answered and which is still valid:
  // no second probe.
  void EraseEntry(const SEntry* entry) {
    const auto offset = reinterpret_cast<const char*>(entry) - reinterpret_cast<const char*>(&m_slots[0]);
    EraseSlot(static_cast<std::size_t>(offset) / sizeof(SSlot));
  }

 private:
  struct SSlot {
    const void* key = nullptr;
    SEntry entry;
  };

  // Empties the slot at hole, shifting back every later entry of the run
  // that may no longer be found past the hole.
  void EraseSlot(std::size_t hole) {
    for (std::size_t j = (hole + 1) & m_mask; m_slots[j].key != nullptr; j = (j + 1) & m_mask) {
      const std::size_t home = Home(m_slots[j].key);
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      m_slots[hole] = m_slots[j];
      hole = j;
    }
    m_slots[hole] = SSlot{};
    --m_used;
  }

  bool HasRoom() const { return (m_used + 1) * 2 <= m_slots.Capacity(); }

  std::size_t Home(const void* key) const {
    // Fibonacci hashing of the address; the low bits of heap addresses carry
    // no information.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key) >> 4);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> m_shift);
  }

  void Rehash(std::size_t size) {
    if (m_slots.IsMapped()) {
      RehashInPlace(size);
      return;
    }
    CMappedArrayT<SSlot> old;
    old.Grow(size, 0);
    size = old.Capacity();
    // Before the slots are first touched, so that they fault in as huge pages.
    if (size * sizeof(SSlot) >= kHugePageBlock) AdviseHugePages(&old[0], size * sizeof(SSlot));
    for (std::size_t i = 0; i < size; ++i) old[i] = SSlot{};
    old.Swap(m_slots);
    SetSize(size);
    for (std::size_t i = 0; i < old.Capacity(); ++i) {
      if (old[i].key != nullptr) Insert(old[i].key, old[i].entry.index, old[i].entry.tag);
    }
  }

  // As Rehash, for slots in a mapped block: the entries are set aside in
  // slot order, the block is lengthened and emptied, and the entries go back
  // in the same order, so the table ends up as a rehash into a new block
  // would leave it. The added slots read as empty already, but they are
  // written too: a probe that first reads a fresh page and then writes it
  // would cost two page faults instead of one.
  void RehashInPlace(std::size_t size) {
    const std::size_t capacity = m_slots.Capacity();
    // From the heap and freed straight after, rather than held for reuse,
    // so that it adds nothing to the memory held once the table has grown.
    std::vector<SSlot> saved;
    saved.reserve(m_used);
    for (std::size_t i = 0; i < capacity; ++i) {
      if (m_slots[i].key != nullptr) saved.push_back(m_slots[i]);
    }
    m_slots.Grow(size, capacity);
    size = m_slots.Capacity();
    if (size * sizeof(SSlot) >= kHugePageBlock) AdviseHugePages(&m_slots[0], size * sizeof(SSlot));
    for (std::size_t i = 0; i < size; ++i) m_slots[i] = SSlot{};
    SetSize(size);
    for (const SSlot& slot : saved) Insert(slot.key, slot.entry.index, slot.entry.tag);
  }

  void SetSize(std::size_t size) {
    m_mask = size - 1;
    m_shift = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --m_shift;
    m_used = 0;
  }

  CMappedArrayT<SSlot> m_slots;  // a power of two in size, at most half full
  std::size_t m_mask = 0;
  unsigned m_shift = 64;
  std::size_t m_used = 0;
};

}  // namespace Korv
