// The precision-specific part of a point buffer: the path store it owns and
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

// Deletes what new made, or only destroys an object placed inside a block
// that its owner frees (see PointBufferInOneBlock). Taking over an ordinary
// pointer makes it ordinary.
template <class P>
struct CPlacedDeleteT {
  bool placed = false;
  CPlacedDeleteT() = default;
  explicit CPlacedDeleteT(bool isPlaced) : placed(isPlaced) {}
  CPlacedDeleteT(const std::default_delete<P>&) {}  // NOLINT: converts as default_delete does
  void operator()(P* object) const {
    if (placed) {
      object->~P();
    } else {
      delete object;
    }
  }
};

template <class T>
class CPointBufferT final {
 public:
  static constexpr std::uint8_t kUnstrokedSeen = 0x01;
  static constexpr std::uint8_t kUnfilledSeen = 0x02;
  static constexpr EPointPrecision kPrecision = sizeof(T) == 4 ? PointPrecisionFloat : PointPrecisionDouble;

  // A part over a new empty store.
  CPointBufferT();
  // A part that takes over a filled store; its flags start clear.
  explicit CPointBufferT(std::unique_ptr<CPathBuilderT<T>> store);
  // A part over a store it owns or that is placed in its owner's block.
  using StorePtr = std::unique_ptr<CPathBuilderT<T>, CPlacedDeleteT<CPathBuilderT<T>>>;
  explicit CPointBufferT(StorePtr store);
  CPointBufferT(const CPointBufferT&) = delete;
  CPointBufferT& operator=(const CPointBufferT&) = delete;
  ~CPointBufferT();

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

  CPathT<T> GetView() const { return CPathT<T>(*m_store); }
  CPathBuilderT<T>& GetStore() const { return *m_store; }
  std::uint8_t GetFlags() const { return m_flags; }
  void SetFlags(std::uint8_t flags) { m_flags = flags; }
  // Gives the store up without deleting it; a store placed in the owner's
  // block is not given up (null).
  CPathBuilderT<T>* DetachStore() {
    if (m_storePlaced) return nullptr;
    return std::exchange(m_store, nullptr);
  }

  void AddSegment(const void* values, std::size_t size, std::size_t count, std::int32_t type);
  void AppendPath(IPointBuffer* other);
  SRect GetBounds(const CTransformT<double>* matrix) const;
  // New buffers with one reference, or null for an empty path.
  IPointBuffer* GetStrokedPart() const;
  IPointBuffer* GetFilledPart() const;
  void Transform(const CTransformT<double>* matrix);

 private:
  // Destroys the store as it was taken (deleted, or only destroyed when
  // placed) and takes store over, an ordinary one.
  void ReplaceStore(std::unique_ptr<CPathBuilderT<T>> store);

  // The store and how it is freed, held apart rather than as a pointer with a
  // deleter so that the part takes 16 bytes.
  CPathBuilderT<T>* m_store = nullptr;
  bool m_storePlaced = false;
  std::uint8_t m_flags = 0;
};

extern template class CPointBufferT<float>;
extern template class CPointBufferT<double>;

}  // namespace Korv
