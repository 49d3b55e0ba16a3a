// The four per-document caches that every page handler of a document shares:
// loaded parts, colour transforms, clips and colours.
#pragma once

#include "IClipCache.h"
#include "IColorCache.h"
#include "IResourceCache.h"
#include "ISolidColorCache.h"
#include "atl/CComPtr.h"

namespace Korv {

struct SCaches {
  CComPtr<IResourceCache> resources;
  CComPtr<IColorCache> colors;
  CComPtr<IClipCache> clips;
  CComPtr<ISolidColorCache> solidColors;

  SCaches() = default;
  SCaches(const SCaches&) = default;
  SCaches& operator=(const SCaches&) = default;
  // Released in the reverse order: solid colours, clips, colours, resources.
  ~SCaches() {
    solidColors.Release();
    clips.Release();
    colors.Release();
    resources.Release();
  }

  // Empties resources, clips, solid colours, then colours; a null member is
  // skipped; the first failure is thrown.
  void ClearAll();
};

}  // namespace Korv
