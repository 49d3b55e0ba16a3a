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
  // A buffer holding the given part.
  explicit CPointBuffer(std::unique_ptr<CPointBufferT<float>> part);
  explicit CPointBuffer(std::unique_ptr<CPointBufferT<double>> part);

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

  std::unique_ptr<CPointBufferT<float>> m_float;
  std::unique_ptr<CPointBufferT<double>> m_double;
};

// A new empty point buffer of precision 0 or 1 with one reference.
HRESULT CreatePointBuffer(std::int32_t precision, IPointBuffer** out);

// A new point buffer (one reference) that owns the given filled store from
// then on. A null store is E_POINTER; when the buffer cannot be made the
// store stays with the caller. Failures are thrown.
IPointBuffer* PointBufferOverFloatData(CPathBuilderT<float>* store);
IPointBuffer* PointBufferOverDoubleData(CPathBuilderT<double>* store);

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
