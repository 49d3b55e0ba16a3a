#pragma once

#include "CPathBuilderT.h"
#include "CSegmentKindSinkT.h"
#include "ESegmentType.h"

namespace Korv {

// Copies the figures that are filled, every segment with its plain kind;
// figures whose move is marked not filled are dropped whole.
template <class T>
class CFilledPartSinkT : public CSegmentKindSinkT<CFilledPartSinkT<T>> {
 public:
  explicit CFilledPartSinkT(CPathBuilderT<T>& target) : m_target(target) {}

  template <class TView>
  void OnMove(const TView& view) {
    if (this->filled) m_target.AddSegment(view.GetValues(), 2, SegmentMove);
  }
  void OnClose() {
    if (this->filled) m_target.AddSegment(nullptr, 0, SegmentClose);
  }

 private:
  friend class CSegmentKindSinkT<CFilledPartSinkT<T>>;

  template <class TView>
  void AddKind(const TView& view, int kind) {
    if (this->filled) m_target.AddSegment(view.GetValues(), kSegmentValueCounts[kind], kind);
  }

  CPathBuilderT<T>& m_target;
};

}  // namespace Korv
