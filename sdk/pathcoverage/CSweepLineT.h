// One sweep of a subdivision: a horizontal line moves upward through the grid,
// edges that cross are split on the grid, and every point where edges meet is
// handed to the vertex assembly.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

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
  // at the event, left to right) from the edges left of the event.
  static void ComputeOutsideFlags(const std::vector<SEdge*>& ordered, const std::vector<SEdge*>& leftEdges);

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
  // The edges crossing the sweep line, by edge index.
  std::vector<SEdge*> active;
  CSubdivisionT* subdivision;
  bool computeOutsideFlags;

 private:
  void Activate(SEdge* e);

  // The record of the event being handled, reused so that its lists keep
  // their room from event to event.
  SSweepEvent m_event;
  void QueueEdge(SEdge* e);
};

}  // namespace Korv
