/*
 * Holds one region as a point buffer, built over the path store it is given, together with a copy
 * of its label set.
 */
#include "CPathCAGRegion.h"

#include <type_traits>

#include "CPointBuffer.h"

namespace Korv {

template <class T>
CPathCAGRegion::CPathCAGRegion(CPathBuilderT<T>* store, const std::size_t* labels, std::size_t count) {
  KORV_CHECK((labels == nullptr) == (count == 0), E_UNEXPECTED);
  m_labels = CLabelSet(labels, count);
  IPointBuffer* buffer = nullptr;
  if constexpr (std::is_same_v<T, float>) {
    buffer = PointBufferOverFloatData(store);
  } else {
    buffer = PointBufferOverDoubleData(store);
  }
  KORV_CHECK(buffer != nullptr, E_OUTOFMEMORY);
  m_path = buffer;
}

// The constructor's template body is visible only here, so these two instantiations are what other
// sources link against.
template CPathCAGRegion::CPathCAGRegion(CPathBuilderT<float>*, const std::size_t*, std::size_t);
template CPathCAGRegion::CPathCAGRegion(CPathBuilderT<double>*, const std::size_t*, std::size_t);

CPathCAGRegion::~CPathCAGRegion() {
  if (m_path != nullptr) m_path->Release();
}

// The caller receives a reference of its own and must release it.
HRESULT CPathCAGRegion::GetPath(IPointBuffer** path) {
  if (path == nullptr) return E_POINTER;
  if (m_path == nullptr) return E_UNEXPECTED;
  m_path->AddRef();
  *path = m_path;
  return S_OK;
}

// The pointer leads into the region's own label set, so it must not be used after the region is
// gone.
HRESULT CPathCAGRegion::GetLabels(const std::size_t** labels, std::size_t* count) {
  if (labels == nullptr || count == nullptr) return E_POINTER;
  *labels = m_labels.GetData();
  *count = m_labels.GetCount();
  return S_OK;
}

}  // namespace Korv
