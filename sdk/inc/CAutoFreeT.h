// Owner of one C run-time heap block.
#pragma once

#include <cstdlib>
#include <utility>

namespace Korv {

template <class T>
class CAutoFreeT {
 public:
  CAutoFreeT() = default;
  // Takes over a block from malloc/calloc/realloc (or null).
  explicit CAutoFreeT(T* block) : data(block) {}
  CAutoFreeT(const CAutoFreeT&) = delete;
  CAutoFreeT& operator=(const CAutoFreeT&) = delete;
  CAutoFreeT(CAutoFreeT&& other) noexcept : data(std::exchange(other.data, nullptr)) {}
  CAutoFreeT& operator=(CAutoFreeT&& other) noexcept {
    if (this != &other) Attach(std::exchange(other.data, nullptr));
    return *this;
  }
  virtual ~CAutoFreeT() { Free(); }

  void Free() {
    std::free(data);
    data = nullptr;
  }
  // Frees the held block and takes over another.
  void Attach(T* block) {
    if (block == data) return;
    Free();
    data = block;
  }
  // Gives up the block without freeing it.
  T* Detach() { return std::exchange(data, nullptr); }

  T* Get() const { return data; }
  operator T*() const { return data; }

  T* data = nullptr;
};

}  // namespace Korv
