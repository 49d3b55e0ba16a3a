/*
 * Puts the raster path interface in front of a reference-counted vertex store: segments and
 * transforms go straight to the inner CAGGPath, and QueryInterface can hand that store out. Reset
 * therefore has to find out whether the store is shared before it clears it.
 */
#include "CRasterPath.h"

#include "CAGGPath.h"

namespace Korv {

CRasterPath::CRasterPath() : m_inner(new CAGGPath()) {}

CRasterPath::~CRasterPath() { m_inner->Release(); }

HRESULT CRasterPath::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IAGGPath)) {
    // This reference belongs to the caller and keeps the store alive even after the raster path
    // has gone.
    m_inner->AddRef();
    *object = static_cast<IAGGPath*>(m_inner);
    return S_OK;
  }
  return CUnknownImplT::QueryInterface(riid, object);
}

HRESULT CRasterPath::AppendSegments(const double* values, std::uint64_t valueCount, const BYTE* types,
                                    std::int32_t count) {
  if (values == nullptr || types == nullptr) return E_POINTER;
  return m_inner->AppendSegments(values, valueCount, types, count);
}

HRESULT CRasterPath::AppendSegmentsF(const float* values, std::uint64_t valueCount, const BYTE* types,
                                     std::int32_t count) {
  if (values == nullptr || types == nullptr) return E_POINTER;
  return m_inner->AppendSegmentsF(values, valueCount, types, count);
}

void CRasterPath::Reset() {
  // Kept when this object holds the only reference on it.
  if (m_inner->IsHeldOnce()) {
    m_inner->Reset();
    return;
  }
  // Allocated before the old store is released, so if this throws, the path still holds a valid
  // store.
  CAGGPath* fresh = new CAGGPath();
  m_inner->Release();
  m_inner = fresh;
}

HRESULT CRasterPath::Transform(const CTransformT<double>* matrix, std::uint32_t /*order*/) {
  return m_inner->Transform(matrix);
}

}  // namespace Korv
