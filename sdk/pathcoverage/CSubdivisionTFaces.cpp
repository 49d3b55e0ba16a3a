// The face records of a swept subdivision and their grouping by covering labels.
#include <algorithm>
#include <cmath>
#include <memory>

#include "CSubdivisionT.h"
#include "IsNearlyEqual.h"

namespace Korv {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

void CheckOwnHalf(const SHalfEdge* h) {
  KORV_CHECK_POINTER(h);
  KORV_CHECK(h->edge != nullptr && (h->edge->half[0] == h || h->edge->half[1] == h), E_UNEXPECTED);
}

}  // namespace

// The corner of the cycle at its leftmost vertex: above pi (or at pi) the face
// lies outside the cycle.
bool CSubdivisionT::IsHoleCorner(const SHalfEdge* leftmost) {
  KORV_CHECK(leftmost->prev != nullptr && leftmost->next != nullptr, E_POINTER);
  const SVertex* c = leftmost->origin;
  const SVertex* b = leftmost->prev->origin;
  const SVertex* a = leftmost->next->origin;
  KORV_CHECK(c != nullptr && b != nullptr && a != nullptr, E_PENDING);
  // Widened before subtracting, since the difference of two 32-bit coordinates can overflow 32
  // bits.
  const double ux = static_cast<double>(static_cast<std::int64_t>(c->x) - b->x);
  const double uy = static_cast<double>(static_cast<std::int64_t>(c->y) - b->y);
  const double wx = static_cast<double>(static_cast<std::int64_t>(a->x) - c->x);
  const double wy = static_cast<double>(static_cast<std::int64_t>(a->y) - c->y);
  const double lu = std::sqrt(ux * ux + uy * uy);
  const double lw = std::sqrt(wx * wx + wy * wy);
  double k = 0;
  if (lu > 0 && lw > 0) k = (wx * ux + wy * uy) / lu / lw;
  // Rounding can push the cosine slightly past 1 or -1, where acos yields NaN.
  if (k > 1) k = 1;
  if (k < -1) k = -1;
  double theta = std::acos(k);
  // A cross product of zero or more reflects the angle. Take the square corner (0,10) with
  // neighbours (10,10) and (0,0): entering from (10,10) and leaving to (0,0) gives 3 pi / 2, a
  // hole; the reverse gives pi / 2, no hole. An edge that folds back gives exactly pi and counts
  // as a hole.
  if (ux * wy - uy * wx >= 0) theta = kTwoPi - theta;
  return theta > kPi || IsNearlyEqual(theta, kPi);
}

// The direction from o's far end back to v, in (0, 2 pi].
double CSubdivisionT::ReverseAngle(const SHalfEdge* o, const SVertex& v) {
  KORV_CHECK(o->twin != nullptr, E_POINTER);
  const SVertex* far = o->twin->origin;
  KORV_CHECK(far != nullptr, E_PENDING);
  double r = std::atan2(static_cast<double>(static_cast<std::int64_t>(far->y) - v.y),
                        static_cast<double>(static_cast<std::int64_t>(far->x) - v.x));
  if (r < 0) r += kTwoPi;
  r += kPi;
  // A far end directly left of v gives 2 pi, deliberately not wrapped to 0 so that it ranks
  // highest. Directly right gives pi, and straight toward negative y gives 5 pi / 2, reduced to pi
  // / 2.
  if (r > kTwoPi && !IsNearlyEqual(r, kTwoPi)) r -= kTwoPi;
  return r;
}

