/*
 * Moves a chain's pairs from the object itself into one heap block that holds both arrays, and
 * frees that block, but not the strings or streams, with the chain.
 */
#include "CProfileChain.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Korv {

CProfileChain::~CProfileChain() {
  if (OnHeap()) std::free(m_heap.uris);
}

void CProfileChain::Grow(std::size_t count) {
  std::size_t capacity = std::size_t{m_capacity} * 2;
  if (count > capacity) capacity = count;
  if (capacity > UINT32_MAX) throw std::bad_alloc();
  void* const block = std::malloc(capacity * (sizeof(BSTR) + sizeof(ILockStream*)));
  if (block == nullptr) throw std::bad_alloc();
  auto* const uris = static_cast<BSTR*>(block);
  auto* const profiles = reinterpret_cast<ILockStream**>(uris + capacity);
  if (m_size != 0) {
    std::memcpy(uris, Uris(), m_size * sizeof(BSTR));
    std::memcpy(profiles, Profiles(), m_size * sizeof(ILockStream*));
  }
  if (OnHeap()) std::free(m_heap.uris);
  // The union lays these pointers over the inline pair, so the copy above must come first.
  m_heap.uris = uris;
  m_heap.profiles = profiles;
  m_capacity = static_cast<std::uint32_t>(capacity);
}

}  // namespace Korv
