// Hostile inputs to the RGBA 8-bit render loops and strategies: the shared
// hostile suite and the RGBA one, over Rgba8.
#include <gtest/gtest.h>

#include "RgbaHostileSuite.h"
#include "Rgba8SamplerStrategies.h"

namespace KorvTest {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Rgba8Hostile, SamplerHostile, Korv::Rgba8);
INSTANTIATE_TYPED_TEST_SUITE_P(Rgba8Hostile, RgbaSamplerHostile, Korv::Rgba8);

}  // namespace
}  // namespace KorvTest
