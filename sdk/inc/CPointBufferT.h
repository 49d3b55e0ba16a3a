// The precision-specific part of a point buffer: the path store it holds and
// the flags of what went through AddSegment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "CPathBuilderT.h"
#include "CPathT.h"
#include "IPointBuffer.h"
#include "SRect.h"

namespace Korv {

template <class T>
class CPointBufferT final {
 public:
  static constexpr std::uint8_t kUnstrokedSeen = 0x01;
  static constexpr std::uint8_t kUnfilledSeen = 0x02;
  static constexpr EPointPrecision kPrecision = sizeof(T) == 4 ? PointPrecisionFloat : PointPrecisionDouble;

  // A part over a new empty store.
  CPointBufferT() = default;
  // A part that takes over the contents of a filled store (left empty); its
  // flags start clear. A null store is E_POINTER.
  explicit CPointBufferT(CPathBuilderT<T>* store);
  // A part over an empty store in room its owner lends (see CPathBuilderT).
  CPointBufferT(T* values, std::size_t valueCapacity, std::uint8_t* types, std::size_t typeCapacity)
      : m_store(values, valueCapacity, types, typeCapacity) {}
  CPointBufferT(const CPointBufferT&) = delete;
  CPointBufferT& operator=(const CPointBufferT&) = delete;
  // Takes over the other part's store and flags.
  CPointBufferT(CPointBufferT&& other) noexcept
      : m_store(std::move(other.m_store)), m_flags(std::exchange(other.m_flags, 0)) {}
  ~CPointBufferT() = default;

  // Not virtual: a part is reached only through its buffer, and a table
  // pointer would cost every path 8 bytes.
  HRESULT CombineThisOnly(IPointBuffer* other, IPointBuffer** result) { return Combine(0, other, result); }
  HRESULT CombineOtherOnly(IPointBuffer* other, IPointBuffer** result) { return Combine(1, other, result); }
  HRESULT CombineNeither(IPointBuffer* other, IPointBuffer** result) { return Combine(2, other, result); }
  HRESULT CombineBoth(IPointBuffer* other, IPointBuffer** result) { return Combine(3, other, result); }

  // The region covered by this path only (mode 0), by the other only (1), by
  // neither (2) or by both (3), as a new buffer of straight-edged figures.
  // Both paths count with the even-odd rule and no transform, since a point
  // buffer carries no fill rule. Buffers of another precision, and buffers
  // without data, are refused with 0x80070032; *result is untouched on
  // failure.
  HRESULT Combine(int mode, IPointBuffer* other, IPointBuffer** result);
  // A view of another buffer's path, which must have this precision.
  CPathT<T> MakePathView(IPointBuffer* other) const;

  CPathT<T> GetView() const { return CPathT<T>(m_store); }
  CPathBuilderT<T>& GetStore() const { return m_store; }
  std::uint8_t GetFlags() const { return m_flags; }
  void SetFlags(std::uint8_t flags) { m_flags = flags; }

  void AddSegment(const void* values, std::size_t size, std::size_t count, std::int32_t type);
  void AppendPath(IPointBuffer* other);
  SRect GetBounds(const CTransformT<double>* matrix) const;
  // New buffers with one reference, or null for an empty path.
  IPointBuffer* GetStrokedPart() const;
  IPointBuffer* GetFilledPart() const;
  void Transform(const CTransformT<double>* matrix);

 private:
  // Takes over store's contents in place of the held ones.
  void ReplaceStore(CPathBuilderT<T>& store) noexcept { m_store = std::move(store); }

  // The store sits inside the part (and the part inside its buffer), and the
  // flags in the store's tail padding, so that a part takes 40 bytes.
  [[no_unique_address]] mutable CPathBuilderT<T> m_store;
  std::uint8_t m_flags = 0;
};

extern template class CPointBufferT<float>;
extern template class CPointBufferT<double>;

}  // namespace Korv
