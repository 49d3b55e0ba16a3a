/*
 * Serves one glyph's outline as a light data path over a shared point buffer. The buffer and the
 * fill rule are held here, while the reference count and the placement are asked of the block.
 * Calls that need a separate path or a derived geometry go through FactoryCopy, which builds an
 * ordinary path from the same buffer, placement and rule. The static KeepBounds and TakeBounds
 * pass a measured rectangle from one measuring pass to a later one through the outline itself.
 */
#include "CGlyphPlacementPath.h"

#include <typeinfo>

#include "CException.h"
#include "CGlyphPlacementBlock.h"
#include "IGraphicsTreeFactory.h"

namespace Korv {

CGlyphPlacementPath::CGlyphPlacementPath(CGlyphPlacementBlock* block, IPointBuffer* geometry, UINT fillRule)
    : m_block(block), m_geometry(geometry), m_fillRule(fillRule) {
  KORV_CHECK_POINTER(block);
  KORV_CHECK_POINTER(geometry);
  KORV_CHECK(fillRule <= 1, E_INVALIDARG);
  // The reference is taken after the checks because a constructor that throws never runs the
  // destructor, so one taken earlier would leak.
  m_geometry->AddRef();
}

CGlyphPlacementPath::CGlyphPlacementPath(CGlyphPlacementBlock* block, CComPtr<IPointBuffer>&& geometry,
                                         UINT fillRule)
    : m_block(block), m_geometry(geometry.p), m_fillRule(fillRule) {
  KORV_CHECK_POINTER(block);
  KORV_CHECK_POINTER(geometry.p);
  KORV_CHECK(fillRule <= 1, E_INVALIDARG);
  // Until this point the caller's pointer still owns the reference, so a failed check above leaves
  // it there to be released as usual.
  geometry.Detach();
}

CGlyphPlacementPath::~CGlyphPlacementPath() { m_geometry->Release(); }

HRESULT CGlyphPlacementPath::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataPath)) return E_NOINTERFACE;
  *object = static_cast<IDataPath*>(this);
  AddRef();
  return S_OK;
}

ULONG CGlyphPlacementPath::AddRef() { return m_block->AddRef(); }

ULONG CGlyphPlacementPath::Release() { return m_block->Release(); }

HRESULT CGlyphPlacementPath::SetTransform(const CTransformT<double>* transform) {
  if (transform == nullptr) return E_POINTER;
  KORV_TRY { m_block->Place(*this, *transform); }
  KORV_CATCH_RETURN
}

CTransformT<double> CGlyphPlacementPath::GetTransform() { return m_block->PlacementOf(*this); }

HRESULT CGlyphPlacementPath::SetGeometry(IPointBuffer* geometry) {
  if (geometry == nullptr) return E_POINTER;
  if (geometry != m_geometry) {
    // Bounds kept for the old buffer no longer apply, and epoch 0 marks that none are kept.
    // Setting the same buffer again skips this and keeps them.
    m_boundsEpoch = 0;
    geometry->AddRef();
    m_geometry->Release();
    m_geometry = geometry;
  }
  return S_OK;
}

HRESULT CGlyphPlacementPath::AppendGeometry(IPointBuffer* other) {
  if (other == nullptr) return E_POINTER;
  KORV_TRY { return FactoryCopy()->AppendGeometry(other); }
  KORV_CATCH_RETURN
}

HRESULT CGlyphPlacementPath::GetGeometry(IPointBuffer** geometry) {
  if (geometry == nullptr) return E_POINTER;
  *geometry = m_geometry;
  (*geometry)->AddRef();
  return S_OK;
}

HRESULT CGlyphPlacementPath::GetTransformedGeometry(const CTransformT<double>* transform, IPointBuffer** geometry) {
  if (transform == nullptr || geometry == nullptr) return E_POINTER;
  // A temporary factory path answers with this placement and rule, and is released when the
  // statement ends.
  KORV_TRY { return FactoryCopy()->GetTransformedGeometry(transform, geometry); }
  KORV_CATCH_RETURN
}

HRESULT CGlyphPlacementPath::SetFillRule(UINT rule) {
  // Only 0 and 1 are accepted. Kept bounds survive a change of rule, as they depend on geometry
  // and transforms alone.
  if (rule > 1) return E_INVALIDARG;
  m_fillRule = rule;
  return S_OK;
}

UINT CGlyphPlacementPath::GetFillRule() { return m_fillRule; }

BOOL CGlyphPlacementPath::HasUnstrokedSegments() { return m_geometry->HasUnstrokedSegments(); }

BOOL CGlyphPlacementPath::HasUnfilledFigures() { return m_geometry->HasUnfilledFigures(); }

HRESULT CGlyphPlacementPath::Clone(IDataPath** copy) {
  if (copy == nullptr) return E_POINTER;
  // Detach passes the only reference to the caller. If FactoryCopy throws, the assignment never
  // happens and *copy keeps its former value.
  KORV_TRY { *copy = FactoryCopy().Detach(); }
  KORV_CATCH_RETURN
}

void CGlyphPlacementPath::KeepBounds(IDataPath* outline, const CTransformT<double>& outer, const SRect& bounds) {
  // The class is final: a test of the exact type does what a dynamic_cast
  // would.
  if (outline == nullptr || typeid(*outline) != typeid(CGlyphPlacementPath)) return;
  auto* own = static_cast<CGlyphPlacementPath*>(outline);
  own->m_block->KeepBounds(*own, outer, bounds);
}

bool CGlyphPlacementPath::TakeBounds(IDataPath* outline, const CTransformT<double>& outer, SRect* bounds) {
  // The null test must come first, since typeid on a dereferenced null pointer throws. False tells
  // the caller to measure for itself.
  if (outline == nullptr || bounds == nullptr || typeid(*outline) != typeid(CGlyphPlacementPath)) return false;
  auto* own = static_cast<CGlyphPlacementPath*>(outline);
  return own->m_block->TakeBounds(*own, outer, bounds);
}

CComPtr<IDataPath> CGlyphPlacementPath::FactoryCopy() {
  CComPtr<IGraphicsTreeFactory> factory;
  KORV_CHECK_HR(CreateGraphicsTreeFactory(&factory));
  CComPtr<IDataPath> made;
  // Each failing step throws, and the smart pointers then release whatever was already made.
  KORV_CHECK_HR(factory->CreateDataPath(m_geometry, &made));
  const CTransformT<double> transform = GetTransform();
  KORV_CHECK_HR(made->SetTransform(&transform));
  KORV_CHECK_HR(made->SetFillRule(m_fillRule));
  return made;
}

}  // namespace Korv
