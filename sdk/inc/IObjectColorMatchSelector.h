// A client's object that decides colour matching per object instead of a
// destination profile. The page only hands it on to the tree processors.
#pragma once

#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

// {5B6AB595-B4FF-4E2A-8348-47D51A8EC2E6}
inline constexpr IID IID_IObjectColorMatchSelector = {
    0x5B6AB595, 0xB4FF, 0x4E2A, {0x83, 0x48, 0x47, 0xD5, 0x1A, 0x8E, 0xC2, 0xE6}};

struct IObjectColorMatchSelector : public IUnknown {};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IObjectColorMatchSelector, Korv::IID_IObjectColorMatchSelector);
