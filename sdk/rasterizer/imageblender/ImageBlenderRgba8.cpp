// The image paint blender's render for contexts that compute in Rgba8.
#include "ImageBlenderRender.h"
#include "Rgba8SamplerStrategies.h"

template void Korv::CImageBlenderT<Korv::ERasterColorType::Rgba8>::Render();

// The span steps of this output as definitions of their own: test programs
// of the sampler link these instead of compiling them again.
template Korv::STileSpanSetup Korv::PrepareSpan<Korv::Rgba8>(Korv::CTileSpanGeneratorT<Korv::Rgba8::ColorSize>&);
template void Korv::CreateStrategy<Korv::Rgba8>(Korv::CTilePixelSamplerT<Korv::Rgba8::ColorSize>&,
                                                const Korv::CTileSpanGeneratorT<Korv::Rgba8::ColorSize>&,
                                                const Korv::STileSpanSetup&);
