// The services the graphics tree calls but does not build, reached through
// replaceable function pointers: the path node's stroke generator and the font
// face's font object. Both point at the services' real makers from the start;
// tests install recording fakes here.
#pragma once

#include <cstdint>

#include "IFontBuffer.h"
#include "ILockStream.h"
#include "IStrokeGenerator.h"
#include "com/Unknown.h"

namespace Korv {

using CreateStrokeGeneratorFunction = HRESULT (*)(IStrokeGenerator** generator);
using CreateFontBufferFunction = HRESULT (*)(ILockStream* fontData, const WCHAR* faceName, ULONG faceIndex,
                                             IFontBuffer** buffer);

// The stroke generator component's CreateStrokeGenerator by default.
extern CreateStrokeGeneratorFunction g_createStrokeGenerator;
// The font object of the fonts component by default.
extern CreateFontBufferFunction g_createFontBuffer;

}  // namespace Korv
