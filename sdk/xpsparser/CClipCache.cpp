/*
 * Creates a clip path interning set through CreateObject and returns its interface.
 */
#include "CClipCache.h"

#include "CreateObject.h"

namespace Korv {

HRESULT CreateClipCache(IClipCache** out) { return CreateObject<CClipCache>(out); }

}  // namespace Korv
