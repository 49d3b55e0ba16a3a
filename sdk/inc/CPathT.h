// A read-only view of a stored path and the walk over it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CException.h"
#include "CGeometryTraitsT.h"
#include "CPathBuilderT.h"
#include "CSegCBezT.h"
#include "CSegElliptArcT.h"
#include "CSegLineHT.h"
#include "CSegLineT.h"
#include "CSegLineVT.h"
#include "CSegMoveT.h"
#include "CSegQBezT.h"
#include "CSegSCBezT.h"
#include "CTransformT.h"
#include "ESegmentType.h"

namespace Korv {

template <class T>
class CPathT {
 public:
  using Point = typename CGeometryTraitsT<T>::Point;

  CPathT(T* points, std::size_t valueCount, const std::uint8_t* types, std::size_t typeCount)
      : m_points(points), m_valueCount(valueCount), m_types(types), m_typeCount(typeCount) {}

  // A view of a store; valid while the store is neither appended to nor destroyed.
  explicit CPathT(const CPathBuilderT<T>& store)
      : m_points(store.GetValueData()),
        m_valueCount(store.GetValueCount()),
        m_types(store.GetTypeData()),
        m_typeCount(store.GetTypeCount()) {
    KORV_CHECK(m_points != nullptr && m_types != nullptr, E_POINTER);
  }

  T* GetPoints() const { return m_points; }
  std::size_t GetValueCount() const { return m_valueCount; }
  const std::uint8_t* GetTypes() const { return m_types; }
  std::size_t GetTypeCount() const { return m_typeCount; }

  // A view without coordinates or without segments.
  bool IsEmpty() const { return m_points == nullptr || m_valueCount == 0 || m_types == nullptr || m_typeCount == 0; }

  // Hands every segment, in order, to the sink. A kind the walk does not know
  // is E_FAIL at that segment; the sink keeps what it did before.
  template <class TSink>
  void Walk(TSink& sink) const {
    Point current;     // C
    Point reflection;  // R
    Point figureStart; // S
    bool figureOpen = false;
    bool filled = true;
    T* values = m_points;
    for (std::size_t i = 0; i < m_typeCount; ++i) {
      const std::uint8_t b = m_types[i];
      const int kind = SegmentKindOf(b);
      sink.stroked = (b & 0x80) == 0;
      if (kind == SegmentMove) filled = (b == SegmentMove);
      sink.filled = filled;
      const Point before = current;
      switch (kind) {
        case SegmentMove: {
          CSegMoveT<T> view(values);
          current = view.GetPoint();
          reflection = current;
          sink.OnMove(view);
          figureStart = current;
          figureOpen = true;
          values += 2;
          break;
        }
        case SegmentClose:
          sink.OnClose();
          current = figureStart;
          reflection = figureStart;
          figureOpen = false;
          break;
        case SegmentLine: {
          CSegLineT<T> view(&before, values);
          sink.OnLine(view);
          current = view.GetEndPoint();
          reflection = current;
          values += 2;
          break;
        }
        case SegmentLineH: {
          CSegLineHT<T> view(&before, values);
          sink.OnLineH(view);
          current = view.GetEndPoint();
          reflection = current;
          values += 1;
          break;
        }
        case SegmentLineV: {
          CSegLineVT<T> view(&before, values);
          sink.OnLineV(view);
          current = view.GetEndPoint();
          reflection = current;
          values += 1;
          break;
        }
        case SegmentCBez: {
          CSegCBezT<T> view(&before, values);
          sink.OnCBez(view);
          const Point c2 = view.GetControlPoint2();
          current = view.GetEndPoint();
          reflection = Point(T(2) * current.x - c2.x, T(2) * current.y - c2.y);
          values += 6;
          break;
        }
        case SegmentQBez: {
          CSegQBezT<T> view(&before, values);
          sink.OnQBez(view);
          current = view.GetEndPoint();
          reflection = current;
          values += 4;
          break;
        }
        case SegmentSCBez: {
          const Point r = reflection;
          CSegSCBezT<T> view(&before, &r, values);
          sink.OnSCBez(view);
          const Point c2 = view.GetControlPoint2();
          current = view.GetEndPoint();
          reflection = Point(T(2) * current.x - c2.x, T(2) * current.y - c2.y);
          values += 4;
          break;
        }
        case SegmentElliptArc: {
          CSegElliptArcT<T> view(&before, values);
          sink.OnElliptArc(view);
          current = view.GetEndPoint();
          reflection = current;
          values += 7;
          break;
        }
        default:
          KORV_THROW(E_FAIL);
      }
      if (kind >= SegmentLine && !figureOpen) {
        figureStart = before;
        figureOpen = true;
      }
    }
  }

  // The values the type bytes ask for, up to the first byte the walk does not
  // know (the walk stops there with E_FAIL).
  std::size_t RequiredValueCount() const {
    std::size_t required = 0;
    for (std::size_t i = 0; i < m_typeCount; ++i) {
      const int kind = SegmentKindOf(m_types[i]);
      if (kind < 0) break;
      required += kSegmentValueCounts[kind];
    }
    return required;
  }

  // Walks the path into a flattening sink of the coverage arrangement. A view
  // whose values run short of what its type bytes need is E_INVALIDARG before
  // anything is handed to the sink.
  template <class TSink>
  void FlattenInto(TSink& sink) const {
    KORV_CHECK(m_typeCount == 0 || m_types != nullptr, E_POINTER);
    const std::size_t required = RequiredValueCount();
    KORV_CHECK(m_valueCount >= required && (required == 0 || m_points != nullptr), E_INVALIDARG);
    Walk(sink);
  }

  // The stroke-aware bounds walk: walks the view with a CStrokeBoundsSinkT and
  // answers its bounds.
  template <class TSink>
  auto GetBounds(TSink& sink) const {
    Walk(sink);
    return sink.GetBounds();
  }

  // Appends every segment transformed by the matrix, without flags.
  void AppendTransformed(CPathBuilderT<T>& target, const CTransformT<T>& matrix) const;
  // Appends every segment with its flags to a store of the same precision.
  void AppendTo(CPathBuilderT<T>& target) const;
  // Appends every segment with its flags, converting each value.
  template <class U>
  void AppendConvertedTo(CPathBuilderT<U>& target) const;

 private:
  T* m_points;
  std::size_t m_valueCount;
  const std::uint8_t* m_types;
  std::size_t m_typeCount;
};

}  // namespace Korv

#include "CAppendSinkT.h"
#include "CAppendTransformedSinkT.h"

namespace Korv {

template <class T>
void CPathT<T>::AppendTransformed(CPathBuilderT<T>& target, const CTransformT<T>& matrix) const {
  CAppendTransformedSinkT<T> sink(target, matrix);
  Walk(sink);
}

template <class T>
void CPathT<T>::AppendTo(CPathBuilderT<T>& target) const {
  CAppendSinkT<T, T> sink(target);
  Walk(sink);
}

template <class T>
template <class U>
void CPathT<T>::AppendConvertedTo(CPathBuilderT<U>& target) const {
  CAppendSinkT<T, U> sink(target);
  Walk(sink);
}

}  // namespace Korv
