// A fixed run of plain values whose storage comes from CStoragePool and goes
// back to it when the array is dropped or reallocated. The capacity is a
// power of two, so that equal-sized blocks recur from tree to tree.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "CStoragePool.h"

namespace Korv {

template <class T>
class CPooledArrayT {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  CPooledArrayT() = default;
  ~CPooledArrayT() { CStoragePool::Give(m_data, m_capacity * sizeof(T)); }
  CPooledArrayT(const CPooledArrayT&) = delete;
  CPooledArrayT& operator=(const CPooledArrayT&) = delete;

  std::size_t Capacity() const { return m_capacity; }
  T& operator[](std::size_t i) { return m_data[i]; }
  const T& operator[](std::size_t i) const { return m_data[i]; }

  // Swaps the storage for new storage of capacity values (a power of two),
  // the first keep values copied over and the rest unset. Throws
  // std::bad_alloc and then changes nothing.
  void Reallocate(std::size_t capacity, std::size_t keep) {
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    T* data = static_cast<T*>(CStoragePool::Take(capacity * sizeof(T)));
    if (keep > 0) std::memcpy(static_cast<void*>(data), m_data, keep * sizeof(T));
    CStoragePool::Give(m_data, m_capacity * sizeof(T));
    m_data = data;
    m_capacity = capacity;
  }

  // Grows to at least capacity values (a power of two), maybe more when the
  // pool holds a larger block, the first keep values copied over and the
  // rest unset; the outgrown storage is freed, not kept in the pool. Throws
  // std::bad_alloc and then changes nothing.
  void Grow(std::size_t capacity, std::size_t keep) {
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    std::size_t bytes = capacity * sizeof(T);
    T* data = static_cast<T*>(CStoragePool::TakeAtLeast(&bytes));
    if (keep > 0) std::memcpy(static_cast<void*>(data), m_data, keep * sizeof(T));
    CStoragePool::Drop(m_data, m_capacity * sizeof(T));
    m_data = data;
    m_capacity = bytes / sizeof(T);
  }

  // Frees the storage without keeping it in the pool; the array is then empty.
  void Drop() noexcept {
    CStoragePool::Drop(m_data, m_capacity * sizeof(T));
    m_data = nullptr;
    m_capacity = 0;
  }

  void Swap(CPooledArrayT& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
  }

 private:
  T* m_data = nullptr;
  std::size_t m_capacity = 0;
};

}  // namespace Korv
