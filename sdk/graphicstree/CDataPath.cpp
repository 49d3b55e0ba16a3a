/*
 * Keeps a path as a reference to a shared point buffer beside its own transform and fill rule, and
 * answers questions about the geometry from that buffer. Setting and cloning pass the same buffer
 * on, appending changes it in place, and GetTransformedGeometry alone builds a new one, by walking
 * the stored points and types into a builder. HeldGeometry lends the buffer out without a
 * reference where the path's exact class is known, and otherwise goes through the interface.
 */
#include "CDataPath.h"

#include <memory>
#include <typeinfo>

#include "CBlockRegionT.h"
#include "CException.h"
#include "CGlyphPlacementPath.h"
#include "CPathT.h"
#include "CPointBuffer.h"

namespace Korv {

namespace {

// Room for about 200,000 data paths at once; more come from the heap.
using CDataPathBlocks = CBlockRegionT<sizeof(CDataPath), alignof(CDataPath), std::size_t{8} << 20>;

// A new buffer holding the stored path of the given precision walked under m.
template <class T>
IPointBuffer* TransformedCopy(void* points, std::size_t valueCount, const std::uint8_t* types,
                              std::size_t typeCount, const CTransformT<double>& m) {
  // The unique_ptr frees the builder if the walk or the wrapping call below throws, so it may be
  // released only after that call has returned. A source without points or types skips the walk
  // and gives a buffer over an empty builder, not an error.
  auto store = std::make_unique<CPathBuilderT<T>>();
  if (points != nullptr && valueCount != 0 && types != nullptr && typeCount != 0) {
    const CPathT<T> path(static_cast<T*>(points), valueCount, types, typeCount);
    path.AppendTransformed(*store, CTransformT<T>(m));
  }
  IPointBuffer* buffer = nullptr;
  if constexpr (sizeof(T) == sizeof(float)) {
    buffer = PointBufferOverFloatData(store.get());
  } else {
    buffer = PointBufferOverDoubleData(store.get());
  }
  store.release();  // the buffer owns it now
  return buffer;
}

}  // namespace

void* CDataPath::operator new(std::size_t bytes) { return CDataPathBlocks::New(bytes); }

void CDataPath::operator delete(void* object, std::size_t bytes) noexcept { CDataPathBlocks::Delete(object, bytes); }

CDataPath::CDataPath(IGraphicsTreeFactory* factory) { KORV_CHECK_POINTER(factory); }

HRESULT CDataPath::SetTransform(const CTransformT<double>* transform) {
  KORV_TRY { StoreTransform(m_transform, transform); }
  KORV_CATCH_RETURN
}

CTransformT<double> CDataPath::GetTransform() { return StoredTransform(m_transform); }

// The buffer is shared, not copied. Null is refused, so this call cannot take a path back to
// having no geometry.
HRESULT CDataPath::SetGeometry(IPointBuffer* geometry) {
  if (geometry == nullptr) return E_POINTER;
  if (geometry != m_geometry) m_geometry = geometry;
  return S_OK;
}

// A path without a buffer adopts other itself, so later appends to this path also change what
// other's holders see. With a buffer, both precisions must match, as nothing is converted: float
// data offered to a double buffer gives E_INVALIDARG.
HRESULT CDataPath::AppendGeometry(IPointBuffer* other) {
  if (other == nullptr) return E_POINTER;
  KORV_TRY {
    if (!m_geometry) return SetGeometry(other);
    const EPointPrecision held = m_geometry->GetPrecision();
    if (held != PointPrecisionFloat && held != PointPrecisionDouble) return E_INVALIDARG;
    if (other->GetPrecision() != held) return E_INVALIDARG;
    return m_geometry->AppendPath(other);
  }
  KORV_CATCH_RETURN
}

HRESULT CDataPath::GetGeometry(IPointBuffer** geometry) {
  if (geometry == nullptr) return E_POINTER;
  if (!m_geometry) return E_PENDING;
  *geometry = m_geometry;
  (*geometry)->AddRef();
  return S_OK;
}

// The result is borrowed. For the tree's own classes it lasts only until path drops or replaces
// its buffer; for other classes it lasts as long as hold keeps its reference, so hold must outlive
// the use.
IPointBuffer* CDataPath::HeldGeometry(IDataPath* path, CComPtr<IPointBuffer>& hold) {
  KORV_CHECK_POINTER(path);
  IPointBuffer* geometry = nullptr;
  if (OwnGeometry(path, &geometry)) {
    KORV_CHECK(geometry != nullptr, E_PENDING);
    return geometry;
  }
  KORV_CHECK_HR(path->GetGeometry(&hold));
  KORV_CHECK_POINTER(hold.p);
  return hold.p;
}

// Reached when the type objects' addresses differ, which does not prove different types;
// operator== on type_info settles it. The static_casts rely on that exact match, and false leaves
// *geometry unwritten.
bool CDataPath::OwnGeometryByName(IDataPath* path, const std::type_info& type, IPointBuffer** geometry) {
  // Both classes are final: equal names are the exact type.
  if (type == typeid(CDataPath)) {
    *geometry = static_cast<CDataPath*>(path)->m_geometry.p;
    return true;
  }
  if (type == typeid(CGlyphPlacementPath)) {
    *geometry = static_cast<CGlyphPlacementPath*>(path)->HeldGeometry();
    return true;
  }
  return false;
}

// Applies only the transform passed in; the path's own one is not mixed in. The value count is
// checked by division because a product could wrap: 48 bytes of float data admit 48 / 4 = 12
// values, and 13 are refused. An unknown precision is measured with the width of a double and
// refused only after the size checks.
HRESULT CDataPath::GetTransformedGeometry(const CTransformT<double>* transform, IPointBuffer** geometry) {
  if (transform == nullptr || geometry == nullptr) return E_POINTER;
  if (!m_geometry) return E_PENDING;
  KORV_TRY {
    const EPointPrecision precision = m_geometry->GetPrecision();
    void* points = nullptr;
    std::size_t size = 0;
    std::size_t valueCount = 0;
    KORV_CHECK_HR(m_geometry->GetPoints(&points, &size, &valueCount));
    const std::size_t width = precision == PointPrecisionFloat ? sizeof(float) : sizeof(double);
    // Sizes are compared without overflow: count * width <= size.
    if (valueCount > size / width) return STRSAFE_E_INSUFFICIENT_BUFFER;
    const std::uint8_t* types = nullptr;
    std::size_t typeCount = 0;
    KORV_CHECK_HR(m_geometry->GetTypes(&types, &typeCount));
    if (size < typeCount) return STRSAFE_E_INSUFFICIENT_BUFFER;
    if (precision == PointPrecisionFloat) {
      *geometry = TransformedCopy<float>(points, valueCount, types, typeCount, *transform);
    } else if (precision == PointPrecisionDouble) {
      *geometry = TransformedCopy<double>(points, valueCount, types, typeCount, *transform);
    } else {
      return E_INVALIDARG;
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CDataPath::SetFillRule(UINT rule) {
  if (rule > 1) return E_INVALIDARG;
  m_fillRule = rule;
  return S_OK;
}

UINT CDataPath::GetFillRule() { return m_fillRule; }

BOOL CDataPath::HasUnstrokedSegments() { return m_geometry ? m_geometry->HasUnstrokedSegments() : FALSE; }

BOOL CDataPath::HasUnfilledFigures() { return m_geometry ? m_geometry->HasUnfilledFigures() : FALSE; }

// The copy shares the point buffer but has its own transform and rule. *copy is written only after
// every setter has succeeded; until then the smart pointer releases the half-made path on an early
// exit.
HRESULT CDataPath::Clone(IDataPath** copy) {
  if (copy == nullptr) return E_POINTER;
  KORV_TRY {
    // As the factory makes a path over the shared geometry: none is E_POINTER.
    if (!m_geometry) return E_POINTER;
    CComPtr<IDataPath> made;
    made.Attach(new CDataPath());
    KORV_CHECK_HR(made->SetGeometry(m_geometry));
    const CTransformT<double> transform = GetTransform();
    KORV_CHECK_HR(made->SetTransform(&transform));
    KORV_CHECK_HR(made->SetFillRule(m_fillRule));
    *copy = made.Detach();
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
