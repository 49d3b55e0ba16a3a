#include "CSolidColorCache.h"

#include "CreateObject.h"

namespace Korv {

HRESULT CreateSolidColorCache(ISolidColorCache** out) { return CreateObject<CSolidColorCache>(out); }

}  // namespace Korv
