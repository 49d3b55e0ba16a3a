// The image paint blender's render for contexts that compute in Gray16.
#include "Gray16SamplerStrategies.h"
#include "ImageBlenderRender.h"

template void Korv::CImageBlenderT<Korv::ERasterColorType::Gray16>::Render();

// The span steps of this output as definitions of their own: test programs
// of the sampler link these instead of compiling them again.
template Korv::STileSpanSetup Korv::PrepareSpan<Korv::Gray16>(Korv::CTileSpanGeneratorT<Korv::Gray16::ColorSize>&);
template void Korv::CreateStrategy<Korv::Gray16>(Korv::CTilePixelSamplerT<Korv::Gray16::ColorSize>&,
                                                 const Korv::CTileSpanGeneratorT<Korv::Gray16::ColorSize>&,
                                                 const Korv::STileSpanSetup&);
