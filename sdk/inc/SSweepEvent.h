// The scratch record of one event of the coverage sweep.
#pragma once

#include <cstdint>
#include <vector>

#include "SVertex.h"

namespace Korv {

struct SEdge;

struct SSweepEvent {
  SVertex point;
  std::vector<SEdge*> starting;  // edges whose lower vertex is the point
  std::vector<SEdge*> through;   // active edges passing through the point
  std::vector<SEdge*> ending;    // active edges whose upper vertex is the point
  // The sums of count and winding over the active edges crossing the sweep
  // line left of the point.
  std::int64_t leftCount = 0;
  std::int64_t leftWinding = 0;
  SEdge* leftNeighbour = nullptr;
  SEdge* rightNeighbour = nullptr;
};

}  // namespace Korv
