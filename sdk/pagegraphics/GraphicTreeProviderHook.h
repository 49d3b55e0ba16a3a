// The page reaches the tree processors through a replaceable maker, so tests
// can install a recording provider.
#pragma once

#include "IGraphicTreeProvider.h"

namespace Korv {

using CreateGraphicTreeProviderFunction = HRESULT (*)(IGraphicTreeProvider** provider);

// CreateGraphicTreeProvider unless a test has replaced it.
extern CreateGraphicTreeProviderFunction g_createGraphicTreeProvider;

}  // namespace Korv
