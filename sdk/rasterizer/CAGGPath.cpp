#include "CAGGPath.h"

#include <agg_trans_affine.h>

#include "AppendArcSegment.h"
#include "CException.h"
#include "ESegmentType.h"

namespace Korv {

namespace {

// The vertex adds of the short way (lines, moves and closes), with
// everything they call inlined (the storage's slot lookup is otherwise a call
// per vertex).
[[gnu::flatten]] void MoveTo(agg::path_storage& vertices, double x, double y) { vertices.move_to(x, y); }
[[gnu::flatten]] void ClosePolygon(agg::path_storage& vertices) { vertices.close_polygon(); }
[[gnu::flatten]] void LineTo(agg::path_storage& vertices, double x, double y) { vertices.line_to(x, y); }
[[gnu::flatten]] void HLineTo(agg::path_storage& vertices, double x) { vertices.hline_to(x); }
[[gnu::flatten]] void VLineTo(agg::path_storage& vertices, double y) { vertices.vline_to(y); }

}  // namespace

template <class T>
HRESULT CAGGPath::Append(const T* values, std::uint64_t valueCount, const BYTE* types, std::int32_t count) {
  if (values == nullptr || types == nullptr) return E_POINTER;
  if (count < 0) return E_INVALIDARG;
  // Segments go after the vertices as transformed (an H or V line reads the
  // last of them).
  ApplyPending();
  KORV_TRY {
    // The figure start is the call's own: a figure closed in an earlier call
    // reopens at (0, 0).
    double startX = 0;
    double startY = 0;
    std::uint64_t used = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const int kind = SegmentKindOf(types[i]);
      if (kind < 0) KORV_THROW(E_INVALIDARG);
      const std::uint64_t needed = kSegmentValueCounts[kind];
      if (needed > valueCount - used) KORV_THROW(E_INVALIDARG);
      // Lines, moves and closes, nearly all a page holds, take the short way.
      if (kind == SegmentLine || kind == SegmentLineH || kind == SegmentLineV) {
        if (m_figurePending) {
          m_figurePending = false;
          MoveTo(m_vertices, startX, startY);
          NoteCoordinate(startX);
          NoteCoordinate(startY);
        }
        // This line and the lines right after it, most of a path, go in a
        // short loop; a segment of another kind, or one whose values run
        // short, is left to the checks above.
        unsigned line = static_cast<unsigned>(kind);
        for (;;) {
          const double a = static_cast<double>(values[used]);
          NoteCoordinate(a);
          if (line == SegmentLine) {
            const double b = static_cast<double>(values[used + 1]);
            LineTo(m_vertices, a, b);
            NoteCoordinate(b);
            used += 2;
          } else if (line == SegmentLineH) {
            // The other coordinate is the last vertex's, noted when it was
            // stored.
            HLineTo(m_vertices, a);
            used += 1;
          } else {
            VLineTo(m_vertices, a);
            used += 1;
          }
          if (i + 1 >= count) break;
          const unsigned next = types[i + 1] & 0x7Fu;
          if (next < SegmentLine || next > SegmentLineV || kSegmentValueCounts[next] > valueCount - used) break;
          line = next;
          ++i;
        }
        continue;
      }
      if (kind == SegmentMove) {
        startX = static_cast<double>(values[used]);
        startY = static_cast<double>(values[used + 1]);
        used += 2;
        MoveTo(m_vertices, startX, startY);
        NoteCoordinate(startX);
        NoteCoordinate(startY);
        m_figurePending = false;
        continue;
      }
      if (kind == SegmentClose) {
        ClosePolygon(m_vertices);
        m_figurePending = true;
        continue;
      }
      double v[7];
      for (std::uint64_t k = 0; k < needed; ++k) v[k] = static_cast<double>(values[used + k]);
      used += needed;

      if (kind >= SegmentLine && m_figurePending) {
        m_figurePending = false;
        m_vertices.move_to(startX, startY);
        NoteCoordinate(startX);
        NoteCoordinate(startY);
      }
      // Every vertex this segment stores is noted, read back from the store;
      // while it is stored the extent is not known (a failure part way
      // through leaves it so).
      const unsigned first = m_vertices.total_vertices();
      const bool extentKnown = m_extentKnown;
      m_extentKnown = false;
      switch (kind) {
        case SegmentMove:
          m_vertices.move_to(v[0], v[1]);
          startX = v[0];
          startY = v[1];
          m_figurePending = false;
          break;
        case SegmentClose:
          m_vertices.close_polygon();
          m_figurePending = true;
          break;
        case SegmentLine:
          m_vertices.line_to(v[0], v[1]);
          break;
        case SegmentLineH:
          m_vertices.hline_to(v[0]);
          break;
        case SegmentLineV:
          m_vertices.vline_to(v[0]);
          break;
        case SegmentCBez:
          m_vertices.curve4(v[0], v[1], v[2], v[3], v[4], v[5]);
          break;
        case SegmentQBez:
          m_vertices.curve3(v[0], v[1], v[2], v[3]);
          break;
        case SegmentSCBez:
          m_vertices.curve4(v[0], v[1], v[2], v[3]);
          break;
        default:  // SegmentElliptArc
          AppendArcSegment(m_vertices, v);
          break;
      }
      NoteVerticesFrom(first);
      m_extentKnown = extentKnown;
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CAGGPath::AppendSegments(const double* values, std::uint64_t valueCount, const BYTE* types,
                                 std::int32_t count) {
  return Append(values, valueCount, types, count);
}

HRESULT CAGGPath::AppendSegmentsF(const float* values, std::uint64_t valueCount, const BYTE* types,
                                  std::int32_t count) {
  return Append(values, valueCount, types, count);
}

HRESULT CAGGPath::GetPathStorage(agg::path_storage** storage) {
  if (storage == nullptr) return E_POINTER;
  ApplyPending();
  m_extentKnown = false;
  *storage = &m_vertices;
  return S_OK;
}

HRESULT CAGGPath::GetPathStorageDeferred(agg::path_storage** storage, const agg::trans_affine** pending) {
  if (storage == nullptr || pending == nullptr) return E_POINTER;
  m_extentKnown = false;
  *storage = &m_vertices;
  *pending = m_hasPending ? &m_pending : nullptr;
  return S_OK;
}

void CAGGPath::ApplyPending() {
  if (!m_hasPending) return;
  m_hasPending = false;
  m_vertices.transform(m_pending, 0);
  m_extentKnown = false;
}

void CAGGPath::NoteVerticesFrom(unsigned first) {
  const unsigned total = m_vertices.total_vertices();
  for (unsigned i = first; i < total; ++i) {
    double x = 0;
    double y = 0;
    const unsigned command = m_vertices.vertex(i, &x, &y);
    if (command == agg::path_cmd_curve3 || command == agg::path_cmd_curve4) m_extentCurves = true;
    if (command >= agg::path_cmd_move_to && command <= 14) {
      NoteCoordinate(x);
      NoteCoordinate(y);
    }
  }
}

void CAGGPath::Reset() {
  m_vertices.remove_all();
  m_hasPending = false;
  m_figurePending = true;
  m_extentKnown = true;
  m_extentNaN = false;
  m_extentCurves = false;
  m_extentMax = 0;
}

HRESULT CAGGPath::Transform(const CTransformT<double>* matrix) {
  if (matrix == nullptr) return E_POINTER;
  // Kept until the store is read: a raster context that copies the store
  // to draw it applies the matrix in the same pass. Matrices given one after
  // another apply one after another.
  ApplyPending();
  m_pending = agg::trans_affine(matrix->m11, matrix->m12, matrix->m21, matrix->m22, matrix->dx, matrix->dy);
  m_hasPending = true;
  return S_OK;
}

}  // namespace Korv
