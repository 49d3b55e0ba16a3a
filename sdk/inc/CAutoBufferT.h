// The owned, growable, typed buffer of the SDK. A buffer owns one block and
// knows its capacity; the number of elements in use is kept by its user.
//
//   CAutoBufferT<T>                          heap block, grown by doubling
//   CAutoBufferT<BYTE, CVirtualMemoryPolicy> committed pages, grown exactly, zeroed
//   CAutoInterfaceBufferT<I>                 heap block of I*, new slots null,
//                                            non-null slots released on destruction
//   CAutoValueBufferT<T>                     heap block of plain values (owns nothing)
//
// Element-owning variants plug in an element policy with two static members:
//   static void Initialize(T* first, size_t count);  // new slots after growth
//   static void Release(T* first, size_t count);     // before the block is freed
// A record type with defaults and an interface member (for example glyph
// records) adds its own element policy and, where it needs one, a derived class
// that keeps a highest-used index beside the buffer.
#pragma once

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "CAutoFreeT.h"
#include "CException.h"
#include "com/LastError.h"
#include "memory/Memory.h"

namespace Korv {

// Bytes for count elements of elementSize, or false when that overflows size_t.
inline bool BufferByteSize(std::size_t count, std::size_t elementSize, std::size_t* bytes) {
  return !__builtin_mul_overflow(count, elementSize, bytes);
}

// C run-time heap; a non-empty buffer doubles its capacity until the request fits.
struct CHeapPolicy {
  static constexpr bool kDoubles = true;
  static void* Allocate(std::size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr) KORV_THROW(E_OUTOFMEMORY);
    return block;
  }
  // A failure leaves the old block as it was.
  static void* Reallocate(void* block, std::size_t /*oldBytes*/, std::size_t newBytes) {
    void* grown = std::realloc(block, newBytes);
    if (grown == nullptr) KORV_THROW(E_OUTOFMEMORY);
    return grown;
  }
  static void Free(void* block, std::size_t /*bytes*/) { std::free(block); }
};

// Committed read-write virtual memory (new bytes are zero); growth is exact and
// copies into a new block. Failures carry the platform's last error.
struct CVirtualMemoryPolicy {
  static constexpr bool kDoubles = false;
  static void* Allocate(std::size_t bytes) {
    void* block = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block == nullptr) KORV_THROW(HResultFromLastError());
    return block;
  }
  static void* Reallocate(void* block, std::size_t oldBytes, std::size_t newBytes) {
    void* grown = Allocate(newBytes);
    std::memcpy(grown, block, oldBytes < newBytes ? oldBytes : newBytes);
    VirtualFree(block, 0, MEM_RELEASE);
    return grown;
  }
  static void Free(void* block, std::size_t /*bytes*/) { VirtualFree(block, 0, MEM_RELEASE); }
};

// Elements that need neither initialisation nor release.
template <class T>
struct CPlainElementsT {
  static void Initialize(T* /*first*/, std::size_t /*count*/) {}
  static void Release(T* /*first*/, std::size_t /*count*/) {}
};

// Interface pointers: new slots are null; every non-null slot holds a reference.
template <class I>
struct CInterfaceElementsT {
  static void Initialize(I** first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) first[i] = nullptr;
  }
  static void Release(I** first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (first[i] != nullptr) {
        first[i]->Release();
        first[i] = nullptr;
      }
    }
  }
};

template <class T, class TPolicy = CHeapPolicy, class TElements = CPlainElementsT<T>>
class CAutoBufferT {
  static_assert(std::is_trivially_copyable_v<T>, "buffer blocks are moved bytewise");
  static_assert(TPolicy::kDoubles || sizeof(T) == 1, "the virtual-memory policy holds bytes");

 public:
  using ElementType = T;

  CAutoBufferT() = default;

  // Allocates exactly count elements (none for 0); the element policy
  // initialises them.
  explicit CAutoBufferT(std::size_t count) {
    if (count == 0) return;
    std::size_t bytes = 0;
    if (!BufferByteSize(count, sizeof(T), &bytes)) KORV_THROW(E_OUTOFMEMORY);
    data = static_cast<T*>(TPolicy::Allocate(bytes));
    capacity = count;
    TElements::Initialize(data, count);
  }

  CAutoBufferT(const CAutoBufferT&) = delete;
  CAutoBufferT& operator=(const CAutoBufferT&) = delete;
  CAutoBufferT(CAutoBufferT&& other) noexcept
      : data(std::exchange(other.data, nullptr)), capacity(std::exchange(other.capacity, 0)) {}
  CAutoBufferT& operator=(CAutoBufferT&& other) noexcept {
    if (this != &other) {
      Clear();
      data = std::exchange(other.data, nullptr);
      capacity = std::exchange(other.capacity, 0);
    }
    return *this;
  }

  virtual ~CAutoBufferT() { Clear(); }

  // Makes the block hold at least count elements, keeping its contents, and
  // returns the (possibly new) first element. count 0 is E_INVALIDARG; a size
  // that overflows or that the allocator refuses leaves the buffer unchanged.
  virtual T* Reserve(std::size_t count) {
    if (count == 0) KORV_THROW(E_INVALIDARG);
    if ((capacity == 0) != (data == nullptr)) KORV_THROW(E_FAIL);
    if (count <= capacity) return data;

    std::size_t newCapacity = count;
    if (TPolicy::kDoubles && capacity > 0) {
      newCapacity = capacity;
      while (newCapacity < count) {
        if (newCapacity > std::numeric_limits<std::size_t>::max() / 2) KORV_THROW(E_OUTOFMEMORY);
        newCapacity *= 2;
      }
    }
    std::size_t newBytes = 0;
    if (!BufferByteSize(newCapacity, sizeof(T), &newBytes)) KORV_THROW(E_OUTOFMEMORY);

    T* grown = nullptr;
    if (data == nullptr) {
      grown = static_cast<T*>(TPolicy::Allocate(newBytes));
    } else {
      grown = static_cast<T*>(TPolicy::Reallocate(data, capacity * sizeof(T), newBytes));
    }
    TElements::Initialize(grown + capacity, newCapacity - capacity);
    data = grown;
    capacity = newCapacity;
    return data;
  }

  // Releases the elements and frees the block; the buffer is empty afterwards.
  void Clear() {
    if (data != nullptr) {
      TElements::Release(data, capacity);
      TPolicy::Free(data, capacity * sizeof(T));
    }
    data = nullptr;
    capacity = 0;
  }

  T* GetData() const { return data; }
  std::size_t GetCapacity() const { return capacity; }
  T& operator[](std::size_t index) const { return data[index]; }

 protected:
  T* data = nullptr;
  std::size_t capacity = 0;
};

template <class I>
using CAutoInterfaceBufferT = CAutoBufferT<I*, CHeapPolicy, CInterfaceElementsT<I>>;

template <class T>
using CAutoValueBufferT = CAutoBufferT<T, CHeapPolicy, CPlainElementsT<T>>;

using CAutoVirtualBuffer = CAutoBufferT<BYTE, CVirtualMemoryPolicy>;

}  // namespace Korv
