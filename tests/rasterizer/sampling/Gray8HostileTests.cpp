// Hostile inputs to the gray 8-bit render loops and strategies: the typed
// hostile suite over Gray8.
#include <gtest/gtest.h>

#include "Gray8SamplerStrategies.h"
#include "SamplerHostileSuite.h"

namespace KorvTest {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Gray8Hostile, SamplerHostile, Korv::Gray8);

}  // namespace
}  // namespace KorvTest
