#include "CGlyphPlacementBlock.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "CException.h"
#include "CGlyphPlacementPath.h"
#include "com/Unknown.h"

namespace Korv {

CGlyphPlacementBlock* CGlyphPlacementBlock::Create(std::size_t capacity) {
  if (capacity > SIZE_MAX / sizeof(CGlyphPlacementPath)) throw std::bad_alloc();
  return new CGlyphPlacementBlock(capacity);
}

CGlyphPlacementBlock::CGlyphPlacementBlock(std::size_t capacity)
    : m_outlines(static_cast<CGlyphPlacementPath*>(::operator new(capacity * sizeof(CGlyphPlacementPath)))),
      m_capacity(capacity) {}

CGlyphPlacementBlock::~CGlyphPlacementBlock() {
  for (std::size_t i = m_count; i > 0; --i) m_outlines[i - 1].~CGlyphPlacementPath();
  ::operator delete(m_outlines);
}

ULONG CGlyphPlacementBlock::AddRef() { return InterlockedIncrement(&m_refCount); }

ULONG CGlyphPlacementBlock::Release() {
  const ULONG count = InterlockedDecrement(&m_refCount);
  if (count == 0) delete this;
  return count;
}

CComPtr<IDataPath> CGlyphPlacementBlock::Add(IPointBuffer* geometry, const CTransformT<double>& placement,
                                             UINT fillRule) {
  KORV_CHECK(m_count < m_capacity, E_FAIL);
  CGlyphPlacementPath* outline = new (&m_outlines[m_count]) CGlyphPlacementPath(this, geometry, fillRule);
  ++m_count;
  if (m_count == 1) {
    m_linear[0] = placement.m11;
    m_linear[1] = placement.m12;
    m_linear[2] = placement.m21;
    m_linear[3] = placement.m22;
  }
  Place(*outline, placement);
  return CComPtr<IDataPath>(outline);
}

bool CGlyphPlacementBlock::SharesLinearPart(const CTransformT<double>& transform) const {
  const double linear[4] = {transform.m11, transform.m12, transform.m21, transform.m22};
  return std::memcmp(linear, m_linear, sizeof(linear)) == 0;
}

void CGlyphPlacementBlock::Place(CGlyphPlacementPath& outline, const CTransformT<double>& transform) {
  if (SharesLinearPart(transform)) {
    if (outline.m_ownTransform) {
      m_whole.erase(&outline);
      outline.m_ownTransform = false;
    }
  } else {
    m_whole[&outline] = transform;
    outline.m_ownTransform = true;
  }
  outline.m_dx = transform.dx;
  outline.m_dy = transform.dy;
}

CTransformT<double> CGlyphPlacementBlock::PlacementOf(const CGlyphPlacementPath& outline) const {
  if (outline.m_ownTransform) return m_whole.at(&outline);
  return CTransformT<double>(m_linear[0], m_linear[1], m_linear[2], m_linear[3], outline.m_dx, outline.m_dy);
}

}  // namespace Korv
