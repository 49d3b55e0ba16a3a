// The state of one prepared conversion: both descriptors, the channel map with
// the alpha slot, and the geometry of the run. The converter fills it and the
// kernels read it.
#pragma once

#include <cstdint>

#include "SPixelFormat.h"

namespace Korv {

struct SConversionRun {
  static constexpr std::uint64_t kMaxChannels = 9;

  SPixelFormat SourceFormat;
  SPixelFormat DestinationFormat;
  // Destination alpha index + 1 when the destination has alpha, else 0.
  std::uint64_t AlphaSlot = 0;
  // Written into a destination alpha channel that no source channel feeds.
  float AlphaFill = 1.0f;
  // Entry j belongs to source channel j: 0 drops it, k > 0 writes destination channel k - 1.
  std::uint64_t* ChannelMap = nullptr;
  std::uint64_t ChannelMapLength = 0;
  std::uint64_t SourceChannels = 0;
  std::uint64_t SourceStride = 0;
  std::uint64_t DestinationChannels = 0;
  std::uint64_t DestinationStride = 0;
  std::uint64_t Width = 0;
  std::uint64_t Rows = 0;
  // A Gray source spread over the three colour channels of an RGB or BGR destination.
  bool GrayExpansion = false;
};

}  // namespace Korv
