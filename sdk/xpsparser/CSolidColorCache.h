// The per-document set of distinct colours.
#pragma once

#include "CInternSetT.h"
#include "CacheOrderings.h"
#include "ISolidColorCache.h"

namespace Korv {

class CSolidColorCache final
    : public CInternSetT<ISolidColorCache, IID_ISolidColorCache, IColorMatchedColor, &SolidColorLess,
                         SSolidColorSummary> {};

}  // namespace Korv
