#include "GraphicTreeProviderHook.h"

namespace Korv {

namespace {

HRESULT TreeProcessorsNotBuilt(IGraphicTreeProvider** provider) {
  if (provider == nullptr) return E_POINTER;
  return E_NOTIMPL;
}

}  // namespace

CreateGraphicTreeProviderFunction g_createGraphicTreeProvider = &TreeProcessorsNotBuilt;

}  // namespace Korv
