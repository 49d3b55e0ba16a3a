// The RGBA 8-bit render loops: the typed RGBA loop suite over Rgba8.
#include <gtest/gtest.h>

#include "RgbaLoopSuite.h"
#include "Rgba8SamplerStrategies.h"

namespace KorvTest {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Rgba8Loop, RgbaSamplerLoop, Korv::Rgba8);

}  // namespace
}  // namespace KorvTest
