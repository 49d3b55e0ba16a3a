#include "ServiceHooks.h"

namespace Korv {

namespace {

HRESULT StrokeGeneratorNotBuilt(IStrokeGenerator** generator) {
  if (generator == nullptr) return E_POINTER;
  return E_NOTIMPL;
}

}  // namespace

CreateStrokeGeneratorFunction g_createStrokeGenerator = &StrokeGeneratorNotBuilt;
CreateFontBufferFunction g_createFontBuffer = &CreateFontBuffer;

}  // namespace Korv
