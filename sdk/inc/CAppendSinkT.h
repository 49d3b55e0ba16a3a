#pragma once

#include "CPathBuilderT.h"
#include "CSegmentKindSinkT.h"
#include "ESegmentType.h"

namespace Korv {

// Copies every segment with its flags into a store of precision TTo; values
// of another precision are converted by the store.
template <class TFrom, class TTo>
class CAppendSinkT : public CSegmentKindSinkT<CAppendSinkT<TFrom, TTo>> {
 public:
  explicit CAppendSinkT(CPathBuilderT<TTo>& target) : m_target(target) {}

  template <class TView>
  void OnMove(const TView& view) {
    m_target.AddSegmentFrom(view.GetValues(), 2, this->filled ? SegmentMove : SegmentNotFilled);
  }
  void OnClose() { m_target.template AddSegmentFrom<TFrom>(nullptr, 0, SegmentClose); }

 private:
  friend class CSegmentKindSinkT<CAppendSinkT<TFrom, TTo>>;

  template <class TView>
  void AddKind(const TView& view, int kind) {
    m_target.AddSegmentFrom(view.GetValues(), kSegmentValueCounts[kind], this->stroked ? kind : (kind | SegmentNotStroked));
  }

  CPathBuilderT<TTo>& m_target;
};

}  // namespace Korv
