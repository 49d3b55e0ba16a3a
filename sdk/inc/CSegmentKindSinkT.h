#pragma once

#include "CPathSink.h"
#include "ESegmentType.h"

namespace Korv {

// The base of sinks that treat every drawing segment alike: each of the walk's
// seven drawing calls becomes TSink::AddKind(view, kind). Moves and closes stay
// with the sink.
template <class TSink>
class CSegmentKindSinkT : public CPathSink {
 public:
  template <class TView>
  void OnLine(const TView& view) { Self().AddKind(view, SegmentLine); }
  template <class TView>
  void OnLineH(const TView& view) { Self().AddKind(view, SegmentLineH); }
  template <class TView>
  void OnLineV(const TView& view) { Self().AddKind(view, SegmentLineV); }
  template <class TView>
  void OnCBez(const TView& view) { Self().AddKind(view, SegmentCBez); }
  template <class TView>
  void OnQBez(const TView& view) { Self().AddKind(view, SegmentQBez); }
  template <class TView>
  void OnSCBez(const TView& view) { Self().AddKind(view, SegmentSCBez); }
  template <class TView>
  void OnElliptArc(const TView& view) { Self().AddKind(view, SegmentElliptArc); }

 private:
  TSink& Self() { return static_cast<TSink&>(*this); }
};

}  // namespace Korv
