#pragma once

#include "CException.h"
#include "CGeometryTraitsT.h"
#include "CPathBuilderT.h"
#include "CSegmentKindSinkT.h"
#include "ESegmentType.h"

namespace Korv {

// Copies the stroked segments: each run of stroked segments becomes an open
// figure of its own starting where the run starts; a close becomes an
// explicit line back to the figure's first point.
template <class T>
class CStrokedPartSinkT : public CSegmentKindSinkT<CStrokedPartSinkT<T>> {
 public:
  explicit CStrokedPartSinkT(CPathBuilderT<T>& target) : m_target(target) {}

  template <class TView>
  void OnMove(const TView& view) {
    m_first = view.GetValues();
    m_pending[0] = m_first[0];
    m_pending[1] = m_first[1];
    m_armed = true;
  }
  void OnClose() {
    // A close before any move has no figure point to return to.
    KORV_CHECK_POINTER(m_first);
    StartRun();
    m_target.AddSegment(m_first, 2, SegmentLine);
  }

 private:
  friend class CSegmentKindSinkT<CStrokedPartSinkT<T>>;

  void StartRun() {
    if (!m_armed) return;
    m_target.AddSegment(m_pending, 2, SegmentMove);
    m_armed = false;
  }

  template <class TView>
  void AddKind(const TView& view, int kind) {
    if (!this->stroked) {
      const auto end = view.GetEndPoint();
      m_pending[0] = end.x;
      m_pending[1] = end.y;
      m_armed = true;
      return;
    }
    StartRun();
    m_target.AddSegment(view.GetValues(), kSegmentValueCounts[kind], kind);
  }

  CPathBuilderT<T>& m_target;
  const T* m_first = nullptr;
  T m_pending[2] = {0, 0};
  bool m_armed = false;
};

}  // namespace Korv
