// Splitting edges and making an event point a proper vertex: coincident edges
// merged, spikes removed, half-edges linked around the point in angular order.
#include <algorithm>
#include <cmath>
#include <utility>

#include "CSubdivisionT.h"

namespace Korv {

namespace {

constexpr double kTwoPi = 6.283185307179586;

const SVertex& OriginOf(const SHalfEdge* h) {
  KORV_CHECK_POINTER(h);
  KORV_CHECK(h->origin != nullptr, E_PENDING);
  return *h->origin;
}

// half[0] starts at the lower vertex; the left-of sets stay with their slots.
void Orient(SEdge* e) {
  if (OriginOf(e->half[1]).Precedes(OriginOf(e->half[0]))) {
    std::swap(e->half[0], e->half[1]);
    // Swapping the slots carried the sets along, so this second swap puts them back.
    // AssembleEventVertex files vertices under slot 0, whichever half-edge sits there.
    std::swap(e->half[0]->leftOfVertices, e->half[1]->leftOfVertices);
  }
}

void AddLeftOf(SHalfEdge* to, SHalfEdge* from) {
  to->leftOfVertices.insert(to->leftOfVertices.end(), from->leftOfVertices.begin(), from->leftOfVertices.end());
  from->leftOfVertices.clear();
}

}  // namespace

// Cuts e at the point. e keeps the piece at its old lower vertex, and the returned edge takes the
// rest. Splitting (0,0)-(0,10) at (0,4) leaves e as (0,0)-(0,4) and returns (0,4)-(0,10). The
// caller must take e off the sweep line first and queue or link the new edge.
SEdge* CSubdivisionT::SplitEdge(SEdge* e, const SVertex& point) {
  KORV_CHECK_POINTER(e);
  SHalfEdge* lower = e->half[0];
  SHalfEdge* u = e->half[1];
  KORV_CHECK(lower != nullptr && u != nullptr && lower->next != nullptr && u->prev != nullptr, E_POINTER);
  SHalfEdge* a = NewHalfEdge();
  SHalfEdge* b = NewHalfEdge();
  a->twin = b;
  b->twin = a;
  SVertex* v = NewVertex(point.x, point.y);
  SVertex* upper = u->origin;
  a->origin = upper;
  b->origin = v;
  u->origin = v;
  a->next = u;
  b->prev = lower;
  // Here nothing else was joined at the upper vertex, so the path turned straight back. The new
  // pair has to make that turn now, b into a; otherwise the old neighbours are relinked to the new
  // pair.
  if (lower->next == u) {
    a->prev = b;
    b->next = a;
  } else {
    a->prev = u->prev;
    u->prev->next = a;
    b->next = lower->next;
    lower->next->prev = b;
  }
  u->prev = a;
  lower->next = b;
  if (lower->label != SHalfEdge::kNoLabel) {
    b->label = lower->label;
    b->labels.Insert(lower->label);
  }
  if (u->label != SHalfEdge::kNoLabel) {
    a->label = u->label;
    a->labels.Insert(u->label);
  }
  // Each new half-edge inherits the labels of the one it continues, so the cycles on both sides
  // stay marked with the same paths along their whole length.
  b->labels.InsertAll(lower->labels);
  a->labels.InsertAll(u->labels);
  lower->edge = e;
  u->edge = e;
  KORV_CHECK(b->twin != nullptr, E_INVALIDARG);
  SEdge* n = NewEdge(b);
  Orient(e);
  Orient(n);
  // Both pieces remember the unsplit segment. Crossing and near-line tests use these points, so
  // the rounding of split vertices does not add up over repeated cuts.
  n->lowerPoint = e->lowerPoint;
  n->upperPoint = e->upperPoint;
  const std::int32_t threshold = OriginOf(n->half[0]).y;
  auto& from = e->half[0]->leftOfVertices;
  auto& to = n->half[0]->leftOfVertices;
  auto keep = from.begin();
  for (auto it = from.begin(); it != from.end(); ++it) {
    // Vertices recorded right of the edge go with the piece at their height. For a split at y = 4,
    // a vertex at y = 2 stays with e, while those at 4 and 7 move.
    if ((*it)->y >= threshold) {
      to.push_back(*it);
    } else {
      *keep++ = *it;
    }
  }
  from.erase(keep, from.end());
  n->count = e->count;
  n->winding = e->winding;
  return n;
}

// Folds into m the edges that join the same two positions, p and m's lower vertex, and lie next to
// it around that vertex. m must end at p.
void CSubdivisionT::MergeRun(SEdge* m, const SVertex& p) {
  const SVertex lw = OriginOf(m->half[0]);
  std::size_t steps = 0;

  // Backward around the lower vertex.
  SHalfEdge* n = m->half[0];
  for (;;) {
    CountStep(steps);
    SHalfEdge* o = n->prev;
    KORV_CHECK(o != nullptr && o->twin != nullptr, E_POINTER);
    if (!OriginOf(o->twin).SamePosition(OriginOf(n)) || !OriginOf(o).SamePosition(p)) break;
    n = o->twin;
    // Back at the start, so everything around the lower vertex is coincident. The run then begins
    // just after half[1] and takes in the full circle.
    if (n == m->half[0]) {
      n = m->half[1]->next;
      break;
    }
  }
  // Forward around the lower vertex.
  SHalfEdge* o = m->half[1];
  steps = 0;
  for (;;) {
    CountStep(steps);
    SHalfEdge* a = o->next;
    KORV_CHECK(a != nullptr && a->twin != nullptr, E_POINTER);
    if (!OriginOf(a).SamePosition(lw) || !OriginOf(a->twin).SamePosition(OriginOf(o))) break;
    o = a->twin;
    if (o == m->half[1]) break;
  }
  // m adopts the two outermost half-edges of the run, which keep their links to the surroundings;
  // those between them are dropped below.
  m->half[0] = n;
  m->half[1] = o;

  // Fold the run into m, from o's side to n's side.
  SHalfEdge* u = o->twin;
  KORV_CHECK(u != nullptr && u->edge != nullptr, E_POINTER);
  // Seeded from the outermost edge, not from m, whose own winding is added when the walk passes
  // it. Three single edges with windings 1, 1 and -1 end up as count 3 and winding 1.
  std::int64_t sum = u->edge->winding;
  SHalfEdge* d = u->prev;
  steps = 0;
  while (u != m->half[0]) {
    CountStep(steps);
    m->count += 1;
    m->half[0]->labels.InsertAll(u->labels);
    AddLeftOf(m->half[0], u);
    u->MarkDeleted();
    if (d != m->half[1]) {
      KORV_CHECK_POINTER(d);
      m->half[1]->labels.InsertAll(d->labels);
      AddLeftOf(m->half[1], d);
      d->MarkDeleted();
    }
    KORV_CHECK(d != nullptr && d->twin != nullptr && d->twin->edge != nullptr, E_POINTER);
    u = d->twin;
    sum += u->edge->winding;
    d = u->prev;
  }
  m->winding = static_cast<std::int32_t>(sum);
  // The two outer half-edges may come from different edges, so they must be made twins and pointed
  // at m.
  m->half[0]->twin = m->half[1];
  m->half[1]->twin = m->half[0];
  m->half[0]->edge = m;
  m->half[1]->edge = m;
}

void CSubdivisionT::AssembleEventVertex(SSweepEvent& event) {
  const SVertex& p = event.point;
  // With nothing passing through and at most two edges, the existing links around the point
  // already hold. Only two edges that both end here may need folding.
  const bool full = !event.through.empty() || event.starting.size() + event.ending.size() > 2;
  if (full) {
    for (SEdge* t : event.through) {
      SEdge* n = SplitEdge(t, p);
      // After the split t ends at p and n starts there, so one passing edge counts on both sides:
      // two ending edges plus one through make three ending and one starting.
      event.starting.push_back(n);
      event.ending.push_back(t);
    }
    event.through.clear();

    std::vector<std::pair<double, SEdge*>> around;
    around.reserve(event.ending.size() + event.starting.size());
    for (SEdge* m : event.ending) {
      // An edge folded into an earlier entry by MergeRun must not contribute a second ray.
      if (m->IsDead()) continue;
      MergeRun(m, p);
      const SVertex& lower = OriginOf(m->half[0]);
      double alpha = std::atan2(static_cast<double>(static_cast<std::int64_t>(lower.y) - p.y),
                                static_cast<double>(static_cast<std::int64_t>(lower.x) - p.x));
      // Angles are measured from p outward and brought into [0, 2 pi), so a ray pointing to
      // negative y gives 3 pi / 2 instead of -pi / 2.
      if (alpha < 0) alpha += kTwoPi;
      around.emplace_back(alpha, m);
    }
    for (SEdge* s : event.starting) {
      const SVertex& lower = OriginOf(s->half[0]);
      const SVertex& upper = OriginOf(s->half[1]);
      double alpha = std::atan2(static_cast<double>(static_cast<std::int64_t>(upper.y) - lower.y),
                                static_cast<double>(static_cast<std::int64_t>(upper.x) - lower.x));
      if (alpha < 0) alpha += kTwoPi;
      around.emplace_back(alpha, s);
    }
    std::stable_sort(around.begin(), around.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    auto atP = [&p](const SHalfEdge* h) { return OriginOf(h).SamePosition(p); };
    const std::size_t count = around.size();
    // The half-edge arriving along one ray leaves along the next in angle, and the last wraps to
    // the first. For rays at 0, 90, 180 and 270 degrees, arriving on 0 leaves on 90 and arriving
    // on 270 leaves on 0. A lone ray turns back on itself.
    for (std::size_t i = 0; i < count; ++i) {
      SEdge* e = around[i].second;
      SEdge* f = around[(i + 1) % count].second;
      SHalfEdge* incoming = nullptr;
      if (!atP(e->half[0]) && atP(e->half[1])) incoming = e->half[0];
      else if (!atP(e->half[1]) && atP(e->half[0])) incoming = e->half[1];
      SHalfEdge* outgoing = nullptr;
      if (atP(f->half[0]) && !atP(f->half[1])) outgoing = f->half[0];
      else if (atP(f->half[1]) && !atP(f->half[0])) outgoing = f->half[1];
      // Fails for an edge with both ends at p or neither, which has no direction to link.
      KORV_CHECK(incoming != nullptr && outgoing != nullptr, E_UNEXPECTED);
      incoming->next = outgoing;
      outgoing->prev = incoming;
    }
  } else if (event.ending.size() == 2) {
    SEdge* r = event.ending[0];
    SEdge* b = event.ending[1];
    if (OriginOf(r->half[0]).SamePosition(OriginOf(b->half[0]))) {
      // The two edges coincide and follow each other at both ends, forming a spike from the lower
      // vertex to p and back. Both go, and the half-edge before the spike is joined to the one
      // after it. The next branch is its mirror image.
      if (r->half[1]->next == b->half[0] && r->half[0]->next == b->half[1]) {
        r->half[0]->prev->next = b->half[1]->next;
        b->half[1]->next->prev = r->half[0]->prev;
        r->half[0]->MarkDeleted();
        r->half[1]->MarkDeleted();
        b->half[0]->MarkDeleted();
        b->half[1]->MarkDeleted();
      } else if (b->half[1]->next == r->half[0] && b->half[0]->next == r->half[1]) {
        b->half[0]->prev->next = r->half[1]->next;
        r->half[1]->next->prev = b->half[0]->prev;
        r->half[0]->MarkDeleted();
        r->half[1]->MarkDeleted();
        b->half[0]->MarkDeleted();
        b->half[1]->MarkDeleted();
      } else {
        MergeRun(r, p);
      }
    }
  }

  // Vertices at p are filed under the nearest edge to the left, on its right-hand half-edge.
  // BuildFaceGroups later turns these entries into nearestLeft to find the face surrounding a
  // cycle.
  SHalfEdge* h = event.leftNeighbour != nullptr ? event.leftNeighbour->half[0] : nullptr;
  auto clean = [h](std::vector<SEdge*>& list, int slot) {
    auto keep = list.begin();
    for (SEdge* e : list) {
      if (e->IsDead()) continue;
      *keep++ = e;
      // Edges meeting at p may each have their own vertex record there, so one entry is added per
      // live edge: slot 0 for those starting, slot 1 for those ending.
      if (h != nullptr) h->leftOfVertices.push_back(e->half[slot]->origin);
    }
    list.erase(keep, list.end());
  };
  clean(event.starting, 0);
  clean(event.ending, 1);
}

}  // namespace Korv
