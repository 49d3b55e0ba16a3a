#include "GraphicTreeProviderHook.h"

#include "IGraphicTreeProvider.h"

namespace Korv {

// The default is the real provider, named here so that whoever links the page
// object also links the tree processors (a start-up registration could be
// dropped from a static link). Tests swap in their own makers.
CreateGraphicTreeProviderFunction g_createGraphicTreeProvider = &CreateGraphicTreeProvider;

}  // namespace Korv
