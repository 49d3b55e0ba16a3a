// Records, groups, path insertion and the fill-rule labelling of a subdivision.
#include "CSubdivisionT.h"

#include <algorithm>
#include <memory>

#include "CSubdivisionSinkT.h"
#include "CSweepLineT.h"

namespace Korv {

// Deletes every listed record and sets the counters back, so labels restart at 1 and serials at 0.
// faceGroups points to the same faces that the faces list owns, so the map is emptied without
// deleting anything.
void CSubdivisionT::Clear() {
  for (SHalfEdge* h : halfEdges) delete h;
  halfEdges.clear();
  for (SVertex* v : vertices) delete v;
  vertices.clear();
  for (SEdge* e : edges) delete e;
  edges.clear();
  for (SFace* f : faces) delete f;
  faces.clear();
  faceGroups.clear();
  labelCounter = 0;
  iterating = false;
  groupCursor = faceGroups.end();
  serialCounter = 0;
}

namespace {

// Room for extra more entries, growing geometrically.
template <class T>
void MakeRoom(std::vector<T>& list, std::size_t extra) {
  // Doubling keeps repeated single appends cheap, which an exact reserve would not promise. With
  // size 4 and capacity 4, one more entry needs 5, and max(5, 8) reserves 8.
  const std::size_t needed = list.size() + extra;
  if (needed > list.capacity()) list.reserve(std::max(needed, 2 * list.capacity()));
}

}  // namespace

SHalfEdge* CSubdivisionT::NewHalfEdge() {
  // Room is made before the allocation, so the push_back below cannot throw and leak the new
  // record. NewVertex and NewEdge keep the same order.
  MakeRoom(halfEdges, 1);
  SHalfEdge* h = new SHalfEdge();
  // Serials rise in creation order. StartOrderLess falls back on them when geometry cannot
  // separate two edges.
  h->serial = serialCounter++;
  halfEdges.push_back(h);
  return h;
}

SVertex* CSubdivisionT::NewVertex(std::int32_t x, std::int32_t y) {
  MakeRoom(vertices, 1);
  SVertex* v = new SVertex();
  v->x = x;
  v->y = y;
  vertices.push_back(v);
  return v;
}

SEdge* CSubdivisionT::NewEdge(SHalfEdge* h) {
  // An edge's index is its position in the list, and the sweep sorts by it to get a repeatable
  // order. The limit is tested before anything is allocated.
  KORV_CHECK(edges.size() < kMaxEdges, E_OUTOFMEMORY);
  MakeRoom(edges, 1);
  SEdge* e = new SEdge(h, this, edges.size());
  edges.push_back(e);
  return e;
}

CSubdivisionT::GroupMap::iterator CSubdivisionT::FindFaceGroup(const CLabelSet& key) {
  // lower_bound yields the first key not less than the wanted one, so it is a match exactly when
  // the wanted key is not less than it either.
  auto at = faceGroups.lower_bound(key);
  if (at != faceGroups.end() && !(key < at->first)) return at;
  return faceGroups.end();
}

CSubdivisionT::FaceList& CSubdivisionT::FindOrAddGroup(const CLabelSet& key) {
  auto at = faceGroups.lower_bound(key);
  if (at != faceGroups.end() && !(key < at->first)) return at->second;
  // The failed search already found the place to insert, so it serves as the hint and the key's
  // order is kept.
  return faceGroups.emplace_hint(at, key, FaceList())->second;
}

void CSubdivisionT::BeginGroups() {
  iterating = true;
  groupCursor = faceGroups.begin();
}

const CSubdivisionT::GroupMap::value_type* CSubdivisionT::NextGroup() {
  // BeginGroups has to come first. At the end the cursor stays put, so further calls keep
  // returning null until EndGroups, after which a call fails.
  KORV_CHECK(iterating, E_PENDING);
  if (groupCursor == faceGroups.end()) return nullptr;
  const GroupMap::value_type* group = &*groupCursor;
  ++groupCursor;
  return group;
}

void CSubdivisionT::EndGroups() {
  iterating = false;
  groupCursor = faceGroups.end();
}

// Resolves one path alone in a scratch subdivision, so its fill rule sees only its own windings,
// then moves the surviving records here. Crossings with paths inserted earlier stay unresolved
// until the caller sweeps this subdivision.
template <class TWork, class TPath>
void CSubdivisionT::InsertPath(const double transform[6], const CPathT<TPath>& path, std::int32_t fillRule) {
  KORV_CHECK_POINTER(transform);
  // The number is used up even when the path encloses nothing, so labels follow the order of the
  // calls. Label 0 is never given to a path: it marks the outside.
  const std::size_t label = ++labelCounter;
  CSubdivisionT scratch;
  {
    CSubdivisionSinkT<TWork, TPath> sink(scratch, transform);
    path.FlattenInto(sink);
    // Closed explicitly because the sink's destructor swallows exceptions, and a failure here has
    // to reach the caller.
    sink.CloseFigure();
    // A path that ends with a move leaves a pair that makes no edge.
    if (sink.tip != nullptr && sink.tip == sink.first) {
      sink.tip->MarkDeleted();
      sink.tip->twin->MarkDeleted();
      sink.tip = nullptr;
      sink.first = nullptr;
    }
  }
  // The sweep must come first: it splits the edges at crossings and supplies the outside flags
  // from which LabelCycles picks each label.
  scratch.SweepIntersections();
  scratch.LabelCycles(label, fillRule);
  bool inside = false;
  for (const SFace* f : scratch.faces) {
    if (f->label != 0) {
      inside = true;
      break;
    }
  }
  if (!inside) return;
  scratch.MoveInto(*this);
}

// The template body lives in this source file, so the precision pairs are instantiated here for
// other files to link against.
template void CSubdivisionT::InsertPath<float, float>(const double*, const CPathT<float>&, std::int32_t);
template void CSubdivisionT::InsertPath<float, double>(const double*, const CPathT<double>&, std::int32_t);
template void CSubdivisionT::InsertPath<double, float>(const double*, const CPathT<float>&, std::int32_t);
template void CSubdivisionT::InsertPath<double, double>(const double*, const CPathT<double>&, std::int32_t);

template <class T>
void CSubdivisionT::BuildTwoPathArrangement(const CPathT<T>& a, const CPathT<T>& b) {
  static constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  InsertPath<T, T>(kIdentity, a, static_cast<std::int32_t>(EFillRule::EvenOdd));
  InsertPath<T, T>(kIdentity, b, static_cast<std::int32_t>(EFillRule::EvenOdd));
  groupCursor = faceGroups.end();
  iterating = false;
  // Each path's fill rule was already turned into labels in its scratch subdivision, so the joint
  // sweep has no use for outside flags.
  computeOutsideFlags = false;
  SweepIntersections();
  BuildFaceGroups();
}

template void CSubdivisionT::BuildTwoPathArrangement<float>(const CPathT<float>&, const CPathT<float>&);
template void CSubdivisionT::BuildTwoPathArrangement<double>(const CPathT<double>&, const CPathT<double>&);

void CSubdivisionT::MoveInto(CSubdivisionT& target) {
  // The target's lists grow first, so that nothing below can fail halfway.
  MakeRoom(target.edges, edges.size());
  MakeRoom(target.halfEdges, halfEdges.size());
  MakeRoom(target.vertices, vertices.size());
  for (SEdge*& e : edges) {
    KORV_CHECK(e->owner != nullptr, E_POINTER);
    if (e->IsDead()) {
      delete e;
    } else {
      KORV_CHECK(target.edges.size() < kMaxEdges, E_OUTOFMEMORY);
      e->owner = &target;
      e->index = target.edges.size();
      target.edges.push_back(e);
    }
    // An emptied slot means the record has been deleted or handed over, so Clear on this
    // subdivision cannot delete it again.
    e = nullptr;
  }
  edges.clear();
  for (SHalfEdge*& h : halfEdges) {
    // Sweep results do not survive the move. A leftover face pointer would make BuildFaceGroups
    // take the cycle for one already walked and skip it. Labels are kept, since they tell the
    // paths apart later.
    h->leftOfVertices.clear();
    h->face = nullptr;
    if (h->IsDeleted()) {
      delete h;
    } else {
      // Renumbered from the target's counter, as serials of two scratch subdivisions would
      // otherwise collide.
      h->serial = target.serialCounter++;
      target.halfEdges.push_back(h);
    }
    h = nullptr;
  }
  halfEdges.clear();
  for (SVertex* v : vertices) {
    v->nearestLeft = nullptr;
    target.vertices.push_back(v);
  }
  vertices.clear();
}

void CSubdivisionT::SweepIntersections() {
  CSweepLineT sweep(*this);
  sweep.Run();
}

void CSubdivisionT::LabelCycles(std::size_t label, std::int32_t fillRule) {
  for (SHalfEdge* h : halfEdges) h->flags &= static_cast<std::uint8_t>(~SHalfEdge::kVisited);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    SEdge* e = edges[i];
    if (e->half[0]->IsDeleted() || e->half[1]->IsDeleted()) continue;
    // half[1] runs from the upper vertex down and borders the region left of the edge; its twin
    // borders the right. A half-edge with a face was reached through an earlier edge of its cycle.
    if (e->half[1]->face == nullptr) BuildLabelledCycle(e->half[1], fillRule, 1, label);
    if (e->half[1]->twin->face == nullptr) BuildLabelledCycle(e->half[1]->twin, fillRule, 0, label);
  }
}

