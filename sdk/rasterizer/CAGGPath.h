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

  // What the segments appended since the store was last emptied left in it,
  // known without reading it again: true, with *inside set when every
  // coordinate of a drawing vertex lies within [-limit, limit] (a NaN does
  // not) and *curves when a quadratic or cubic curve command is held. False
  // when the store was handed out (GetPathStorage, GetPathStorageDeferred) or
  // transformed since: its vertices must then be read.
  bool KnownExtent(double limit, bool* inside, bool* curves) const {
    if (!m_extentKnown) return false;
    *inside = !m_extentNaN && m_extentMax <= limit;
    *curves = m_extentCurves;
    return true;
  }

 private:
  template <class T>
  HRESULT Append(const T* values, std::uint64_t valueCount, const BYTE* types, std::int32_t count);
  // Applies the transform Transform left pending, if any, to the store.
  void ApplyPending();
  // Widens the known extent by one coordinate of a drawing vertex.
  void NoteCoordinate(double value) {
    const double magnitude = value < 0 ? -value : value;
    if (magnitude > m_extentMax) {
      m_extentMax = magnitude;
    } else if (magnitude != magnitude) {
      m_extentNaN = true;
    }
  }
  // Widens the known extent by the vertices from index first on, read back
  // from the store (for segments whose vertices AGG computes).
  void NoteVerticesFrom(unsigned first);

  agg::path_storage m_vertices;
  // The matrix of the last Transform while m_hasPending: the store is read
  // as transformed by it (see GetPathStorageDeferred).
  agg::trans_affine m_pending;
  bool m_hasPending = false;
  // Set while the next drawing segment must first open a figure with a move.
  bool m_figurePending = true;
  // The extent KnownExtent answers from, valid while m_extentKnown: the
  // largest magnitude of a drawing vertex's coordinate, whether one was a
  // NaN, and whether a curve command was stored.
  bool m_extentKnown = true;
  bool m_extentNaN = false;
  bool m_extentCurves = false;
  double m_extentMax = 0;
};

}  // namespace Korv
