// The image paint blender's render for contexts that compute in Rgba16.
#include "ImageBlenderRender.h"
#include "Rgba16SamplerStrategies.h"

template void Korv::CImageBlenderT<Korv::ERasterColorType::Rgba16>::Render();
