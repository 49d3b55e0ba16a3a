// A raster path: the interface the renderer fills stored paths through; the
// vertex store lives in the inner CAGGPath, created with it. A renderer that
// draws one object after another resets its raster path (ResetRasterPath)
// instead of making a new one, so the vertex blocks are allocated once.
#pragma once

#include "CUnknownImplT.h"
#include "IAGGPath.h"
#include "IRasterPath.h"

namespace Korv {

class CAGGPath;

class CRasterPath final : public CUnknownImplT<IRasterPath, IID_IRasterPath> {
 public:
  CRasterPath();
  ~CRasterPath() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT AppendSegments(const double* values, std::uint64_t valueCount, const BYTE* types,
                         std::int32_t count) override;
  HRESULT AppendSegmentsF(const float* values, std::uint64_t valueCount, const BYTE* types,
                          std::int32_t count) override;
  HRESULT Transform(const CTransformT<double>* matrix, std::uint32_t order) override;

  // Reads afterwards as a new raster path. An inner store someone else still
  // holds (through IID_IAGGPath) is left to them untouched and replaced.
  void Reset();

  // The inner store as held, for drawing code that needs no reference of its
  // own while this raster path is held.
  CAGGPath* HeldInner() const { return m_inner; }

  // Whether exactly one reference is held on this raster path, read from the
  // count without an AddRef and Release to learn it.
  bool IsHeldOnce() const { return m_refCount == 1; }

 private:
  CAGGPath* m_inner;
};

}  // namespace Korv
