// The image paint blender's render for contexts that compute in Rgba8.
#include "ImageBlenderRender.h"
#include "Rgba8SamplerStrategies.h"

template void Korv::CImageBlenderT<Korv::ERasterColorType::Rgba8>::Render();
