// The point buffer object: one precision part, float or double, behind IPointBuffer.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "CPathBuilderT.h"
#include "CPointBufferT.h"
#include "CUnknownImplT.h"
#include "IPointBuffer.h"

namespace Korv {

class CPointBuffer final : public CUnknownImplT<IPointBuffer> {
 public:
  // An empty path of precision 0 (float) or 1 (double); others are E_INVALIDARG.
  explicit CPointBuffer(std::int32_t precision);
  // A buffer holding the given part (its store and flags are taken over).
  explicit CPointBuffer(CPointBufferT<float>&& part) noexcept;
  explicit CPointBuffer(CPointBufferT<double>&& part) noexcept;
  CPointBuffer(const CPointBuffer&) = delete;
  CPointBuffer& operator=(const CPointBuffer&) = delete;
  ~CPointBuffer() override;

  // A buffer may head a block that also holds its values and types (see
  // PointBufferInOneBlock); freeing the buffer frees the whole block, into
  // the region of small blocks it may have come from.
  static void operator delete(void* object) noexcept;
  // The heap's own allocation, paired with the delete above; and the placing
  // form the one-block buffers are built with.
  static void* operator new(std::size_t bytes);
  static void* operator new(std::size_t, void* place) noexcept { return place; }

  // The part of precision T, which must be the precision held.
  template <class T>
  CPointBufferT<T>& GetPart() {
    if constexpr (std::is_same_v<T, float>) {
      return m_float;
    } else {
      return m_double;
    }
  }

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT GetPoints(void** points, std::size_t* size, std::size_t* count) override;
  HRESULT AppendPath(IPointBuffer* other) override;
  HRESULT GetBounds(const CTransformT<double>* transform, SRect* bounds) override;
  HRESULT GetTypes(const std::uint8_t** types, std::size_t* count) override;
  std::size_t GetTypeCount() override;
  HRESULT AddSegment(const void* values, std::size_t size, std::size_t count, std::int32_t type) override;
  BOOL HasUnstrokedSegments() override;
  BOOL HasUnfilledFigures() override;
  HRESULT GetStrokedPart(IPointBuffer** part) override;
  HRESULT GetFilledPart(IPointBuffer** part) override;
  EPointPrecision GetPrecision() override;
  HRESULT GetKindMask(EPathKindMask* mask) override;
  HRESULT SetPrecision(std::int32_t precision) override;
  BOOL IsEqual(IPointBuffer* other) override;
  // Equal values first; otherwise both paths go into a coverage arrangement
  // with the even-odd rule and no transform (a point buffer carries no fill
  // rule), and the areas are equal when neither covers a face alone. Every
  // failure answers FALSE.
  BOOL IsAreaEqual(IPointBuffer* other) override;
  HRESULT Transform(const CTransformT<double>* transform) override;
  HRESULT CombineThisOnly(IPointBuffer* other, IPointBuffer** result) override;
  HRESULT CombineOtherOnly(IPointBuffer* other, IPointBuffer** result) override;
  HRESULT CombineNeither(IPointBuffer* other, IPointBuffer** result) override;
  HRESULT CombineBoth(IPointBuffer* other, IPointBuffer** result) override;

 private:
  template <class TCall>
  HRESULT Forward(TCall call);
  HRESULT CombineChecked(IPointBuffer* other, IPointBuffer** result, int mode);
  // Replaces the live part from by a copy of this buffer's path in to, of
  // the given precision, with from's flags.
  template <class TFrom, class TTo>
  void ChangePart(TFrom& from, TTo& to, std::int32_t precision);

  // The part of the precision held, inside the buffer: a path of a few
  // segments placed in one block is then the buffer, its values and types.
  // m_precision (PointPrecisionFloat or PointPrecisionDouble) sits in the
  // padding after the reference count and says which union member lives.
  std::uint8_t m_precision = PointPrecisionFloat;
  union {
    CPointBufferT<float> m_float;
    CPointBufferT<double> m_double;
  };
};

// A new empty point buffer of precision 0 or 1 with one reference.
HRESULT CreatePointBuffer(std::int32_t precision, IPointBuffer** out);

// A new point buffer (one reference) that owns the given filled store from
// then on: the buffer takes over its contents and deletes it. A null store is
// E_POINTER; when the buffer cannot be made the store stays with the caller.
// Failures are thrown.
IPointBuffer* PointBufferOverFloatData(CPathBuilderT<float>* store);
IPointBuffer* PointBufferOverDoubleData(CPathBuilderT<double>* store);

// A new point buffer (one reference) over an empty store with room for
// exactly valueCount values and typeCount segments, made in one block with the
// buffer: one allocation, freed by the last Release. *store receives the
// store to fill, valid while the buffer lives; appending past its room moves
// the values or types to blocks of their own. Sizes whose bytes overflow are
// E_OUTOFMEMORY; failures are thrown.
IPointBuffer* PointBufferInOneBlock(std::size_t valueCount, std::size_t typeCount, CPathBuilderT<float>** store);
IPointBuffer* PointBufferInOneBlock(std::size_t valueCount, std::size_t typeCount, CPathBuilderT<double>** store);

// The same for either precision: on success the buffer owns the store and the
// pointer is emptied; on a failure (thrown) the store stays with the caller.
template <class T>
IPointBuffer* PointBufferOverData(std::unique_ptr<CPathBuilderT<T>>& store) {
  IPointBuffer* buffer = nullptr;
  if constexpr (std::is_same_v<T, float>) {
    buffer = PointBufferOverFloatData(store.get());
  } else {
    buffer = PointBufferOverDoubleData(store.get());
  }
  store.release();
  return buffer;
}

}  // namespace Korv
