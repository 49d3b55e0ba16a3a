// Every type pair and shape of Blend against the double-precision model.
#include <gtest/gtest.h>

#include "BlendReference.h"

namespace KorvTest {
namespace {

using namespace Korv;

TEST(ImageBlend, MatchesTheReferenceModelForEveryShapeAndTypePair) {
  std::mt19937 rng(20240611u);
  const std::vector<SBlendCase> cases = AllBlendCases();
  // Per type pair, colour over 4 channel orders: 4 + 8 without source alpha,
  // 16 + 32 with it (straight and premultiplied; alpha first or last doubles
  // each side with alpha); gray 2 + 4. Then 4 alpha-only pairs.
  ASSERT_EQ(cases.size(), 9u * 66u + 4u);
  for (const SBlendCase& c : cases) {
    for (float opacity : {1.0f, 0.6f}) {
      SCOPED_TRACE(c.Label() + " opacity " + std::to_string(opacity));
      const CTestImage source(c.source, 7, 6);
      const CTestImage destination(c.destination, 6, 5);
      RandomFill(source, rng);
      RandomFill(destination, rng);
      const SRasterRect rect{1, 1, 6, 6};
      const POINT origin{1, 0};
      const std::vector<double> expected = ReferenceBlend(source, destination, opacity, rect, origin, nullptr);
      const SBlendOutcome outcome = RunBlend(source.Data(), destination.Data(), opacity, rect, origin);
      ASSERT_EQ(outcome.construction, S_OK);
      ASSERT_EQ(outcome.call, S_OK);
      ExpectMatchesReference(destination, expected);
    }
  }
}

}  // namespace
}  // namespace KorvTest
