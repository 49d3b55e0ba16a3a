// The image paint blender's render for contexts that compute in Gray8.
#include "Gray8SamplerStrategies.h"
#include "ImageBlenderRender.h"

template void Korv::CImageBlenderT<Korv::ERasterColorType::Gray8>::Render();

// The span steps of this output as definitions of their own: test programs
// of the sampler link these instead of compiling them again.
template Korv::STileSpanSetup Korv::PrepareSpan<Korv::Gray8>(Korv::CTileSpanGeneratorT<Korv::Gray8::ColorSize>&);
template void Korv::CreateStrategy<Korv::Gray8>(Korv::CTilePixelSamplerT<Korv::Gray8::ColorSize>&,
                                                const Korv::CTileSpanGeneratorT<Korv::Gray8::ColorSize>&,
                                                const Korv::STileSpanSetup&);