void CSubdivisionT::BuildLabelledCycle(SHalfEdge* h, std::int32_t fillRule, int side, std::size_t label) {
  KORV_CHECK(h->face == nullptr, E_UNEXPECTED);
  std::unique_ptr<SFace> face(new SFace());
  // Any rule other than EvenOdd is treated as nonzero. On the left edge of a simple square the
  // count is 0 before and 1 after, so the left cycle gets label 0 and the right one the path's
  // label.
  const int entry = fillRule != static_cast<std::int32_t>(EFillRule::EvenOdd) ? (side == 1 ? SEdge::kNonZeroLeft : SEdge::kNonZeroRight)
                                                : (side == 1 ? SEdge::kEvenOddLeft : SEdge::kEvenOddRight);
  const std::int32_t flag = h->edge->outside[entry];
  std::size_t cycleLabel = 0;
  if (flag == SEdge::kInside) {
    cycleLabel = label;
  } else if (flag != SEdge::kOutside) {
    KORV_THROW(E_UNEXPECTED);
  }
  KORV_CHECK(face->label == -1, E_UNEXPECTED);
  face->label = static_cast<std::int64_t>(cycleLabel);
  SHalfEdge* best = nullptr;
  std::size_t steps = 0;
  SHalfEdge* p = h;
  do {
    KORV_CHECK_POINTER(p);
    CountStep(steps);
    // Meeting a visited half-edge before returning to h means the next links run into a loop that
    // does not contain h.
    KORV_CHECK((p->flags & SHalfEdge::kVisited) == 0, E_UNEXPECTED);
    KORV_CHECK(p->origin != nullptr, E_PENDING);
    p->flags |= SHalfEdge::kVisited;
    p->face = face.get();
    p->label = cycleLabel;
    p->labels.Insert(cycleLabel);
    // Leftmost vertex, with ties going to the greater y: of (0,0) and (0,5), the second wins.
    // IsHoleCorner relies on an extreme corner like this.
    if (best == nullptr || p->origin->x < best->origin->x ||
        (p->origin->x == best->origin->x && p->origin->y > best->origin->y)) {
      best = p;
    }
    p = p->next;
  } while (p != h);
  KORV_CHECK_POINTER(best);
  face->leftmost = best;
  if (IsHoleCorner(best)) face->flags |= SFace::kHole;
  face->index = faces.size();
  faces.insert(face.get());
  // Released only after the insertion, so a throwing insert still frees the face.
  face.release();
}

}  // namespace Korv
