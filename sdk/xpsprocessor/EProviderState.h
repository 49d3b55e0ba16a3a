// The steps of the package provider's walk, in the order they normally run.
#pragma once

#include "com/WinTypes.h"

namespace Korv {

enum EProviderState : LONG {
  ProviderState_Initialize = 0,
  ProviderState_NextEntry = 1,
  ProviderState_ContentTypes = 2,
  ProviderState_Relationships = 3,
  ProviderState_Sequence = 4,
  ProviderState_Document = 5,
  ProviderState_Page = 6,
  ProviderState_Skip = 7,
  ProviderState_SwitchToRandomAccess = 8,
  ProviderState_CompleteContentTypes = 9,
  ProviderState_LoadPackageRelationships = 10,
  ProviderState_RandomSequence = 11,
  ProviderState_RandomDocument = 12,
  ProviderState_RandomPage = 13,
  ProviderState_End = 14,
  ProviderState_Done = 15,
};

}  // namespace Korv
