// The relationship types the package reader knows, as indices into the table
// of CRelationships.
#pragma once

#include "com/WinTypes.h"

namespace Korv {

enum EXPSRelationshipType : LONG {
  RelationshipType_Annotations = 0,
  RelationshipType_SignatureDefinitions = 1,
  RelationshipType_DiscardControl = 2,
  RelationshipType_DocumentStructure = 3,
  RelationshipType_PrintTicket = 4,
  RelationshipType_RequiredResource = 5,
  RelationshipType_RestrictedFont = 6,
  RelationshipType_FixedRepresentation = 7,
  RelationshipType_StoryFragments = 8,
  RelationshipType_CoreProperties = 9,
  RelationshipType_Signature = 10,
  RelationshipType_Certificate = 11,
  RelationshipType_Origin = 12,
  RelationshipType_Thumbnail = 13,
  RelationshipType_Unknown = 14,
};

}  // namespace Korv
