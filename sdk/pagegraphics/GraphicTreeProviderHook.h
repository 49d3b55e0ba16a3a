// The page reaches the tree processors through a replaceable maker, so tests
// can install a recording provider and the processors' component can point it
// at its own maker.
#pragma once

#include "IGraphicTreeProvider.h"

namespace Korv {

using CreateGraphicTreeProviderFunction = HRESULT (*)(IGraphicTreeProvider** provider);

// Until the tree processors exist this answers E_NOTIMPL.
extern CreateGraphicTreeProviderFunction g_createGraphicTreeProvider;

}  // namespace Korv
