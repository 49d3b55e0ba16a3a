// A run of plain values that grows in place. Small storage comes from the
// heap; from CStoragePool::kMinPooled bytes up it is a mapped block of the
// pool (see CStoragePool::TakeMapped), which growth lengthens instead of
// copying, so a large array that doubled its way up has written its pages
// once rather than once per size it went through. The capacity is a power of
// two, so that equal-sized blocks recur from tree to tree.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "CStoragePool.h"

namespace Korv {

template <class T>
class CMappedArrayT {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  // So that the pool's blocks, powers of two, hold whole values.
  static_assert(std::has_single_bit(sizeof(T)));

 public:
  CMappedArrayT() = default;
  ~CMappedArrayT() { Release(); }
  CMappedArrayT(const CMappedArrayT&) = delete;
  CMappedArrayT& operator=(const CMappedArrayT&) = delete;

  std::size_t Capacity() const { return m_capacity; }
  // The first value (null while there is no storage).
  T* Data() { return m_data; }
  const T* Data() const { return m_data; }
  T& operator[](std::size_t i) { return m_data[i]; }
  const T& operator[](std::size_t i) const { return m_data[i]; }
  // Whether the storage is a mapped block, so that the next growth keeps
  // every value in place and the values it adds are zero bytes.
  bool IsMapped() const { return m_capacity * sizeof(T) >= CStoragePool::kMinPooled; }

  // Grows to at least capacity values (a power of two, more than now), maybe
  // more when the pool holds a larger block. Mapped storage keeps every value
  // and the added ones are zero bytes; storage that moves off the heap keeps
  // the first keep values and the rest are unset. Throws std::bad_alloc and
  // then changes nothing.
  void Grow(std::size_t capacity, std::size_t keep) {
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    std::size_t bytes = capacity * sizeof(T);
    if (IsMapped()) {
      m_data = static_cast<T*>(CStoragePool::GrowMapped(m_data, m_capacity * sizeof(T), bytes));
      m_capacity = capacity;
      return;
    }
    T* data = static_cast<T*>(bytes >= CStoragePool::kMinPooled ? CStoragePool::TakeMapped(&bytes)
                                                                  : ::operator new(bytes));
    if (keep > 0) std::memcpy(static_cast<void*>(data), m_data, keep * sizeof(T));
    if (m_data != nullptr) ::operator delete(m_data, m_capacity * sizeof(T));
    m_data = data;
    m_capacity = bytes / sizeof(T);
  }

  // Hands the storage back (a mapped block to the pool); the array is then
  // empty.
  void Release() noexcept {
    if (IsMapped()) {
      CStoragePool::GiveMapped(m_data, m_capacity * sizeof(T));
    } else if (m_data != nullptr) {
      ::operator delete(m_data, m_capacity * sizeof(T));
    }
    m_data = nullptr;
    m_capacity = 0;
  }

  void Swap(CMappedArrayT& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
  }

 private:
  T* m_data = nullptr;
  std::size_t m_capacity = 0;
};

}  // namespace Korv
