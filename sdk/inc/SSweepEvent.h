// The scratch record of one event of the coverage sweep.
#pragma once

#include <vector>

#include "SVertex.h"

namespace Korv {

struct SEdge;

struct SSweepEvent {
  SVertex point;
  std::vector<SEdge*> starting;  // edges whose lower vertex is the point
  std::vector<SEdge*> through;   // active edges passing through the point
  std::vector<SEdge*> ending;    // active edges whose upper vertex is the point
  std::vector<SEdge*> left;      // active edges crossing the sweep line left of the point
  std::vector<SEdge*> right;     // the others crossing the sweep line
  SEdge* leftNeighbour = nullptr;
  SEdge* rightNeighbour = nullptr;
};

}  // namespace Korv
