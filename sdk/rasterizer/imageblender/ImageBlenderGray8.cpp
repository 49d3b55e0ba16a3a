// The image paint blender's render for contexts that compute in Gray8.
#include "Gray8SamplerStrategies.h"
#include "ImageBlenderRender.h"

template void Korv::CImageBlenderT<Korv::ERasterColorType::Gray8>::Render();
