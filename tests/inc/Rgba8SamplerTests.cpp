// The RGBA 8-bit strategies: the typed RGBA strategy suite over Rgba8, and
// the worked numbers of the sampling rules for 8-bit output.
#include <gtest/gtest.h>

#include "RgbaSamplerSuite.h"
#include "Rgba8SamplerStrategies.h"

namespace KorvTest {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Rgba8Sampler, RgbaSamplerStrategies, Korv::Rgba8);

}  // namespace
}  // namespace KorvTest
