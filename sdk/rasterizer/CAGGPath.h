// The inner object of a raster path: owns the AGG vertex store that stored
// path segments are converted into.
#pragma once

#include "CUnknownImplT.h"
#include "IAGGPath.h"

namespace Korv {

class CAGGPath final : public CUnknownImplT<IAGGPath, IID_IAGGPath> {
 public:
  CAGGPath() = default;

  HRESULT AppendSegments(const double* values, std::uint64_t valueCount, const BYTE* types,
                         std::int32_t count) override;
  HRESULT AppendSegmentsF(const float* values, std::uint64_t valueCount, const BYTE* types,
                          std::int32_t count) override;
  HRESULT GetPathStorage(agg::path_storage** storage) override;
  HRESULT Transform(const CTransformT<double>* matrix) override;
  HRESULT GetPathStorageDeferred(agg::path_storage** storage, const agg::trans_affine** pending) override;

  // Back to the state of a new object: no vertices, the next drawing segment
  // opens a figure. The vertex blocks already allocated are kept for reuse.
  void Reset();

  // Whether the one reference held on this object is its holder's own, read
  // from the count without an AddRef and Release to learn it.
  bool IsHeldOnce() const { return m_refCount == 1; }

 private:
  template <class T>
  HRESULT Append(const T* values, std::uint64_t valueCount, const BYTE* types, std::int32_t count);
  // Applies the transform Transform left pending, if any, to the store.
  void ApplyPending();

  agg::path_storage m_vertices;
  // The matrix of the last Transform while m_hasPending: the store is read
  // as transformed by it (see GetPathStorageDeferred).
  agg::trans_affine m_pending;
  bool m_hasPending = false;
  // Set while the next drawing segment must first open a figure with a move.
  bool m_figurePending = true;
};

}  // namespace Korv
