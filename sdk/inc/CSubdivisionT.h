// The planar arrangement of labelled paths on the 16.16 grid: vertices,
// twin half-edges linked into boundary cycles, one face record per cycle and
// the face groups, which map each set of covering labels to its faces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "CException.h"
#include "CLabelSet.h"
#include "CPathBuilderT.h"
#include "EFillRule.h"
#include "CPathT.h"
#include "FaceLess.h"
#include "FixedGridMath.h"
#include "SEdge.h"
#include "SFace.h"
#include "SHalfEdge.h"
#include "SSweepEvent.h"
#include "SVertex.h"

namespace Korv {

class CSubdivisionT {
 public:
  using FaceList = std::vector<SFace*>;
  using GroupMap = std::map<CLabelSet, FaceList>;
  // At most this many edge records; one more is E_OUTOFMEMORY.
  static constexpr std::size_t kMaxEdges = std::size_t(1) << 24;

  CSubdivisionT() : groupCursor(faceGroups.end()) {}
  CSubdivisionT(const CSubdivisionT&) = delete;
  CSubdivisionT& operator=(const CSubdivisionT&) = delete;
  ~CSubdivisionT() { Clear(); }

  // Frees every record and group; computeOutsideFlags keeps its value.
  void Clear();

  // Inserts one path under the next label (flattened in TWork, read in TPath):
  // transform is m11, m12, m21, m22, dx, dy.
  template <class TWork, class TPath>
  void InsertPath(const double transform[6], const CPathT<TPath>& path, std::int32_t fillRule);

  // Inserts a (label 1) and b (label 2) with the identity and the even-odd
  // rule, sweeps and builds the face groups: what the point buffers' combine
  // and area comparison read.
  template <class T>
  void BuildTwoPathArrangement(const CPathT<T>& a, const CPathT<T>& b);

  // Makes the arrangement proper: crossings split, coincident edges merged,
  // half-edges linked around every meeting point.
  void SweepIntersections();
  // Splits e at point; returns the new upper piece.
  SEdge* SplitEdge(SEdge* e, const SVertex& point);
  void AssembleEventVertex(SSweepEvent& event);
  void LabelCycles(std::size_t label, std::int32_t fillRule);
  void BuildLabelledCycle(SHalfEdge* h, std::int32_t fillRule, int side, std::size_t label);
  void BuildFaceGroups();

  GroupMap::iterator FindFaceGroup(const CLabelSet& key);
  FaceList& FindOrAddGroup(const CLabelSet& key);
  void BeginGroups();
  // The group at the cursor, then the cursor advances; null at the end.
  // E_PENDING outside an iteration.
  const GroupMap::value_type* NextGroup();
  void EndGroups();

  // Appends one closed figure per face of the list: a move to the leftmost
  // vertex, a line to every following vertex at a new position, a close.
  template <class T>
  void WriteFaces(const FaceList& faces, CPathBuilderT<T>& target) const;

  // Moves every live record into target (after a path's cycles are labelled).
  void MoveInto(CSubdivisionT& target);

  // New records, appended to their list at once.
  SHalfEdge* NewHalfEdge();
  SVertex* NewVertex(std::int32_t x, std::int32_t y);
  SEdge* NewEdge(SHalfEdge* h);

  // Throws E_UNEXPECTED once a walk took more steps than there are half-edges.
  void CountStep(std::size_t& steps) const {
    if (++steps > halfEdges.size()) KORV_THROW(E_UNEXPECTED);
  }

  std::vector<SHalfEdge*> halfEdges;
  std::vector<SEdge*> edges;
  std::vector<SVertex*> vertices;
  std::size_t labelCounter = 0;
  std::set<SFace*, FaceLess> faces;
  GroupMap faceGroups;
  GroupMap::iterator groupCursor;
  bool iterating = false;
  bool computeOutsideFlags = true;
  std::uint64_t serialCounter = 0;

 private:
  void MergeRun(SEdge* m, const SVertex& p);
  static bool IsHoleCorner(const SHalfEdge* leftmost);
  static double ReverseAngle(const SHalfEdge* o, const SVertex& v);
};

template <class T>
void CSubdivisionT::WriteFaces(const FaceList& list, CPathBuilderT<T>& target) const {
  for (const SFace* face : list) {
    const SHalfEdge* h0 = face->leftmost;
    KORV_CHECK_POINTER(h0);
    KORV_CHECK(h0->origin != nullptr, E_PENDING);
    const T start[2] = {FromFixed<T>(h0->origin->x), FromFixed<T>(h0->origin->y)};
    target.AddSegment(start, 2, SegmentMove);
    std::size_t steps = 0;
    for (const SHalfEdge* h = h0->next; h != h0; h = h->next) {
      KORV_CHECK_POINTER(h);
      CountStep(steps);
      KORV_CHECK(h->origin != nullptr && h->prev != nullptr && h->prev->origin != nullptr, E_PENDING);
      if (h->origin->SamePosition(*h->prev->origin)) continue;
      const T point[2] = {FromFixed<T>(h->origin->x), FromFixed<T>(h->origin->y)};
      target.AddSegment(point, 2, SegmentLine);
    }
    target.AddSegment(nullptr, 0, SegmentClose);
  }
}

extern template void CSubdivisionT::InsertPath<float, float>(const double*, const CPathT<float>&, std::int32_t);
extern template void CSubdivisionT::InsertPath<float, double>(const double*, const CPathT<double>&, std::int32_t);
extern template void CSubdivisionT::InsertPath<double, float>(const double*, const CPathT<float>&, std::int32_t);
extern template void CSubdivisionT::InsertPath<double, double>(const double*, const CPathT<double>&, std::int32_t);
extern template void CSubdivisionT::BuildTwoPathArrangement<float>(const CPathT<float>&, const CPathT<float>&);
extern template void CSubdivisionT::BuildTwoPathArrangement<double>(const CPathT<double>&, const CPathT<double>&);

}  // namespace Korv
