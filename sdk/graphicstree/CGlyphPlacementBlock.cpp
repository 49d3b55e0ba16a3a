/*
 * Builds a run's outlines one after another in a single raw allocation and keeps their placements
 * and recently measured bounds in compact form. Add constructs an outline in the next slot, and
 * Placed counts it and stores its transform through Place, from which PlacementOf later rebuilds
 * it. KeepBounds and TakeBounds share one outer transform for the block and use a generation
 * number to tell which outlines' bounds belong to it. The outlines are destroyed together, when
 * the block's reference count reaches zero.
 */
#include "CGlyphPlacementBlock.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "CException.h"
#include "CGlyphPlacementPath.h"
#include "com/Unknown.h"

namespace Korv {

// Without this check the byte count could wrap to a small allocation, and Add would then construct
// outlines past its end.
CGlyphPlacementBlock* CGlyphPlacementBlock::Create(std::size_t capacity) {
  if (capacity > SIZE_MAX / sizeof(CGlyphPlacementPath)) throw std::bad_alloc();
  return new CGlyphPlacementBlock(capacity);
}

// Storage only: no outline exists until Add, and just the first m_count slots hold constructed
// objects.
CGlyphPlacementBlock::CGlyphPlacementBlock(std::size_t capacity)
    : m_outlines(static_cast<CGlyphPlacementPath*>(::operator new(capacity * sizeof(CGlyphPlacementPath)))),
      m_capacity(capacity) {}

CGlyphPlacementBlock::~CGlyphPlacementBlock() {
  for (std::size_t i = m_count; i > 0; --i) m_outlines[i - 1].~CGlyphPlacementPath();
  ::operator delete(m_outlines);
}

ULONG CGlyphPlacementBlock::AddRef() { return InterlockedIncrement(&m_refCount); }

ULONG CGlyphPlacementBlock::Release() {
  // The decrement's own result decides, since m_refCount may change in another thread or be gone
  // after the delete.
  const ULONG count = InterlockedDecrement(&m_refCount);
  if (count == 0) delete this;
  return count;
}

CComPtr<IDataPath> CGlyphPlacementBlock::Add(IPointBuffer* geometry, const CTransformT<double>& placement,
                                             UINT fillRule) {
  // The count is raised in Placed, after construction, so a throwing constructor leaves the slot
  // free and the destructor does not touch it.
  KORV_CHECK(m_count < m_capacity, E_FAIL);
  CGlyphPlacementPath* outline = new (&m_outlines[m_count]) CGlyphPlacementPath(this, geometry, fillRule);
  return Placed(outline, placement);
}

CComPtr<IDataPath> CGlyphPlacementBlock::Add(CComPtr<IPointBuffer>&& geometry, const CTransformT<double>& placement,
                                             UINT fillRule) {
  KORV_CHECK(m_count < m_capacity, E_FAIL);
  CGlyphPlacementPath* outline =
      new (&m_outlines[m_count]) CGlyphPlacementPath(this, std::move(geometry), fillRule);
  return Placed(outline, placement);
}

CComPtr<IDataPath> CGlyphPlacementBlock::Placed(CGlyphPlacementPath* outline, const CTransformT<double>& placement) {
  // Counted before Place, which can throw from the map: the outline already exists and must be
  // destroyed with the block. The first placement sets the shared linear part before Place
  // compares against it, so that outline needs no map entry.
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
  // Compared bit for bit so that PlacementOf returns exactly what was stored: 0.0 and -0.0 count
  // as different, while a NaN with equal bits matches, which == would deny.
  const double linear[4] = {transform.m11, transform.m12, transform.m21, transform.m22};
  return std::memcmp(linear, m_linear, sizeof(linear)) == 0;
}

// An outline has a map entry exactly while m_ownTransform is set. The flag is raised after the
// insertion, so a failed insertion does not leave it pointing at a missing entry. Kept bounds are
// dropped because they were measured under the old placement.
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
  outline.m_boundsEpoch = 0;
}

CTransformT<double> CGlyphPlacementBlock::PlacementOf(const CGlyphPlacementPath& outline) const {
  if (outline.m_ownTransform) return m_whole.at(&outline);
  return CTransformT<double>(m_linear[0], m_linear[1], m_linear[2], m_linear[3], outline.m_dx, outline.m_dy);
}

namespace {

void StoreTransform(const CTransformT<double>& t, double out[6]) {
  out[0] = t.m11;
  out[1] = t.m12;
  out[2] = t.m21;
  out[3] = t.m22;
  out[4] = t.dx;
  out[5] = t.dy;
}

// True when narrowing loses nothing: 0.5 passes, 0.1 does not, and a NaN fails because it never
// equals itself.
bool HeldByFloat(double v) { return static_cast<double>(static_cast<float>(v)) == v; }

}  // namespace

void CGlyphPlacementBlock::KeepBounds(CGlyphPlacementPath& outline, const CTransformT<double>& outer,
                                      const SRect& bounds) {
  outline.m_boundsEpoch = 0;
  // Bounds of float outlines are floats; anything else (a NaN too) is
  // measured again when asked for.
  if (!HeldByFloat(bounds.X) || !HeldByFloat(bounds.Y) || !HeldByFloat(bounds.Width) || !HeldByFloat(bounds.Height))
    return;
  double now[6];
  StoreTransform(outer, now);
  // A new outer transform outdates all kept bounds at once by raising the generation: an outline
  // stamped 1 stops matching when the block moves to 2. The test for 0 makes the first call start
  // generation 1 even if its transform equals the zeroed m_boundsOuter; a stamp of 0 would mean
  // nothing kept.
  if (m_boundsEpoch == 0 || std::memcmp(now, m_boundsOuter, sizeof now) != 0) {
    std::memcpy(m_boundsOuter, now, sizeof now);
    if (++m_boundsEpoch == 0) {
      // The generations went round: forget every outline's bounds so none
      // of an old generation is taken for the new one.
      for (std::size_t i = 0; i < m_count; ++i) m_outlines[i].m_boundsEpoch = 0;
      m_boundsEpoch = 1;
    }
  }
  outline.m_bounds[0] = static_cast<float>(bounds.X);
  outline.m_bounds[1] = static_cast<float>(bounds.Y);
  outline.m_bounds[2] = static_cast<float>(bounds.Width);
  outline.m_bounds[3] = static_cast<float>(bounds.Height);
  outline.m_boundsEpoch = m_boundsEpoch;
}

bool CGlyphPlacementBlock::TakeBounds(CGlyphPlacementPath& outline, const CTransformT<double>& outer,
                                      SRect* bounds) {
  // Zero is tested first because an outline and a block that both keep nothing would otherwise
  // match.
  if (outline.m_boundsEpoch == 0 || outline.m_boundsEpoch != m_boundsEpoch) return false;
  double now[6];
  StoreTransform(outer, now);
  if (std::memcmp(now, m_boundsOuter, sizeof now) != 0) return false;
  // Bounds are handed out once, so a repeated call answers false. A call with a different outer
  // transform returns earlier and leaves them kept.
  outline.m_boundsEpoch = 0;
  *bounds = SRect(outline.m_bounds[0], outline.m_bounds[1], outline.m_bounds[2], outline.m_bounds[3]);
  return true;
}

}  // namespace Korv
