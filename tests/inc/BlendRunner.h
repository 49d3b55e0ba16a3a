// Runs CImageBlend the way its clients do and reports where it failed.
#pragma once

#include <optional>

#include "CImageBlend.h"
#include "TestImage.h"

namespace KorvTest {

struct SBlendOutcome {
  HRESULT construction = S_OK;
  HRESULT call = S_OK;
};

// Constructs, then calls Blend (no mask) or BlendMasked.
inline SBlendOutcome RunBlend(const SBitmapData& source, const SBitmapData& destination, float opacity,
                              const Korv::SRasterRect& rect, const POINT& origin,
                              const SBitmapData* mask = nullptr) {
  SBlendOutcome outcome;
  std::optional<Korv::CImageBlend> blend;
  outcome.construction = CaughtHr([&] { blend.emplace(source, destination, opacity); });
  if (outcome.construction == S_OK) {
    outcome.call = CaughtHr([&] {
      if (mask != nullptr) {
        blend->BlendMasked(rect, origin, *mask);
      } else {
        blend->Blend(rect, origin);
      }
    });
  }
  return outcome;
}

// Whole-image blend of `source` onto `destination` at (0, 0); expects success.
inline void BlendAll(const CTestImage& source, const CTestImage& destination, float opacity,
                     const CTestImage* mask = nullptr) {
  const SBitmapData maskData = mask != nullptr ? mask->Data() : SBitmapData{};
  const SBlendOutcome outcome =
      RunBlend(source.Data(), destination.Data(), opacity,
               Korv::SRasterRect{0, 0, static_cast<std::int32_t>(source.Width()),
                                 static_cast<std::int32_t>(source.Height())},
               POINT{0, 0}, mask != nullptr ? &maskData : nullptr);
  ASSERT_EQ(outcome.construction, S_OK);
  ASSERT_EQ(outcome.call, S_OK);
}

}  // namespace KorvTest
