// The render loops' span steps (PrepareSpan, CreateStrategy) of the four
// outputs, as the rasterizer library's image blenders define them: a test
// program that includes this calls the library's copies of the two steps
// instead of compiling its own (CreateStrategy alone builds every strategy
// class of its output, the largest function of a sampler test program). The
// loops themselves (RenderTileScanline over a test's scanline and renderer)
// are still compiled here, around the library's steps.
#pragma once

#include "Gray16.h"
#include "Gray8.h"
#include "RenderTileScanline.h"
#include "Rgba16.h"
#include "Rgba8.h"

#define KORV_TEST_LIBRARY_SPAN_STEPS(Out)                                                                     \
  extern template Korv::STileSpanSetup Korv::PrepareSpan<Out>(Korv::CTileSpanGeneratorT<Out::ColorSize>&);    \
  extern template void Korv::CreateStrategy<Out>(Korv::CTilePixelSamplerT<Out::ColorSize>&,                  \
                                                 const Korv::CTileSpanGeneratorT<Out::ColorSize>&,            \
                                                 const Korv::STileSpanSetup&);

KORV_TEST_LIBRARY_SPAN_STEPS(Korv::Gray8)
KORV_TEST_LIBRARY_SPAN_STEPS(Korv::Gray16)
KORV_TEST_LIBRARY_SPAN_STEPS(Korv::Rgba8)
KORV_TEST_LIBRARY_SPAN_STEPS(Korv::Rgba16)

#undef KORV_TEST_LIBRARY_SPAN_STEPS
