/*
 * Adds one colour value's or image's pixel format to the parse statistics, by colour model,
 * channel type and alpha mode independently.
 */
#include "CountPixelFormat.h"

namespace Korv {

void CountPixelFormat(SParseStatistics& statistics, const SPixelFormat& format) {
  switch (format.ColorModel) {
    case EColorModel::RGB: ++statistics[CounterColorModelRGB]; break;
    case EColorModel::BGR: ++statistics[CounterColorModelBGR]; break;
    case EColorModel::CMYK: ++statistics[CounterColorModelCMYK]; break;
    case EColorModel::Gray: ++statistics[CounterColorModelGray]; break;
    case EColorModel::NChannel: ++statistics[CounterColorModelNChannel]; break;
    case EColorModel::Unset: ++statistics[CounterColorModelUnset]; break;
    default: break;
  }
  const auto channelType = static_cast<std::int32_t>(format.DataType);
  if (channelType >= 0 && channelType <= 6) {
    // The seven channel counters must stay consecutive and in the order of the data type's values:
    // type 2 raises the counter two after CounterChannelUInt8.
    ++statistics[static_cast<EParseCounter>(CounterChannelUInt8 + channelType)];
  }
  if (format.AlphaMode == EAlphaMode::Straight) {
    ++statistics[CounterAlphaStraight];
  } else if (format.AlphaMode == EAlphaMode::Premultiplied) {
    ++statistics[CounterAlphaPremultiplied];
  }
}

}  // namespace Korv
