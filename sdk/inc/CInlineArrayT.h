// A growable array of plain values with room for N of them inside the object,
// so that short arrays need no heap block. Growth doubles the capacity; a
// failed allocation throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace Korv {

template <class T, std::size_t N>
class CInlineArrayT {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved bytewise");

 public:
  CInlineArrayT() = default;
  CInlineArrayT(const CInlineArrayT&) = delete;
  CInlineArrayT& operator=(const CInlineArrayT&) = delete;
  ~CInlineArrayT() {
    if (m_data != m_inline) std::free(m_data);
  }

  std::size_t Size() const { return m_size; }
  bool IsEmpty() const { return m_size == 0; }
  T* Data() { return m_data; }
  const T* Data() const { return m_data; }
  T& operator[](std::size_t i) { return m_data[i]; }
  const T& operator[](std::size_t i) const { return m_data[i]; }
  T& Back() { return m_data[m_size - 1]; }
  const T& Back() const { return m_data[m_size - 1]; }

  void Append(const T& value) {
    if (m_size == m_capacity) Reallocate(m_capacity * 2);
    m_data[m_size++] = value;
  }

  void Insert(std::size_t index, const T& value) {
    if (m_size == m_capacity) Reallocate(m_capacity * 2);
    std::memmove(m_data + index + 1, m_data + index, (m_size - index) * sizeof(T));
    m_data[index] = value;
    ++m_size;
  }

  void Clear() { m_size = 0; }

  // Room for count values, so that appends up to that size cannot fail.
  void Reserve(std::size_t count) {
    if (count > m_capacity) Reallocate(count > m_capacity * 2 ? count : m_capacity * 2);
  }

 private:
  [[gnu::noinline]] void Reallocate(std::size_t capacity) {
    T* block = static_cast<T*>(std::malloc(capacity * sizeof(T)));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, m_data, m_size * sizeof(T));
    if (m_data != m_inline) std::free(m_data);
    m_data = block;
    m_capacity = capacity;
  }

  T m_inline[N];
  T* m_data = m_inline;
  std::size_t m_size = 0;
  std::size_t m_capacity = N;
};

}  // namespace Korv
