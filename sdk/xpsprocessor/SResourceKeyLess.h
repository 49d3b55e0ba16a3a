// The order of a page's resource map: keys compared as names are ordered
// where a locale decides (ASCII letters folded, ties broken by the code units),
// so "a" < "B" < "b" and two different keys never compare equal.
#pragma once

#include <map>

#include "atl/CComBSTR.h"
#include "com/OleAuto.h"
#include "com/Unknown.h"

namespace Korv {

struct SResourceKeyLess {
  bool operator()(const CComBSTR& left, const CComBSTR& right) const noexcept {
    return VarBstrCmp(left, right, LOCALE_USER_DEFAULT, 0) == VARCMP_LT;
  }
};

// Resource key to the part (as IUnknown, one reference held), or null for a
// required resource that the package lacks.
using CResourceMap = std::map<CComBSTR, IUnknown*, SResourceKeyLess>;

}  // namespace Korv
