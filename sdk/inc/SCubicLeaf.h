#pragma once

namespace Korv {

// A flat piece of a cubic waiting for its parameter: the parameter lies at a
// fraction of the piece's control-polygon length, which takes three square
// roots and a division. Pieces are collected in order and their parameters
// computed a batch at a time, so those long operations of neighbouring pieces
// overlap instead of each waiting on the last.
struct SCubicLeaf {
  double t0, t1;
  double a2, b2, c2;  // squared legs of the control polygon
  double which;       // the fraction: 2 (first leg), 3 (first two), 23 (first and half the second)
};

}  // namespace Korv
