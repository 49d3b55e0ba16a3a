// The record a blender plug-in receives with every span (16 bytes): the plug-in
// clears useDefaultBlend when it has blended the span itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Korv {

struct SBlendSpanState {
  bool useDefaultBlend = true;
  std::uint8_t padding[3] = {};
  std::uint32_t reserved = 0;
  std::int32_t x = 0;  // first pixel of the span
  std::int32_t y = 0;  // the span's row
};

static_assert(sizeof(SBlendSpanState) == 16, "SBlendSpanState is 16 bytes");
static_assert(offsetof(SBlendSpanState, useDefaultBlend) == 0, "useDefaultBlend at byte 0");
static_assert(offsetof(SBlendSpanState, x) == 8, "x at byte 8");
static_assert(offsetof(SBlendSpanState, y) == 12, "y at byte 12");

}  // namespace Korv
