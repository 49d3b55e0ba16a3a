// The image paint blender's render for contexts that compute in Rgba16.
#include "ImageBlenderRender.h"
#include "Rgba16SamplerStrategies.h"

template void Korv::CImageBlenderT<Korv::ERasterColorType::Rgba16>::Render();

// The span steps of this output as definitions of their own: test programs
// of the sampler link these instead of compiling them again.
template Korv::STileSpanSetup Korv::PrepareSpan<Korv::Rgba16>(Korv::CTileSpanGeneratorT<Korv::Rgba16::ColorSize>&);
template void Korv::CreateStrategy<Korv::Rgba16>(Korv::CTilePixelSamplerT<Korv::Rgba16::ColorSize>&,
                                                 const Korv::CTileSpanGeneratorT<Korv::Rgba16::ColorSize>&,
                                                 const Korv::STileSpanSetup&);
