// The walk sink that turns a path into closed rings of twin half-edges of a
// subdivision: points mapped by a double matrix, curves flattened at their
// vertex parameters, every vertex rounded to the 16.16 grid.
#pragma once

#include <exception>
#include <type_traits>

#include "CCBezCurveT.h"
#include "CElliptArcT.h"
#include "CGeometryTraitsT.h"
#include "CPathSink.h"
#include "CQBezCurveT.h"
#include "CSubdivisionT.h"
#include "CTransformT.h"
#include "FixedGridMath.h"

namespace Korv {

// TWork is the precision of the arrangement (in which points are compared and
// rounded), TPath that of the path's values and of the curve objects.
template <class TWork, class TPath>
class CSubdivisionSinkT : public CPathSink {
 public:
  using WorkPoint = typename CGeometryTraitsT<TWork>::Point;
  using PathPoint = typename CGeometryTraitsT<TPath>::Point;

  CSubdivisionSinkT(CSubdivisionT& target, const double matrix[6])
      : subdivision(&target), transform(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]) {}

  // Closes a pending figure, unless a failure is unwinding.
  ~CSubdivisionSinkT() override {
    if (std::uncaught_exceptions() == 0 && tip != nullptr && first != nullptr) {
      try {
        CloseFigure();
      } catch (...) {
      }
    }
  }

  // The walk's callbacks.
  template <class TView>
  void OnMove(const TView& view) {
    CloseFigure();
    MoveTo(view.GetPoint());
  }
  void OnClose() { CloseFigure(); }
  template <class TView>
  void OnLine(const TView& view) { LineTo(view.GetEndPoint()); }
  template <class TView>
  void OnLineH(const TView& view) { LineTo(view.GetEndPoint()); }
  template <class TView>
  void OnLineV(const TView& view) { LineTo(view.GetEndPoint()); }
  template <class TView>
  void OnCBez(const TView& view) {
    CCBezCurveT<TPath> curve(view.GetStartPoint(), view.GetControlPoint1(), view.GetControlPoint2(),
                             view.GetEndPoint(), transform);
    FlattenCurve(curve);
  }
  template <class TView>
  void OnSCBez(const TView& view) {
    CCBezCurveT<TPath> curve(view.GetStartPoint(), view.GetControlPoint1(), view.GetControlPoint2(),
                             view.GetEndPoint(), transform);
    FlattenCurve(curve);
  }
  template <class TView>
  void OnQBez(const TView& view) {
    CQBezCurveT<TPath> curve(view.GetStartPoint(), view.GetControlPoint(), view.GetEndPoint(), transform);
    FlattenCurve(curve);
  }
  template <class TView>
  void OnElliptArc(const TView& view) {
    // A zero radius draws a line to the end point, as the rasterizer and the
    // stroke generator draw it.
    if (view.GetRadiusX() == 0 || view.GetRadiusY() == 0) {
      LineTo(view.GetEndPoint());
      return;
    }
    CElliptArcT<TPath> arc(view.GetStartPoint(), PathPoint(view.GetRadiusX(), view.GetRadiusY()), view.GetRotation(),
                           view.GetLargeArc() > 0, view.GetSweep() > 0, view.GetEndPoint());
    if (!arc.valid) return;  // start and end coincide: nothing
    double t = arc.GetNextVertexParam(0);
    for (;;) {
      LineTo(arc.GetPoint(t));
      if (t == 1) break;
      t = arc.GetNextVertexParam(t);
    }
  }

  void MoveTo(const PathPoint& p) {
    current = Map(p, true);
    const std::int32_t x = ToFixed(current.x);
    const std::int32_t y = ToFixed(current.y);
    if (first != nullptr) {
      // The previous figure made no edge: its vertex moves.
      first->origin->x = x;
      first->origin->y = y;
      tip = first;
      return;
    }
    SHalfEdge* a = subdivision->NewHalfEdge();
    SHalfEdge* b = subdivision->NewHalfEdge();
    SVertex* v = subdivision->NewVertex(x, y);
    a->origin = v;
    a->twin = b;
    b->twin = a;
    pendingEdge = subdivision->NewEdge(a);
    first = a;
    tip = a;
  }

