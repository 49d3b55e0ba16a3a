// The inner object of a raster path: the AGG vertex store the raster context
// copies, transforms and rasterizes.
#pragma once

#include <agg_path_storage.h>
#include <agg_trans_affine.h>

#include <cstdint>

#include "CTransformT.h"
#include "com/Unknown.h"

namespace Korv {

// {1B0F83BD-2DCD-43D9-8DB0-19BAF89F9BE0}
inline constexpr IID IID_IAGGPath = {0x1B0F83BD, 0x2DCD, 0x43D9, {0x8D, 0xB0, 0x19, 0xBA, 0xF8, 0x9F, 0x9B, 0xE0}};

struct IAGGPath : public IUnknown {
  // Appends count segments given as segment-type bytes and their coordinates.
  // A negative count, an unknown kind or a segment whose values would pass
  // valueCount: E_INVALIDARG (segments before a failing one stay appended).
  virtual HRESULT AppendSegments(const double* values, std::uint64_t valueCount, const BYTE* types,
                                 std::int32_t count) = 0;
  virtual HRESULT AppendSegmentsF(const float* values, std::uint64_t valueCount, const BYTE* types,
                                  std::int32_t count) = 0;
  // The vertex store, valid while this object lives.
  virtual HRESULT GetPathStorage(agg::path_storage** storage) = 0;
  // Applies the matrix in place to every vertex.
  virtual HRESULT Transform(const CTransformT<double>* matrix) = 0;
  // The vertex store as appended and the last matrix given to Transform that
  // it has not applied yet (null when there is none): every drawing vertex
  // before the first stop reads as that matrix applied to it. The store is
  // the transformed one once GetPathStorage or AppendSegments* is called, and
  // a reader that copies it anyway applies the matrix while copying.
  virtual HRESULT GetPathStorageDeferred(agg::path_storage** storage, const agg::trans_affine** pending) = 0;
  virtual ~IAGGPath() = default;
};

}  // namespace Korv
