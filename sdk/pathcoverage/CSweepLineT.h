// One sweep of a subdivision: a horizontal line moves upward through the grid,
// edges that cross are split on the grid, and every point where edges meet is
// handed to the vertex assembly.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "CActiveEdgeIndex.h"
#include "SEdge.h"
#include "SSweepEvent.h"
#include "SVertex.h"

namespace Korv {

class CSubdivisionT;

class CSweepLineT {
 public:
  explicit CSweepLineT(CSubdivisionT& target);

  // Orients and queues every live edge, then handles the events in order.
  void Run();
  // The first half of Run: orients every live edge, caches its segment and
  // queues it at its lower vertex.
  void QueueEdges();
  void HandleEvent(const SVertex& point, std::vector<SEdge*>& startingEdges);
  void ClassifyActiveEdges(SSweepEvent& event);
  void TestPair(SEdge* a, SEdge* b, SSweepEvent& event);
  void RemoveDanglingEdges(SSweepEvent& event);
  // A point queued after p, next to the rounded crossing at and less than one
  // grid unit from the unrounded crossing (cx, cy) in x and in y, lying on
  // both edges (their boxes and the near-line tolerance).
  bool NextToQueuedPointOnBoth(const SEdge* a, const SEdge* b, double cx, double cy, const SVertex& at,
                               const SVertex& p) const;
  // Sets the four outside flags of every edge of ordered (the edges starting
  // at the event, left to right) from the sums of count and winding of the
  // edges left of the event.
  static void ComputeOutsideFlags(const std::vector<SEdge*>& ordered, std::int64_t leftCount = 0,
                                  std::int64_t leftWinding = 0);

  // The left-to-right order of two edges leaving one point.
  static bool StartOrderLess(const SEdge* a, const SEdge* b);
  // Both cached segments lie on one line within the strict tolerance.
  static bool AreCollinear(const SEdge* a, const SEdge* b);
  // The x where the edge's current vertices cross the line y = py, rounded.
  static std::int64_t XAt(const SVertex& lower, const SVertex& upper, std::int32_t px, std::int32_t py);
  // The direction of upper - lower in (0, 2 pi]; straight right is 2 pi.
  static double DirectionAngle(const SVertex& lower, const SVertex& upper);

  static std::uint64_t KeyOf(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y) ^ 0x80000000u) << 32) |
           (static_cast<std::uint32_t>(x) ^ 0x80000000u);
  }
  static SVertex PointOf(std::uint64_t key) {
    SVertex v;
    v.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32) ^ 0x80000000u);
    v.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(key) ^ 0x80000000u);
    return v;
  }

  // The queue: for each point, the edges that start there.
  std::map<std::uint64_t, std::vector<SEdge*>> events;
  // The edges crossing the sweep line.
  CActiveEdgeIndex active;
  CSubdivisionT* subdivision;
  bool computeOutsideFlags;
  // Classify by looking at every active edge in index order instead of
  // asking the index for the few an event needs; the results are the same.
  bool scanAllActiveEdges = false;

 private:
  void Activate(SEdge* e);
  void ClassifyByScan(SSweepEvent& event);
  // Takes e off the sweep line when it is dead, ends at the event's point or
  // passes through it (listing it with the event's ending or through edges);
  // false when it stays.
  bool LeavesAt(SEdge* e, SSweepEvent& event);
  // Splits e at the point, keeping the index in step with its new extent.
  SEdge* SplitActiveEdge(SEdge* e, const SVertex& at);

  // The nearest edge on one side of an event: the edges at the best rounded
  // x, of which the order of index and the exact crossings decide.
  struct SNeighbourSearch {
    bool found = false;
    std::int64_t x = 0;
    std::vector<SEdge*> ties;
  };
  static void Offer(SNeighbourSearch& search, SEdge* e, std::int64_t x, bool left);
  static SEdge* Decide(SNeighbourSearch& search, std::int32_t py, bool left);

  // The record of the event being handled, reused so that its lists keep
  // their room from event to event.
  SSweepEvent m_event;
  std::vector<SEdge*> m_spanning;
  SNeighbourSearch m_leftSearch;
  SNeighbourSearch m_rightSearch;
  void QueueEdge(SEdge* e);
};

}  // namespace Korv
