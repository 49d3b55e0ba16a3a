// The key of a cached transform: source profiles in order, destination, intent.
#pragma once

#include "EColorMatchingIntent.h"
#include "IColorProfile.h"
#include "atl/CComPtr.h"
#include "com/Streams.h"

namespace Korv {

struct STransformKey {
  CComPtr<IEnumUnknown> Sources;  // a live enumerator: every comparison resets and walks it
  CComPtr<IColorProfile> Destination;
  EColorMatchingIntent Intent = EColorMatchingIntent::Perceptual;
};

}  // namespace Korv
