#pragma once

#include "CPolymorphicBase.h"

namespace Korv {

// The base of every walk sink. The walk sets both flags before each call:
// stroked is false for a segment marked not stroked, filled is false within a
// figure whose move is marked not filled.
class CPathSink : public CPolymorphicBase {
 public:
  bool stroked = true;
  bool filled = true;
};

}  // namespace Korv
