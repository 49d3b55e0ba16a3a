// The profile chain of a colour-managed object: URIs and profile streams side
// by side, in two arrays of one length. A colour or bitmap almost always has
// one profile, so one of each is held in place, and the arrays move to one
// heap block of both once a second arrives. The chain only stores the values:
// its holder frees the URIs and releases the streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ILockStream.h"
#include "com/OleAuto.h"

namespace Korv {

class CProfileChain {
 public:
  CProfileChain() = default;
  CProfileChain(const CProfileChain&) = delete;
  CProfileChain& operator=(const CProfileChain&) = delete;
  ~CProfileChain();

  std::size_t Size() const { return m_size; }
  bool IsEmpty() const { return m_size == 0; }
  // The arrays (never null, even when empty).
  BSTR* Uris() { return OnHeap() ? m_heap.uris : &m_inline.uri; }
  ILockStream** Profiles() { return OnHeap() ? m_heap.profiles : &m_inline.profile; }
  const BSTR* Uris() const { return OnHeap() ? m_heap.uris : &m_inline.uri; }
  ILockStream* const* Profiles() const { return OnHeap() ? m_heap.profiles : &m_inline.profile; }

  // Room for count entries, so that appends up to that size cannot fail;
  // growth doubles the room. Throws std::bad_alloc.
  void Reserve(std::size_t count) {
    if (count > m_capacity) Grow(count);
  }
  void Append(BSTR uri, ILockStream* profile) {
    Reserve(m_size + std::size_t{1});
    Uris()[m_size] = uri;
    Profiles()[m_size] = profile;
    ++m_size;
  }

 private:
  bool OnHeap() const { return m_capacity > 1; }
  void Grow(std::size_t count);

  struct SInline {
    BSTR uri;
    ILockStream* profile;
  };
  // One block: capacity URIs, then capacity streams.
  struct SHeap {
    BSTR* uris;
    ILockStream** profiles;
  };
  union {
    SInline m_inline = {nullptr, nullptr};
    SHeap m_heap;
  };
  std::uint32_t m_size = 0;
  std::uint32_t m_capacity = 1;
};

}  // namespace Korv
