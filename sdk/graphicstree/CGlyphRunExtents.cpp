#include "CGlyphRunExtents.h"

#include <cfloat>
#include <cstring>
#include <new>
#include <typeinfo>

#include "CPointBuffer.h"
#include "ESegmentType.h"

// Every float operation below must round to float, as the measure does.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must not carry extra precision");

namespace Korv {

namespace {

// Mapped values stay below this in size, so that twice a value, and the
// sums and differences of the turn test, are finite.
constexpr float kLargest = 0x1p125f;

// A move also as written with bit 6 set, as the measure reads types.
bool IsMove(std::uint8_t type) { return (type & 0x3Fu) == 0; }

// a < b ? a : b and a > b ? a : b (finite values only matter here: a path
// with any other is refused).
float Smaller(float a, float b) { return a < b ? a : b; }
float Larger(float a, float b) { return a > b ? a : b; }

// Whether every value of [lo, hi], both mapped, is of one sign and within a
// factor 2 of every other, and far from overflow.
bool Close(float lo, float hi) {
  if (lo > 0) return hi <= 2 * lo && hi <= kLargest;
  if (hi < 0) return lo >= 2 * hi && lo >= -kLargest;
  return false;
}

std::size_t SlotOf(const IPointBuffer* geometry) {
  const auto address = reinterpret_cast<std::uintptr_t>(geometry);
  // Eight bits: one of 256 slots.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15ull) >> 56);
}

}  // namespace

CGlyphRunExtents::CGlyphRunExtents() : m_slots(new (std::nothrow) Slot[kSlots]) {
  static_assert(kSlots == 256, "the slot is taken from eight bits of the address");
}

CGlyphRunExtents::~CGlyphRunExtents() {
  delete[] m_slots;
  delete[] m_copies;
}

CGlyphRunExtents& CGlyphRunExtents::OfThisThread() {
  thread_local CGlyphRunExtents extents;
  return extents;
}

void CGlyphRunExtents::Clear() {
  if (m_slots != nullptr) {
    for (std::size_t i = 0; i < kSlots; ++i) m_slots[i].Key = nullptr;
  }
  m_bytes = 0;
}

bool CGlyphRunExtents::Measure(const CPathT<float>& path, Extent* extent) {
  const std::uint8_t* types = path.GetTypes();
  const std::size_t typeCount = path.GetTypeCount();
  const float* values = path.GetPoints();
  const std::size_t valueCount = path.GetValueCount();
  if (path.IsEmpty() || !IsMove(types[0]) || valueCount < 2) return false;
  // The current point and the figure's start.
  float cx = values[0], cy = values[1], sx = cx, sy = cy;
  float left = cx, right = cx, top = cy, bottom = cy;
  // Every value times 0: stays a zero unless a value is infinite or NaN
  // (which the comparisons below would pass over).
  float finite = cx * 0.0f + cy * 0.0f;
  // How far a control value lies outside its ends' range (at most 0 while
  // it lies inside): end - control below it, control - end above it.
  float outside = -1;
  std::size_t at = 2;
  for (std::size_t i = 1; i < typeCount; ++i) {
    const std::uint8_t type = types[i];
    const unsigned kind = type & 0x7Fu;
    if (IsMove(type)) {
      if (valueCount - at < 2) return false;
      cx = sx = values[at];
      cy = sy = values[at + 1];
      at += 2;
    } else if (kind == SegmentClose) {
      cx = sx;
      cy = sy;
      continue;
    } else if (kind == SegmentLine) {
      if (valueCount - at < 2) return false;
      cx = values[at];
      cy = values[at + 1];
      at += 2;
    } else if (kind == SegmentLineH) {
      if (valueCount - at < 1) return false;
      cx = values[at];
      at += 1;
    } else if (kind == SegmentLineV) {
      if (valueCount - at < 1) return false;
      cy = values[at];
      at += 1;
    } else if (kind == SegmentQBez) {
      if (valueCount - at < 4) return false;
      const float qx = values[at], qy = values[at + 1];
      const float ex = values[at + 2], ey = values[at + 3];
      at += 4;
      outside = Larger(Larger(outside, Smaller(cx, ex) - qx), qx - Larger(cx, ex));
      outside = Larger(Larger(outside, Smaller(cy, ey) - qy), qy - Larger(cy, ey));
      finite = finite + qx * 0.0f + qy * 0.0f;
      cx = ex;
      cy = ey;
    } else {
      return false;
    }
    left = Smaller(cx, left);
    right = Larger(cx, right);
    top = Smaller(cy, top);
    bottom = Larger(cy, bottom);
    finite = finite + cx * 0.0f + cy * 0.0f;
  }
  if (!(finite == 0) || !(outside <= 0)) return false;
  extent->Left = left;
  extent->Top = top;
  extent->Right = right;
  extent->Bottom = bottom;
  return true;
}

bool CGlyphRunExtents::Place(const Extent& extent, const CTransformT<float>& m, SRect* bounds) {
  // Scales along the axes only (either zero of m12 and m21 will do).
  if (m.m12 != 0 || m.m21 != 0) return false;
  const float x0 = extent.Left * m.m11, x1 = extent.Right * m.m11;
  const float y0 = extent.Top * m.m22, y1 = extent.Bottom * m.m22;
  const float left = Smaller(x0, x1) + m.dx;
  const float right = Larger(x1, x0) + m.dx;
  const float top = Smaller(y0, y1) + m.dy;
  const float bottom = Larger(y1, y0) + m.dy;
  if (!Close(left, right) || !Close(top, bottom)) return false;
  const float width = right - left;
  const float height = bottom - top;
  *bounds = SRect(left, top, width, height);
  return true;
}

bool CGlyphRunExtents::Bounds(IPointBuffer* geometry, const CTransformT<double>& transform, SRect* bounds) {
  // The class is final: the exact type is the test a cast would make.
  if (geometry == nullptr || typeid(*geometry) != typeid(CPointBuffer) ||
      geometry->GetPrecision() != PointPrecisionFloat)
    return false;
  const CTransformT<float> m(transform);
  if (m.m12 != 0 || m.m21 != 0) return false;
  const CPathT<float> view = static_cast<CPointBuffer*>(geometry)->GetPart<float>().GetView();
  // Without room to keep extents (none could be had), every buffer is left
  // to GetBounds.
  if (view.IsEmpty() || m_slots == nullptr) return false;
  const std::size_t typeCount = view.GetTypeCount();
  const std::size_t valueBytes = view.GetValueCount() * sizeof(float);
  // A buffer is kept in one of kWays slots from its own on; when none of
  // them holds it, a free one or, in turn, one of the others takes it.
  const std::size_t home = SlotOf(geometry);
  Slot* free = nullptr;
  for (std::size_t way = 0; way < kWays; ++way) {
    Slot& slot = m_slots[(home + way) % kSlots];
    if (slot.Key == nullptr) {
      if (free == nullptr) free = &slot;
      continue;
    }
    if (slot.Key != geometry) continue;
    if (slot.TypeCount == typeCount && slot.ValueCount == view.GetValueCount() &&
        std::memcmp(slot.Copy, view.GetTypes(), typeCount) == 0 &&
        std::memcmp(slot.Copy + typeCount, view.GetPoints(), valueBytes) == 0) {
      return slot.Movable && Place(slot.Measured, m, bounds);
    }
    // Changed since: measured again in this slot.
    free = &slot;
    break;
  }
  if (free == nullptr) free = &m_slots[(home + m_turn++ % kWays) % kSlots];
  Slot& slot = *free;
  slot.Key = nullptr;
  Extent measured;
  const bool movable = Measure(view, &measured);
  const std::size_t bytes = typeCount + valueBytes;
  if (bytes <= kBudget) {
    // The copies fill one block from its start; when it is full every kept
    // extent is dropped and it fills again.
    if (bytes > kBudget - m_bytes) Clear();
    if (m_copies == nullptr) m_copies = new (std::nothrow) std::uint8_t[kBudget];
    if (m_copies != nullptr) {
      slot.Copy = m_copies + m_bytes;
      std::memcpy(slot.Copy, view.GetTypes(), typeCount);
      std::memcpy(slot.Copy + typeCount, view.GetPoints(), valueBytes);
      m_bytes += bytes;
      slot.Key = geometry;
      slot.TypeCount = typeCount;
      slot.ValueCount = view.GetValueCount();
      slot.Movable = movable;
      slot.Measured = measured;
    }
  }
  return movable && Place(measured, m, bounds);
}

}  // namespace Korv
