#pragma once

#include "CPathBuilderT.h"
#include "CPathSink.h"
#include "ESegmentType.h"

namespace Korv {

// Copies every segment with its flags into a store of precision TTo; values
// of another precision are converted by the store.
template <class TFrom, class TTo>
class CAppendSinkT : public CPathSink {
 public:
  explicit CAppendSinkT(CPathBuilderT<TTo>& target) : m_target(target) {}

  template <class TView>
  void OnMove(const TView& view) {
    m_target.AddSegmentFrom(view.GetValues(), 2, filled ? SegmentMove : SegmentNotFilled);
  }
  void OnClose() { m_target.template AddSegmentFrom<TFrom>(nullptr, 0, SegmentClose); }
  template <class TView>
  void OnLine(const TView& view) { Add(view, SegmentLine); }
  template <class TView>
  void OnLineH(const TView& view) { Add(view, SegmentLineH); }
  template <class TView>
  void OnLineV(const TView& view) { Add(view, SegmentLineV); }
  template <class TView>
  void OnCBez(const TView& view) { Add(view, SegmentCBez); }
  template <class TView>
  void OnQBez(const TView& view) { Add(view, SegmentQBez); }
  template <class TView>
  void OnSCBez(const TView& view) { Add(view, SegmentSCBez); }
  template <class TView>
  void OnElliptArc(const TView& view) { Add(view, SegmentElliptArc); }

 private:
  template <class TView>
  void Add(const TView& view, int kind) {
    m_target.AddSegmentFrom(view.GetValues(), kSegmentValueCounts[kind], stroked ? kind : (kind | SegmentNotStroked));
  }

  CPathBuilderT<TTo>& m_target;
};

}  // namespace Korv
