// The life of a part relationships object.
#pragma once

#include "com/WinTypes.h"

namespace Korv {

enum EPartRelationshipsState : LONG {
  // Nothing of the relationships part has been parsed.
  PartRelationships_NotStarted = 0,
  // A parser is held: the relationships part is being parsed.
  PartRelationships_Parsing = 1,
  // The parser went back to the pool.
  PartRelationships_Parsed = 2,
  // Resources built by name, changed by a client, or made without a source.
  PartRelationships_Settled = 3,
};

}  // namespace Korv
