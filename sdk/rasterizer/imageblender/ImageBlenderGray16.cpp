// The image paint blender's render for contexts that compute in Gray16.
#include "Gray16SamplerStrategies.h"
#include "ImageBlenderRender.h"

template void Korv::CImageBlenderT<Korv::ERasterColorType::Gray16>::Render();
