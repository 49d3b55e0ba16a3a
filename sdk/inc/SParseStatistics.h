// The counters of one page parse: elements by kind, elements and brushes whose
// opacity is not 1, unknown elements, colour formats of colours and images, and
// stroked paths. The record travels with the page, copied whole.
#pragma once

#include <cstdint>

namespace Korv {

// The index of each counter in SParseStatistics::Counters.
enum EParseCounter : std::int32_t {
  // These values index the array directly, so they must stay distinct and lie from 0 to
  // kParseCounterCount - 1.
  CounterFixedPage = 0,
  CounterCanvas = 1,
  CounterPath = 2,
  CounterGlyphs = 3,
  CounterArcSegment = 4,
  CounterReserved5 = 5,
  CounterCanvasClip = 6,
  CounterCanvasOpacityMask = 7,
  CounterCanvasRenderTransform = 8,
  CounterCanvasResources = 9,
  CounterCanvasOpacity = 10,
  CounterFixedPageResources = 11,
  CounterGlyphsClip = 12,
  CounterGlyphsFill = 13,
  CounterGlyphsOpacityMask = 14,
  CounterGlyphsRenderTransform = 15,
  CounterGlyphsOpacity = 16,
  CounterGradientStop = 17,
  CounterImageBrush = 18,
  CounterImageBrushTransform = 19,
  CounterImageBrushOpacity = 20,
  CounterLinearGradientBrush = 21,
  CounterLinearGradientBrushGradientStops = 22,
  CounterLinearGradientBrushTransform = 23,
  CounterLinearGradientBrushOpacity = 24,
  CounterMatrixTransform = 25,
  CounterReserved26 = 26,
  CounterPathClip = 27,
  CounterPathData = 28,
  CounterPathFill = 29,
  CounterPathOpacityMask = 30,
  CounterPathRenderTransform = 31,
  CounterPathStroke = 32,
  CounterPathOpacity = 33,
  CounterPathFigure = 34,
  CounterPathGeometry = 35,
  CounterPathGeometryTransform = 36,
  CounterPolyBezierSegment = 37,
  CounterPolyLineSegment = 38,
  CounterPolyQuadraticBezierSegment = 39,
  CounterRadialGradientBrush = 40,
  CounterRadialGradientBrushGradientStops = 41,
  CounterRadialGradientBrushTransform = 42,
  CounterRadialGradientBrushOpacity = 43,
  CounterResourceDictionary = 44,
  CounterSolidColorBrush = 45,
  CounterSolidColorBrushOpacity = 46,
  CounterVisualBrush = 47,
  CounterVisualBrushTransform = 48,
  CounterVisualBrushVisual = 49,
  CounterVisualBrushOpacity = 50,
  CounterAlternateContent = 51,
  CounterChoice = 52,
  CounterFallback = 53,
  CounterUnknownElement = 54,
  // These six follow EColorModel only up to NChannel (55 + 4 = 59). AlphaOnly has no counter, and
  // 55 + Unset (6) would give 61, a channel counter, so the index cannot be found by adding.
  CounterColorModelRGB = 55,
  CounterColorModelBGR = 56,
  CounterColorModelCMYK = 57,
  CounterColorModelGray = 58,
  CounterColorModelNChannel = 59,
  CounterColorModelUnset = 60,
  // From here 61 + EChannelType gives the counter, up to Unset at 61 + 6 = 67.
  CounterChannelUInt8 = 61,
  CounterChannelUInt16 = 62,
  CounterChannelHalf = 63,
  CounterChannelFloat = 64,
  CounterChannelFixed2_13 = 65,
  CounterChannelFixed7_24 = 66,
  CounterChannelUnset = 67,
  // EAlphaMode::None has no counter; Straight (1) is 68 and Premultiplied (2) is 69.
  CounterAlphaStraight = 68,
  CounterAlphaPremultiplied = 69,
  CounterStrokeAttribute = 70,
};

// The last index plus one, 70 + 1. A counter added after CounterStrokeAttribute must raise it, or
// its index would fall past the end of the array.
inline constexpr int kParseCounterCount = 71;

struct SParseStatistics {
  // The empty initialiser zeroes a new record, so Clear is needed only for reuse.
  std::int32_t Counters[kParseCounterCount] = {};

  // Sets all counters to 0.
  void Clear() {
    for (std::int32_t& counter : Counters) counter = 0;
  }

  // The index is not checked, so a number cast to EParseCounter must be in range. This form gives
  // a reference to count through; the const one gives a copy.
  std::int32_t& operator[](EParseCounter index) { return Counters[index]; }
  std::int32_t operator[](EParseCounter index) const { return Counters[index]; }
};

// 71 x 4 = 284 bytes: another member or padding would stop the build here.
static_assert(sizeof(SParseStatistics) == kParseCounterCount * sizeof(std::int32_t),
              "the record is 71 plain 32-bit counters");

}  // namespace Korv
