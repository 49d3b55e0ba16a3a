// The reference-counted path object that carries geometry between components.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CTransformT.h"
#include "ESegmentType.h"
#include "SRect.h"
#include "com/Unknown.h"

namespace Korv {

// The precision of a point buffer's path.
enum EPointPrecision : std::int32_t {
  PointPrecisionFloat = 0,
  PointPrecisionDouble = 1,
  PointPrecisionEmpty = 2,
};

// {9593B37A-7F1B-4101-8BDF-EA9DDE87286C}
inline constexpr IID IID_IPointBuffer = {0x9593B37A, 0x7F1B, 0x4101, {0x8B, 0xDF, 0xEA, 0x9D, 0xDE, 0x87, 0x28, 0x6C}};

struct IPointBuffer : public IUnknown {
  // The coordinate buffer (x, y interleaved in the buffer's precision), its
  // size in bytes and its value count.
  virtual HRESULT GetPoints(void** points, std::size_t* size, std::size_t* count) = 0;
  // This path followed by the other's, in this buffer's precision.
  virtual HRESULT AppendPath(IPointBuffer* other) = 0;
  // The bounds of the transformed path.
  virtual HRESULT GetBounds(const CTransformT<double>* transform, SRect* bounds) = 0;
  virtual HRESULT GetTypes(const std::uint8_t** types, std::size_t* count) = 0;
  virtual std::size_t GetTypeCount() = 0;
  // Appends one segment; values are of the buffer's precision.
  virtual HRESULT AddSegment(const void* values, std::size_t size, std::size_t count, std::int32_t type) = 0;
  virtual BOOL HasUnstrokedSegments() = 0;
  virtual BOOL HasUnfilledFigures() = 0;
  virtual HRESULT GetStrokedPart(IPointBuffer** part) = 0;
  virtual HRESULT GetFilledPart(IPointBuffer** part) = 0;
  virtual EPointPrecision GetPrecision() = 0;
  virtual HRESULT GetKindMask(EPathKindMask* mask) = 0;
  virtual HRESULT SetPrecision(std::int32_t precision) = 0;
  virtual BOOL IsEqual(IPointBuffer* other) = 0;
  virtual BOOL IsAreaEqual(IPointBuffer* other) = 0;
  // Replaces the path by its transformed form with every curve flattened.
  virtual HRESULT Transform(const CTransformT<double>* transform) = 0;
  virtual HRESULT CombineThisOnly(IPointBuffer* other, IPointBuffer** result) = 0;
  virtual HRESULT CombineOtherOnly(IPointBuffer* other, IPointBuffer** result) = 0;
  virtual HRESULT CombineNeither(IPointBuffer* other, IPointBuffer** result) = 0;
  virtual HRESULT CombineBoth(IPointBuffer* other, IPointBuffer** result) = 0;
};

}  // namespace Korv
