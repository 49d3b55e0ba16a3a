// The sweep: event queue, classification of the active edges at each event,
// crossing tests between neighbours, start order and outside flags.
#include "CSweepLineT.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

#include "CSubdivisionT.h"
#include "FixedGridMath.h"
#include "IsNearlyEqual.h"

namespace Korv {

namespace {

constexpr double kTwoPi = 6.283185307179586;

const SVertex& OriginOf(const SHalfEdge* h) {
  KORV_CHECK_POINTER(h);
  KORV_CHECK(h->origin != nullptr, E_PENDING);
  return *h->origin;
}

bool InBox(const SVertex& a, const SVertex& b, std::int64_t x, std::int64_t y) {
  const std::int64_t x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
  const std::int64_t y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// Strictly inside the other edge's span in x (or on it when the edge is
// vertical) and likewise in y (or on it when the edge is horizontal).
bool StrictlyWithin(const SVertex& e, const SVertex& a, const SVertex& b) {
  const std::int32_t x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
  const std::int32_t y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  const bool inX = x0 == x1 ? e.x == x0 : (e.x > x0 && e.x < x1);
  const bool inY = y0 == y1 ? e.y == y0 : (e.y > y0 && e.y < y1);
  return inX && inY;
}

bool HasHalf(const SEdge* e, const SHalfEdge* h) { return h != nullptr && (e->half[0] == h || e->half[1] == h); }

// Round halves away from zero into 64 bits.
std::int64_t RoundAway(double v) {
  const double r = v > 0 ? v + 0.5 : v - 0.5;
  if (!(r > -9.2e18 && r < 9.2e18)) return r > 0 ? INT64_MAX : INT64_MIN;
  return static_cast<std::int64_t>(r);
}

// The sign of (x of e) - (x of f) on the line y = py, from the exact
// crossings of both edges' current vertices with it (0 when either edge is
// horizontal).
int CompareExactX(const SEdge* e, const SEdge* f, std::int32_t py) {
  const SVertex& el = OriginOf(e->half[0]);
  const SVertex& eu = OriginOf(e->half[1]);
  const SVertex& fl = OriginOf(f->half[0]);
  const SVertex& fu = OriginOf(f->half[1]);
  const __int128 edy = static_cast<__int128>(eu.y) - el.y, fdy = static_cast<__int128>(fu.y) - fl.y;
  if (edy <= 0 || fdy <= 0) return 0;
  // x = (lower.x * dy + (py - lower.y) * dx) / dy, with dy > 0.
  const __int128 en =
      static_cast<__int128>(el.x) * edy + (static_cast<__int128>(py) - el.y) * (static_cast<__int128>(eu.x) - el.x);
  const __int128 fn =
      static_cast<__int128>(fl.x) * fdy + (static_cast<__int128>(py) - fl.y) * (static_cast<__int128>(fu.x) - fl.x);
  const __int128 l = en * fdy, r = fn * edy;
  return l < r ? -1 : (l > r ? 1 : 0);
}

}  // namespace

CSweepLineT::CSweepLineT(CSubdivisionT& target)
    : subdivision(&target), computeOutsideFlags(target.computeOutsideFlags) {}

void CSweepLineT::Run() {
  QueueEdges();
  while (!events.empty()) {
    auto first = events.begin();
    HandleEvent(PointOf(first->first), first->second);
    events.erase(first);
  }
}

void CSweepLineT::QueueEdges() {
  std::vector<SEdge*>& edges = subdivision->edges;
  const std::size_t count = edges.size();
  for (std::size_t i = 0; i < count; ++i) {
    SEdge* e = edges[i];
    KORV_CHECK_POINTER(e);
    if (e->IsDead()) continue;
    if (OriginOf(e->half[1]).Precedes(OriginOf(e->half[0]))) {
      std::swap(e->half[0], e->half[1]);
      std::swap(e->half[0]->leftOfVertices, e->half[1]->leftOfVertices);
    }
    e->lowerPoint = OriginOf(e->half[0]);
    e->upperPoint = OriginOf(e->half[1]);
    e->lowerPoint.nearestLeft = nullptr;
    e->upperPoint.nearestLeft = nullptr;
    events[KeyOf(e->lowerPoint.x, e->lowerPoint.y)].push_back(e);
    events.try_emplace(KeyOf(e->upperPoint.x, e->upperPoint.y));
  }
}

void CSweepLineT::Activate(SEdge* e) { active.Insert(e); }

SEdge* CSweepLineT::SplitActiveEdge(SEdge* e, const SVertex& at) {
  const bool wasActive = active.Erase(e);
  SEdge* n = subdivision->SplitEdge(e, at);
  if (wasActive) active.Insert(e);
  return n;
}

void CSweepLineT::QueueEdge(SEdge* e) {
  const SVertex& lower = OriginOf(e->half[0]);
  events[KeyOf(lower.x, lower.y)].push_back(e);
}

void CSweepLineT::HandleEvent(const SVertex& point, std::vector<SEdge*>& startingEdges) {
  SSweepEvent& event = m_event;
  event.point = point;
  event.starting.clear();
  event.through.clear();
  event.ending.clear();
  event.leftCount = 0;
  event.leftWinding = 0;
  event.leftNeighbour = nullptr;
  event.rightNeighbour = nullptr;
  ClassifyActiveEdges(event);
  // The starting edges join the sweep line once the event is done with them:
  // until then they may still die or be split.
  event.starting.insert(event.starting.end(), startingEdges.begin(), startingEdges.end());
  RemoveDanglingEdges(event);
  if (event.starting.empty() && event.through.empty() && event.ending.empty()) return;
  subdivision->AssembleEventVertex(event);

  auto less = [](const SEdge* a, const SEdge* b) { return StartOrderLess(a, b); };
  std::set<SEdge*, decltype(less)> ordered(less);
  for (SEdge* e : event.starting) ordered.insert(e);
  std::vector<SEdge*> orderedList(ordered.begin(), ordered.end());
  if (computeOutsideFlags && !orderedList.empty())
    ComputeOutsideFlags(orderedList, event.leftCount, event.leftWinding);
  KORV_CHECK(event.through.empty(), E_UNEXPECTED);

  if (orderedList.empty()) {
    if (event.leftNeighbour != nullptr && event.rightNeighbour != nullptr)
      TestPair(event.leftNeighbour, event.rightNeighbour, event);
  } else {
    if (event.leftNeighbour != nullptr) TestPair(event.leftNeighbour, orderedList.front(), event);
    if (event.rightNeighbour != nullptr) TestPair(event.rightNeighbour, orderedList.back(), event);
  }
  for (SEdge* e : event.starting) {
    if (!e->IsDead()) Activate(e);
  }
}

std::int64_t CSweepLineT::XAt(const SVertex& lower, const SVertex& upper, std::int32_t px, std::int32_t py) {
  if (lower.y == upper.y) return px;
  return lower.x + MulDivRound(static_cast<std::int64_t>(py) - lower.y, static_cast<std::int64_t>(upper.x) - lower.x,
                               static_cast<std::int64_t>(upper.y) - lower.y);
}

double CSweepLineT::DirectionAngle(const SVertex& lower, const SVertex& upper) {
  const double vx = static_cast<double>(static_cast<std::int64_t>(upper.x) - lower.x);
  const double vy = static_cast<double>(static_cast<std::int64_t>(upper.y) - lower.y);
  const double length = std::sqrt(vx * vx + vy * vy);
  double c = length == 0 ? 0 : vx / length;
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  double theta = std::acos(c);
  if (vy <= 0) theta = kTwoPi - theta;
  return theta;
}

void CSweepLineT::ClassifyActiveEdges(SSweepEvent& event) {
  const SVertex& p = event.point;
  // An edge whose upper end the sweep has passed takes no part; the index
  // cannot leave such edges out of its sums, so they take the full scan.
  if (scanAllActiveEdges || active.LeastUpperKey() < KeyOf(p.x, p.y)) {
    ClassifyByScan(event);
    return;
  }
  // The edges whose span in x holds the point: they end here, pass through
  // it, or cross the sweep line on either side of it.
  m_spanning.clear();
  active.ForEachSpanning(p.x, [this](const CActiveEdgeIndex::SEntry& entry) { m_spanning.push_back(entry.edge); });
  std::sort(m_spanning.begin(), m_spanning.end(), [](const SEdge* a, const SEdge* b) { return a->index < b->index; });
  SNeighbourSearch& left = m_leftSearch;
  SNeighbourSearch& right = m_rightSearch;
  left.found = right.found = false;
  left.ties.clear();
  right.ties.clear();
  for (SEdge* e : m_spanning) {
    if (LeavesAt(e, event)) continue;
    const SVertex& lower = OriginOf(e->half[0]);
    const SVertex& upper = OriginOf(e->half[1]);
    if (upper.Precedes(p)) continue;
    const std::int64_t x = XAt(lower, upper, p.x, p.y);
    if (x < p.x) {
      event.leftCount += e->count;
      event.leftWinding += e->winding;
      Offer(left, e, x, true);
    } else {
      Offer(right, e, x, false);
    }
  }
  // The edges wholly left of the point cross the sweep line there, at no more
  // than their greatest x; likewise right, at no less than their least x.
  std::int64_t count = 0, winding = 0;
  active.SumLeftOf(p.x, count, winding);
  event.leftCount += count;
  event.leftWinding += winding;
  active.ForEachLeftNearestFirst(p.x, [&left, &p](const CActiveEdgeIndex::SEntry& entry) {
    if (left.found && entry.maxX < left.x) return false;
    SEdge* e = entry.edge;
    if (!e->IsDead()) Offer(left, e, XAt(OriginOf(e->half[0]), OriginOf(e->half[1]), p.x, p.y), true);
    return true;
  });
  active.ForEachRightNearestFirst(p.x, [&right, &p](const CActiveEdgeIndex::SEntry& entry) {
    if (right.found && entry.minX > right.x) return false;
    SEdge* e = entry.edge;
    if (!e->IsDead()) Offer(right, e, XAt(OriginOf(e->half[0]), OriginOf(e->half[1]), p.x, p.y), false);
    return true;
  });
  event.leftNeighbour = Decide(left, p.y, true);
  event.rightNeighbour = Decide(right, p.y, false);
}

bool CSweepLineT::LeavesAt(SEdge* e, SSweepEvent& event) {
  const SVertex& p = event.point;
  if (!e->IsDead()) {
    const SVertex& lower = OriginOf(e->half[0]);
    const SVertex& upper = OriginOf(e->half[1]);
    if (upper.SamePosition(p)) {
      event.ending.push_back(e);
    } else if (InBox(lower, upper, p.x, p.y) && IsNearLine(e->lowerPoint, e->upperPoint, p.x, p.y)) {
      event.through.push_back(e);
    } else {
      return false;
    }
  }
  active.Erase(e);
  return true;
}

void CSweepLineT::Offer(SNeighbourSearch& search, SEdge* e, std::int64_t x, bool left) {
  if (!search.found || (left ? x > search.x : x < search.x)) {
    search.found = true;
    search.x = x;
    search.ties.clear();
    search.ties.push_back(e);
  } else if (x == search.x) {
    search.ties.push_back(e);
  }
}

// Of the edges at the nearest rounded x, the first in index order is taken
// and each later one replaces it when its exact crossing with the sweep line
// is nearer the point, or, when that is equal too, when its direction turns
// toward the point.
SEdge* CSweepLineT::Decide(SNeighbourSearch& search, std::int32_t py, bool left) {
  if (!search.found) return nullptr;
  std::vector<SEdge*>& ties = search.ties;
  std::sort(ties.begin(), ties.end(), [](const SEdge* a, const SEdge* b) { return a->index < b->index; });
  SEdge* taken = ties.front();
  double takenAngle = DirectionAngle(OriginOf(taken->half[0]), OriginOf(taken->half[1]));
  for (std::size_t i = 1; i < ties.size(); ++i) {
    SEdge* e = ties[i];
    const int exact = CompareExactX(e, taken, py);
    const double angle = DirectionAngle(OriginOf(e->half[0]), OriginOf(e->half[1]));
    const bool nearer = left ? exact > 0 : exact < 0;
    const bool turns = left ? angle < takenAngle : angle > takenAngle;
    if (nearer || (exact == 0 && turns && !IsNearlyEqual(angle, takenAngle))) {
      taken = e;
      takenAngle = angle;
    }
  }
  return taken;
}

void CSweepLineT::ClassifyByScan(SSweepEvent& event) {
  const SVertex& p = event.point;
  std::int64_t leftX = 0, rightX = 0;
  double leftAngle = 0, rightAngle = 0;
  for (SEdge* e : active.InIndexOrder()) {
    if (LeavesAt(e, event)) continue;
    const SVertex& lower = OriginOf(e->half[0]);
    const SVertex& upper = OriginOf(e->half[1]);
    if (upper.Precedes(p)) continue;
    // An edge entirely left of the point needs its x only when it could be
    // nearer than the neighbour found so far.
    const std::int32_t maxX = std::max(lower.x, upper.x);
    if (maxX < p.x) {
      event.leftCount += e->count;
      event.leftWinding += e->winding;
      if (event.leftNeighbour != nullptr && maxX < leftX) continue;
    }
    // Likewise an edge entirely at or right of the point.
    const std::int32_t minX = std::min(lower.x, upper.x);
    if (minX >= p.x) {
      if (event.rightNeighbour != nullptr && minX > rightX) continue;
      const std::int64_t x = XAt(lower, upper, p.x, p.y);
      bool take = event.rightNeighbour == nullptr || x < rightX;
      double angle = 0;
      if (!take && x == rightX) {
        // Equal rounded x: the exact crossings with the sweep line decide,
        // the direction only when those are equal too.
        const int exact = CompareExactX(e, event.rightNeighbour, p.y);
        angle = DirectionAngle(lower, upper);
        take = exact < 0 || (exact == 0 && angle > rightAngle && !IsNearlyEqual(angle, rightAngle));
      } else if (take) {
        angle = DirectionAngle(lower, upper);
      }
      if (take) {
        event.rightNeighbour = e;
        rightX = x;
        rightAngle = angle;
      }
      continue;
    }
    const std::int64_t x = XAt(lower, upper, p.x, p.y);
    if (x < p.x) {
      if (maxX >= p.x) {
        event.leftCount += e->count;
        event.leftWinding += e->winding;
      }
      bool take = event.leftNeighbour == nullptr || x > leftX;
      double angle = 0;
      if (!take && x == leftX) {
        const int exact = CompareExactX(e, event.leftNeighbour, p.y);
        angle = DirectionAngle(lower, upper);
        take = exact > 0 || (exact == 0 && angle < leftAngle && !IsNearlyEqual(angle, leftAngle));
      } else if (take) {
        angle = DirectionAngle(lower, upper);
      }
      if (take) {
        event.leftNeighbour = e;
        leftX = x;
        leftAngle = angle;
      }
    } else {
      bool take = event.rightNeighbour == nullptr || x < rightX;
      double angle = 0;
      if (!take && x == rightX) {
        // Equal rounded x: the exact crossings with the sweep line decide,
        // the direction only when those are equal too.
        const int exact = CompareExactX(e, event.rightNeighbour, p.y);
        angle = DirectionAngle(lower, upper);
        take = exact < 0 || (exact == 0 && angle > rightAngle && !IsNearlyEqual(angle, rightAngle));
      } else if (take) {
        angle = DirectionAngle(lower, upper);
      }
      if (take) {
        event.rightNeighbour = e;
        rightX = x;
        rightAngle = angle;
      }
    }
  }
}

void CSweepLineT::TestPair(SEdge* a, SEdge* b, SSweepEvent& event) {
  const SVertex& aLower = OriginOf(a->half[0]);
  const SVertex& aUpper = OriginOf(a->half[1]);
  const SVertex& bLower = OriginOf(b->half[0]);
  const SVertex& bUpper = OriginOf(b->half[1]);
  if (aUpper.SamePosition(bUpper) || aLower.SamePosition(bLower)) return;

  // An endpoint on the other edge's interior is an event of its own.
  auto touches = [](const SVertex& e, const SEdge* other, const SVertex& lo, const SVertex& up) {
    return StrictlyWithin(e, lo, up) && IsNearLine(other->lowerPoint, other->upperPoint, e.x, e.y);
  };
  if (touches(bLower, a, aLower, aUpper) || touches(aLower, b, bLower, bUpper) || touches(aUpper, b, bLower, bUpper) ||
      touches(bUpper, a, aLower, aUpper))
    return;

  for (const SHalfEdge* h : a->half) {
    if (HasHalf(b, h->next) || HasHalf(b, h->prev)) return;
  }

  const double ax = a->upperPoint.x, ay = a->upperPoint.y;
  const double dax = static_cast<double>(static_cast<std::int64_t>(a->lowerPoint.x) - a->upperPoint.x);
  const double day = static_cast<double>(static_cast<std::int64_t>(a->lowerPoint.y) - a->upperPoint.y);
  const double bx = b->upperPoint.x, by = b->upperPoint.y;
  const double dbx = static_cast<double>(static_cast<std::int64_t>(b->lowerPoint.x) - b->upperPoint.x);
  const double dby = static_cast<double>(static_cast<std::int64_t>(b->lowerPoint.y) - b->upperPoint.y);
  const double den = dax * dby - day * dbx;
  if (std::fabs(den) <= DBL_EPSILON) return;
  const double t = (dbx * (ay - by) - dby * (ax - bx)) / den;
  const bool fromStart = t > 0 || t == 0 || std::fabs(t) <= DBL_EPSILON;
  const bool toEnd = t < 1 || std::fabs(t - 1) / std::fabs(t) <= DBL_EPSILON || std::fabs(t - 1) <= DBL_EPSILON;
  if (!fromStart || !toEnd) return;
  std::int64_t ix = RoundAway(ax + t * dax);
  std::int64_t iy = RoundAway(ay + t * day);
  if (!InBox(aLower, aUpper, ix, iy) || !InBox(bLower, bUpper, ix, iy)) return;

  const SVertex& p = event.point;
  if (iy < p.y) return;
  if (iy == p.y) {
    if (ix == p.x) return;
    if (ix < p.x) {
      if (bLower.y == bUpper.y) return;
      iy += 1;
      if (iy > INT32_MAX) return;
    }
  }
  SVertex at;
  at.x = static_cast<std::int32_t>(ix);
  at.y = static_cast<std::int32_t>(iy);
  const std::uint64_t key = KeyOf(at.x, at.y);
  const bool queued = events.find(key) != events.end();
  if (!queued && NextToQueuedPointOnBoth(a, b, ax + t * dax, ay + t * day, at, p)) return;
  const bool splitA = !queued || aUpper.Precedes(at);
  const bool splitB = !queued || bUpper.Precedes(at);
  if (splitA) {
    SEdge* n = SplitActiveEdge(a, at);
    QueueEdge(n);
    events.try_emplace(key);
  }
  if (splitB) {
    SEdge* n = SplitActiveEdge(b, at);
    QueueEdge(n);
    events.try_emplace(key);
  }
}

// A crossing that lies within one grid unit (in x and in y) of a point still
// to come, which itself lies on both edges within the near-line tolerance, is
// that point: its event finds both edges passing through and splits them
// there. Rounding the crossing to another grid point instead leaves two
// vertices one unit apart, and the later of the two events bends any third
// edge from the first one through it: a one-unit jog along these edges.
bool CSweepLineT::NextToQueuedPointOnBoth(const SEdge* a, const SEdge* b, double cx, double cy, const SVertex& at,
                                          const SVertex& p) const {
  const SVertex& aLower = OriginOf(a->half[0]);
  const SVertex& aUpper = OriginOf(a->half[1]);
  const SVertex& bLower = OriginOf(b->half[0]);
  const SVertex& bUpper = OriginOf(b->half[1]);
  for (std::int64_t dy = -1; dy <= 1; ++dy) {
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      const std::int64_t qx = at.x + dx, qy = at.y + dy;
      if ((dx == 0 && dy == 0) || qx < INT32_MIN || qx > INT32_MAX || qy < INT32_MIN || qy > INT32_MAX) continue;
      if (!(std::fabs(cx - static_cast<double>(qx)) < 1 && std::fabs(cy - static_cast<double>(qy)) < 1)) continue;
      if (qy < p.y || (qy == p.y && qx <= p.x)) continue;
      SVertex q;
      q.x = static_cast<std::int32_t>(qx);
      q.y = static_cast<std::int32_t>(qy);
      if (events.find(KeyOf(q.x, q.y)) == events.end()) continue;
      if (aUpper.Precedes(q) || bUpper.Precedes(q)) continue;
      if (InBox(aLower, aUpper, qx, qy) && InBox(bLower, bUpper, qx, qy) &&
          IsNearLine(a->lowerPoint, a->upperPoint, qx, qy) && IsNearLine(b->lowerPoint, b->upperPoint, qx, qy))
        return true;
    }
  }
  return false;
}

void CSweepLineT::RemoveDanglingEdges(SSweepEvent& event) {
  if (event.ending.size() == 1) {
    SEdge* e = event.ending[0];
    SHalfEdge* h0 = e->half[0];
    SHalfEdge* h1 = e->half[1];
    if (h0->next == h1) {
      h0->prev->next = h1->next;
      h1->next->prev = h0->prev;
      h0->MarkDeleted();
      h1->MarkDeleted();
      event.ending.clear();
    } else if (h1->next == h0) {
      h1->prev->next = h0->next;
      h0->next->prev = h1->prev;
      h0->MarkDeleted();
      h1->MarkDeleted();
      event.ending.clear();
    }
  }
  if (event.starting.size() == 1) {
    SEdge* s = event.starting[0];
    SHalfEdge* h0 = s->half[0];
    SHalfEdge* h1 = s->half[1];
    bool removed = false;
    if (h1->next == h0) {
      h1->prev->next = h0->next;
      h0->next->prev = h1->prev;
      removed = true;
    } else if (h0->next == h1) {
      h0->prev->next = h1->next;
      h1->next->prev = h0->prev;
      removed = true;
    }
    if (removed) {
      h0->MarkDeleted();
      h1->MarkDeleted();
      // A dead edge takes no further part: the assembly at this point sees
      // only live edges.
      event.starting.clear();
    }
  }
  // A point on one edge that touches nothing else does not split it; the edge
  // stays on the sweep line (classification took it off), or its own upper
  // end would later find it missing.
  if (event.ending.empty() && event.starting.empty() && event.through.size() == 1) {
    Activate(event.through[0]);
    event.through.clear();
  }
}

bool CSweepLineT::AreCollinear(const SEdge* a, const SEdge* b) {
  const SVertex& p0 = a->lowerPoint.Precedes(b->lowerPoint) ? a->lowerPoint : b->lowerPoint;
  const SVertex& q1 = a->lowerPoint.Precedes(b->lowerPoint) ? b->lowerPoint : a->lowerPoint;
  const SVertex& r = b->upperPoint.Precedes(a->upperPoint) ? a->upperPoint : b->upperPoint;
  const SVertex& q2 = b->upperPoint.Precedes(a->upperPoint) ? b->upperPoint : a->upperPoint;
  return IsNearLine(p0, r, q1.x, q1.y, true) && IsNearLine(p0, r, q2.x, q2.y, true);
}

bool CSweepLineT::StartOrderLess(const SEdge* a, const SEdge* b) {
  auto identity = [a, b]() {
    if (a == b) return false;
    if (a->half[0]->serial != b->half[0]->serial) return a->half[0]->serial < b->half[0]->serial;
    if (a->half[1]->serial != b->half[1]->serial) return a->half[1]->serial < b->half[1]->serial;
    if (a->index != b->index) return a->index < b->index;
    KORV_THROW(E_UNEXPECTED);
  };
  const SVertex& aLower = OriginOf(a->half[0]);
  const SVertex& aUpper = OriginOf(a->half[1]);
  const SVertex& bLower = OriginOf(b->half[0]);
  const SVertex& bUpper = OriginOf(b->half[1]);
  if (aUpper.SamePosition(bUpper)) return identity();
  const bool sameSegment =
      a->lowerPoint.SamePosition(b->lowerPoint) && a->upperPoint.SamePosition(b->upperPoint);
  if (sameSegment || AreCollinear(a, b)) return aUpper.Precedes(bUpper);
  const std::int64_t dxa = static_cast<std::int64_t>(aUpper.x) - aLower.x;
  const std::int64_t dxb = static_cast<std::int64_t>(bUpper.x) - bLower.x;
  if ((dxa < 0) != (dxb < 0)) return dxa < 0;
  const double dya = static_cast<double>(static_cast<std::int64_t>(aUpper.y) - aLower.y);
  const double dyb = static_cast<double>(static_cast<std::int64_t>(bUpper.y) - bLower.y);
  const double sa = dxa == 0 ? DBL_MAX : dya / static_cast<double>(dxa);
  const double sb = dxb == 0 ? DBL_MAX : dyb / static_cast<double>(dxb);
  if (sa > sb && !IsNearlyEqual(sa, sb)) return true;
  if (sa < sb && !IsNearlyEqual(sa, sb)) return false;
  return identity();
}

void CSweepLineT::ComputeOutsideFlags(const std::vector<SEdge*>& ordered, std::int64_t leftCount,
                                      std::int64_t leftWinding) {
  std::int64_t beforeCount = leftCount, beforeWinding = leftWinding;
  std::size_t i = 0;
  while (i < ordered.size()) {
    std::size_t end = i + 1;
    while (end < ordered.size()) {
      const SEdge* last = ordered[end - 1];
      const SEdge* next = ordered[end];
      const bool same =
          last->lowerPoint.SamePosition(next->lowerPoint) && last->upperPoint.SamePosition(next->upperPoint);
      if (!same && !AreCollinear(last, next)) break;
      ++end;
    }
    std::int64_t afterCount = beforeCount, afterWinding = beforeWinding;
    for (std::size_t k = i; k < end; ++k) {
      afterCount += ordered[k]->count;
      afterWinding += ordered[k]->winding;
    }
    for (std::size_t k = i; k < end; ++k) {
      SEdge* e = ordered[k];
      e->outside[SEdge::kNonZeroLeft] = beforeWinding == 0 ? 1 : 0;
      e->outside[SEdge::kNonZeroRight] = afterWinding == 0 ? 1 : 0;
      e->outside[SEdge::kEvenOddLeft] = beforeCount % 2 == 0 ? 1 : 0;
      e->outside[SEdge::kEvenOddRight] = afterCount % 2 == 0 ? 1 : 0;
    }
    beforeCount = afterCount;
    beforeWinding = afterWinding;
    i = end;
  }
}

}  // namespace Korv
