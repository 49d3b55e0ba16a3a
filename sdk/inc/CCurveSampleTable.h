#pragma once

#include <cstddef>

#include "CInlineArrayT.h"
#include "SCurveSample.h"

namespace Korv {

// The sample table of one curve, with the search hint of the vertex lookup.
// The hint belongs to this table alone, so curves on different threads never
// share one.
class CCurveSampleTable : public CInlineArrayT<SCurveSample, 32> {
 public:
  std::size_t hint = 0;
};

}  // namespace Korv
