#include "ServiceHooks.h"

#include "CreateStrokeGenerator.h"

namespace Korv {

// The defaults are the real makers, named here so that whoever links the path
// node also links them: the reference pulls their objects out of the static
// libraries, which no registration at start-up could guarantee.
CreateStrokeGeneratorFunction g_createStrokeGenerator = &CreateStrokeGenerator;
CreateFontBufferFunction g_createFontBuffer = &CreateFontBuffer;

}  // namespace Korv