// Needs a finished sweep, with cycles linked and left-of sets filled. It rebuilds the faces,
// spreads covering labels into them and files each under its label set.
void CSubdivisionT::BuildFaceGroups() {
  // Nearest-left vertices.
  for (SHalfEdge* h : halfEdges) {
    if (h->IsDeleted()) continue;
    // Set only now because splits and merges shift vertices between left-of sets during the sweep.
    for (SVertex* v : h->leftOfVertices) v->nearestLeft = h;
  }
  for (SFace* f : faces) delete f;
  faces.clear();

  // One record per boundary cycle. The records are ordered once at the end:
  // the order is total, so sorting gives the set's order without a tree
  // search per record.
  std::vector<std::unique_ptr<SFace>> made;
  for (SHalfEdge* r : halfEdges) {
    if (r->IsDeleted() || r->face != nullptr) continue;
    std::unique_ptr<SFace> c(new SFace());
    SHalfEdge* best = r;
    KORV_CHECK(r->origin != nullptr, E_PENDING);
    std::size_t steps = 0;
    SHalfEdge* p = r;
    do {
      KORV_CHECK_POINTER(p);
      CountStep(steps);
      KORV_CHECK(p->face == nullptr, E_UNEXPECTED);
      KORV_CHECK(p->origin != nullptr, E_PENDING);
      p->face = c.get();
      for (std::size_t label : p->labels) {
        // Label 0 marks the outside of some path and covers nothing, so it stays out of the face's
        // set.
        if (label != 0) c->labels.Insert(label);
      }
      if (p->origin->x < best->origin->x || (p->origin->x == best->origin->x && p->origin->y > best->origin->y)) {
        best = p;
      }
      p = p->next;
    } while (p != r);
    c->leftmost = best;
    if (IsHoleCorner(best)) c->flags |= SFace::kHole;
    c->index = made.size();
    made.push_back(std::move(c));
  }
  std::vector<SFace*> ordered;
  ordered.reserve(made.size());
  for (const auto& f : made) ordered.push_back(f.get());
  std::sort(ordered.begin(), ordered.end(), FaceLess());
  // The list is already sorted, so the end is the right hint and no search is needed.
  for (SFace* f : ordered) faces.insert(faces.end(), f);
  for (auto& f : made) f.release();

  // Labels carried around the leftmost vertex and from the face to its left,
  // then the groups.
  CSmallSetT<std::size_t> carried;
  CSmallSetT<std::size_t> passing;
  for (SFace* c : faces) {
    SHalfEdge* h0 = c->leftmost;
    CheckOwnHalf(h0);
    KORV_CHECK(h0->origin != nullptr, E_PENDING);
    const SVertex& v = *h0->origin;

    // Turns once around v over the half-edges leaving it and picks the one with the greatest
    // reverse angle as the start for the label pass.
    double best = ReverseAngle(h0, v);
    SHalfEdge* m = h0;
    SHalfEdge* l = h0;
    std::size_t steps = 0;
    SHalfEdge* o = nullptr;
    do {
      CountStep(steps);
      KORV_CHECK(l->prev != nullptr, E_POINTER);
      o = l->prev->twin;
      CheckOwnHalf(o);
      const double angle = ReverseAngle(o, v);
      if (angle > best && !IsNearlyEqual(angle, best)) {
        best = angle;
        m = l;
      }
      l = o;
      KORV_CHECK(o->prev != nullptr, E_POINTER);
    } while (o->prev->twin != h0);

    carried.Clear();
    SHalfEdge* x = m;
    steps = 0;
    do {
      CountStep(steps);
      SHalfEdge* p = x->prev;
      CheckOwnHalf(p);
      KORV_CHECK(x->face != nullptr && p->face != nullptr, E_UNEXPECTED);
      // A label entering at one sector stays carried until a half-edge bearing it is crossed. With
      // 2 carried into a face labelled 1, the face becomes {1, 2}; crossing p labelled 1 then
      // leaves only 2 for the next sector.
      carried.InsertAll(x->face->labels);
      for (std::size_t t : carried) {
        if (t == 0) continue;
        x->face->labels.Insert(t);
        p->face->labels.Insert(t);
      }
      for (std::size_t t : p->labels) carried.Erase(t);
      x = p->twin;
      CheckOwnHalf(x);
    } while (x != m);

    // Null when no edge lies to the left, so nothing surrounds the cycle. The left face's labels
    // are read as they stand now, so it has to be completed before this face; the order of the
    // faces matters.
    if (const SHalfEdge* n = v.nearestLeft) {
      KORV_CHECK(n->face != nullptr, E_POINTER);
      if (n->face == c) {
        // Its own labels: nothing to add.
      } else if (c->IsHole()) {
        // A hole's cycle bounds the same region as the face to its left, so it takes over all of
        // that face's covering labels.
        for (std::size_t t : n->face->labels) {
          if (t != 0) c->labels.Insert(t);
        }
      } else {
        passing.Clear();
        const SHalfEdge* w = h0;
        steps = 0;
        do {
          CountStep(steps);
          // Gathers the paths with an edge at v, from both sides of each edge. The carry pass
          // above has settled their coverage here, so only paths absent from v are inherited: with
          // left labels {1, 2} and edges at v labelled 2, the face gains 1.
          passing.InsertAll(w->labels);
          passing.InsertAll(w->twin->labels);
          w = w->twin->next;
          KORV_CHECK_POINTER(w);
        } while (w != h0);
        for (std::size_t t : n->face->labels) {
          if (t != 0 && !passing.Contains(t)) c->labels.Insert(t);
        }
      }
    }
    // Filed last, as the key is a snapshot of the labels. Faces covered by no path share the group
    // with the empty set.
    FindOrAddGroup(CLabelSet::FromSet(c->labels)).push_back(c);
  }
}

}  // namespace Korv
