// The built-in colour-matching factory over the colour system. Stateless.
#pragma once

#include "CUnknownImplT.h"
#include "IColorMatchingFactory.h"

namespace Korv {

class CICM2ColorMatchingFactory : public CUnknownImplT<IColorMatchingFactory, IID_IColorMatchingFactory> {
 public:
  HRESULT CreateProfile(const void* bytes, std::uint64_t size, IColorProfile** out) override;
  HRESULT CreateTransform(IUnknown* const* sourceProfiles, std::uint64_t count, IColorProfile* destination,
                          EColorMatchingIntent intent, IColorTransform** out) override;
};

}  // namespace Korv
