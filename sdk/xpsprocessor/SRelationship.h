// One relationship of a source part: its target part and its type.
#pragma once

#include <vector>

#include "EXPSRelationshipType.h"
#include "atl/CString.h"

namespace Korv {

struct SRelationship {
  // Absolute and normalised.
  CStringA target;
  EXPSRelationshipType type = RelationshipType_Unknown;
};

// The relationships of one source part, in markup order.
using CRelationshipList = std::vector<SRelationship>;

}  // namespace Korv
