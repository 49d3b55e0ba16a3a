// The per-document set of distinct clip path data.
#pragma once

#include "CInternSetT.h"
#include "CacheOrderings.h"
#include "IClipCache.h"

namespace Korv {

class CClipCache final : public CInternSetT<IClipCache, IID_IClipCache, IDataPath, &ClipPathLess> {};

}  // namespace Korv