  void LineTo(const PathPoint& p) {
    const WorkPoint q = Map(p, false);
    if (q.x == current.x && q.y == current.y) return;
    KORV_CHECK(tip != nullptr, E_PENDING);
    const std::int32_t x = ToFixed(q.x);
    const std::int32_t y = ToFixed(q.y);
    SVertex* s = tip->origin;
    KORV_CHECK(s != nullptr, E_PENDING);
    if (s->x == x && s->y == y) {
      current = q;
      return;
    }
    SHalfEdge* b = subdivision->NewHalfEdge();
    SHalfEdge* c = subdivision->NewHalfEdge();
    SVertex* v = subdivision->NewVertex(x, y);
    tip->next = b;
    tip->twin->origin = v;
    tip->twin->prev = c;
    b->origin = v;
    b->twin = c;
    b->prev = tip;
    c->twin = b;
    c->next = tip->twin;
    pendingEdge->winding = WindingOf(*s, *v);
    pendingEdge = subdivision->NewEdge(b);
    tip = b;
    current = q;
  }

  void CloseFigure() {
    if (tip == nullptr || first == nullptr || tip == first) return;
    KORV_CHECK(tip->origin != nullptr && first->origin != nullptr, E_PENDING);
    const bool backAtStart = tip->origin->SamePosition(*first->origin);
    if (backAtStart) {
      KORV_CHECK(tip->prev != nullptr, E_UNEXPECTED);
      tip->MarkDeleted();
      tip->twin->MarkDeleted();
      tip = tip->prev;
    }
    tip->next = first;
    tip->twin->origin = first->origin;
    tip->twin->prev = first->twin;
    first->prev = tip;
    first->twin->next = tip->twin;
    if (!backAtStart) pendingEdge->winding = WindingOf(*tip->origin, *first->origin);
    first = nullptr;
    tip = nullptr;
  }

  CSubdivisionT* subdivision;
  SEdge* pendingEdge = nullptr;
  SHalfEdge* first = nullptr;
  SHalfEdge* tip = nullptr;
  CTransformT<double> transform;
  WorkPoint current;

 private:
  // +1 when the path runs down the edge from s to v (v before s in sweep
  // order), -1 when it runs up.
  static std::int32_t WindingOf(const SVertex& s, const SVertex& v) {
    if (v.Precedes(s)) return 1;
    if (s.Precedes(v)) return -1;
    KORV_THROW(E_UNEXPECTED);
  }

  // Where values are rounded to float depends on the pair of precisions: a
  // float pair goes through the double matrix and back to float in one step.
  WorkPoint Map(const PathPoint& p, bool isMove) const {
    if constexpr (std::is_same_v<TWork, float> && std::is_same_v<TPath, float>) {
      (void)isMove;
      return MapFloatPair(p.x, p.y);
    } else if constexpr (std::is_same_v<TWork, double> && std::is_same_v<TPath, double>) {
      (void)isMove;
      double x = p.x, y = p.y;
      transform.TransformPoint(x, y);
      return WorkPoint(x, y);
    } else if constexpr (std::is_same_v<TWork, float>) {
      if (isMove) return MapFloatPair(static_cast<float>(p.x), static_cast<float>(p.y));
      double x = p.x, y = p.y;
      transform.TransformPoint(x, y);
      return WorkPoint(static_cast<float>(x), static_cast<float>(y));
    } else {
      double x = p.x, y = p.y;
      if (isMove) {
        transform.TransformPoint(x, y);
        return WorkPoint(x, y);
      }
      const typename CGeometryTraitsT<float>::Point f = MapFloatPair(p.x, p.y);
      return WorkPoint(static_cast<double>(f.x), static_cast<double>(f.y));
    }
  }

  typename CGeometryTraitsT<float>::Point MapFloatPair(float x, float y) const {
    float pair[2] = {x, y};
    transform.TransformPoints<float>(pair, 2);
    return typename CGeometryTraitsT<float>::Point(pair[0], pair[1]);
  }

  // The vertices of a Bézier curve at its table parameters; the start is
  // already the tip's origin.
  template <class TCurve>
  void FlattenCurve(TCurve& curve) {
    double t = 0;
    do {
      t = curve.GetNextVertexParam(t);
      LineTo(curve.GetPoint(t));
    } while (t != 1);
  }
};

}  // namespace Korv
