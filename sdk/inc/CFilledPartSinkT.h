/*
 * Passes path events on to a builder one at a time, or swallows them, depending on the inherited
 * filled flag. That flag is only read here, so it must keep one value from a figure's move to its
 * close; a change midway would leave the target with segments lacking a move or a figure lacking
 * its close. The builder is held by reference and must outlive the sink.
 */
#pragma once

#include "CPathBuilderT.h"
#include "CPathSink.h"
#include "ESegmentType.h"

namespace Korv {

// Copies the figures that are filled, every segment with its plain kind;
// figures whose move is marked not filled are dropped whole.
template <class T>
class CFilledPartSinkT : public CPathSink {
 public:
  explicit CFilledPartSinkT(CPathBuilderT<T>& target) : m_target(target) {}

  template <class TView>
  void OnMove(const TView& view) {
    if (filled) m_target.AddSegment(view.GetValues(), 2, SegmentMove);
  }
  void OnClose() {
    if (filled) m_target.AddSegment(nullptr, 0, SegmentClose);
  }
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
    // The count is looked up by kind, so kind must match the layout of the view's values.
    if (filled) m_target.AddSegment(view.GetValues(), kSegmentValueCounts[kind], kind);
  }

  CPathBuilderT<T>& m_target;
};

}  // namespace Korv
