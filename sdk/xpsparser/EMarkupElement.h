// The element identifier on which the page handler dispatches.
#pragma once

#include <cstdint>

namespace Korv {

// 0 to 35 follow the alphabetical order of the names without FixedPage;
// FixedPage, SolidColorBrush and the VisualBrush names follow, then the three
// markup-compatibility elements; 44 is any element the parser does not know.
enum EMarkupElement : std::int32_t {
  ElementArcSegment = 0,
  ElementCanvas = 1,
  ElementCanvasClip = 2,
  ElementCanvasOpacityMask = 3,
  ElementCanvasRenderTransform = 4,
  ElementCanvasResources = 5,
  ElementFixedPageResources = 6,
  ElementGlyphs = 7,
  ElementGlyphsClip = 8,
  ElementGlyphsFill = 9,
  ElementGlyphsOpacityMask = 10,
  ElementGlyphsRenderTransform = 11,
  ElementGradientStop = 12,
  ElementImageBrush = 13,
  ElementImageBrushTransform = 14,
  ElementLinearGradientBrush = 15,
  ElementLinearGradientBrushGradientStops = 16,
  ElementLinearGradientBrushTransform = 17,
  ElementMatrixTransform = 18,
  ElementPath = 19,
  ElementPathClip = 20,
  ElementPathData = 21,
  ElementPathFill = 22,
  ElementPathOpacityMask = 23,
  ElementPathRenderTransform = 24,
  ElementPathStroke = 25,
  ElementPathFigure = 26,
  ElementPathGeometry = 27,
  ElementPathGeometryTransform = 28,
  ElementPolyBezierSegment = 29,
  ElementPolyLineSegment = 30,
  ElementPolyQuadraticBezierSegment = 31,
  ElementRadialGradientBrush = 32,
  ElementRadialGradientBrushGradientStops = 33,
  ElementRadialGradientBrushTransform = 34,
  ElementResourceDictionary = 35,
  ElementFixedPage = 36,
  ElementSolidColorBrush = 37,
  ElementVisualBrush = 38,
  ElementVisualBrushTransform = 39,
  ElementVisualBrushVisual = 40,
  ElementAlternateContent = 41,
  ElementChoice = 42,
  ElementFallback = 43,
  ElementUnknown = 44,
};

}  // namespace Korv
