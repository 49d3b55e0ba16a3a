/*
 * Assembles each seed as a plain string, turns it into bytes and collects it under a file name.
 * Seeds that are ordinary pages put their body between kOpen and kClose, while those that need
 * other prefixes or another root write out their own. Bytes copies the text as it stands, and
 * Utf16 widens it for the one seed in that encoding. CRenderSeeds::AddBuiltIn goes by the ending
 * of the file name, so the names matter as much as the markup.
 */
#include "CPageSeeds.h"

namespace Korv {

namespace {

// Leaves FixedPage open, so each use has to be matched by kClose. The bodies rely on the prefixes
// bound here: x for resource keys and mc for markup compatibility. At 96 units to the inch the
// page measures 8.5 by 11 inches. The string is built during static initialisation, so Make must
// not be called from another source file's static initialiser, which may run first.
const std::string kOpen =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
    "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" Width=\"816\" Height=\"1056\">";
const std::string kClose = "</FixedPage>";

// One byte for each character, with no byte-order mark and no terminator. The seeds are pure
// ASCII, which makes the result valid UTF-8 as well.
FuzzBytes Bytes(const std::string& text) { return FuzzBytes(text.begin(), text.end()); }

// UTF-16LE with a byte-order mark.
FuzzBytes Utf16(const std::string& text) {
  FuzzBytes out = {0xFF, 0xFE};
  // Each char becomes one code unit with a zero high byte, so "<" gives 3C 00. This holds for
  // ASCII only: a multi-byte UTF-8 character would come out as several wrong ones.
  for (const char c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

}  // namespace

// Builds a new list on each call, so a caller may move the bytes out, as AddBuiltIn does.
std::vector<std::pair<std::string, FuzzBytes>> CPageSeeds::Make() {
  std::vector<std::pair<std::string, FuzzBytes>> seeds;
  // Many properties are set twice, once as an attribute and once as a property element, for
  // example Fill on Path and Glyphs, and Clip and RenderTransform on the outer Canvas. Of the
  // keyed resources only pg and sb are referenced, both by the Path, so renaming either key breaks
  // its reference. Colours appear as #RRGGBB, #AARRGGBB and sc#, and the arc's angle of 370 goes
  // past a full turn. The point counts come out even here: three for the cubic segment, two for
  // the quadratic.
  const std::string elements =
      kOpen +
      "<FixedPage.Resources><ResourceDictionary>"
      "<PathGeometry x:Key=\"pg\" FillRule=\"NonZero\" Figures=\"M 0,0 L 5,5 Z\" Transform=\"1,0,0,1,2,2\">"
      "<PathGeometry.Transform><MatrixTransform Matrix=\"2,0,0,2,0,0\"/></PathGeometry.Transform>"
      "<PathFigure StartPoint=\"1,1\" IsClosed=\"true\" IsFilled=\"false\"><ArcSegment Size=\"3,3\" Point=\"5,5\" "
      "RotationAngle=\"370\" IsLargeArc=\"true\" SweepDirection=\"Counterclockwise\" IsStroked=\"false\"/>"
      "<PolyLineSegment Points=\"1,2 3,4\"/><PolyBezierSegment Points=\"1,1 2,2 3,3\"/>"
      "<PolyQuadraticBezierSegment Points=\"1,1 2,2\" IsStroked=\"false\"/></PathFigure></PathGeometry>"
      "<SolidColorBrush x:Key=\"sb\" Color=\"#FF102030\" Opacity=\"0.5\"/>"
      "<LinearGradientBrush x:Key=\"lg\" MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"1,1\">"
      "<LinearGradientBrush.Transform><MatrixTransform Matrix=\"1,0,0,1,0,0\"/></LinearGradientBrush.Transform>"
      "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF0000\" Offset=\"0\"/>"
      "<GradientStop Color=\"sc#1,0,0,1\" Offset=\"1\"/></LinearGradientBrush.GradientStops></LinearGradientBrush>"
      "<RadialGradientBrush x:Key=\"rg\" Center=\"5,5\" GradientOrigin=\"5,5\" RadiusX=\"5\" RadiusY=\"5\">"
      "<RadialGradientBrush.Transform><MatrixTransform Matrix=\"1,0,0,1,0,0\"/></RadialGradientBrush.Transform>"
      "<RadialGradientBrush.GradientStops><GradientStop Color=\"#00FF00\" Offset=\"0\"/>"
      "<GradientStop Color=\"#0000FF\" Offset=\"1\"/></RadialGradientBrush.GradientStops></RadialGradientBrush>"
      "<ImageBrush x:Key=\"ib\" ImageSource=\"../Resources/image.png\" Viewbox=\"0,0,2,2\" ViewboxUnits=\"Absolute\" "
      "Viewport=\"0,0,10,10\" ViewportUnits=\"Absolute\" TileMode=\"Tile\"><ImageBrush.Transform>"
      "<MatrixTransform Matrix=\"1,0,0,1,0,0\"/></ImageBrush.Transform></ImageBrush>"
      "<VisualBrush x:Key=\"vb\" Viewbox=\"0,0,1,1\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,1,1\" "
      "ViewportUnits=\"Absolute\"><VisualBrush.Transform><MatrixTransform Matrix=\"1,0,0,1,0,0\"/>"
      "</VisualBrush.Transform><VisualBrush.Visual><Canvas/></VisualBrush.Visual></VisualBrush>"
      "<Canvas x:Key=\"cv\"><Path Data=\"M 0,0 L 1,1\"/></Canvas>"
      "</ResourceDictionary></FixedPage.Resources>"
      "<Canvas RenderTransform=\"1,0,0,1,5,5\" Clip=\"M 0,0 L 100,0 100,100 Z\" Opacity=\"0.5\" "
      "RenderOptions.EdgeMode=\"Aliased\"><Canvas.Resources><ResourceDictionary/></Canvas.Resources>"
      "<Canvas.RenderTransform><MatrixTransform Matrix=\"1,0,0,1,0,0\"/></Canvas.RenderTransform>"
      "<Canvas.Clip><PathGeometry Figures=\"M 0,0 L 9,0 9,9 Z\"/></Canvas.Clip>"
      "<Canvas.OpacityMask><SolidColorBrush Color=\"#80000000\"/></Canvas.OpacityMask>"
      "<Path Data=\"{StaticResource pg}\" Fill=\"#FF0000\" Stroke=\"{StaticResource sb}\" StrokeThickness=\"2\" "
      "StrokeDashArray=\"1 2\" StrokeLineJoin=\"Bevel\" StrokeStartLineCap=\"Round\">"
      "<Path.RenderTransform><MatrixTransform Matrix=\"1,0,0,1,0,0\"/></Path.RenderTransform>"
      "<Path.Clip><PathGeometry Figures=\"M 0,0 L 9,0 9,9 Z\"/></Path.Clip>"
      "<Path.OpacityMask><SolidColorBrush Color=\"#80000000\"/></Path.OpacityMask>"
      "<Path.Fill><SolidColorBrush Color=\"#FF00FF00\"/></Path.Fill>"
      "<Path.Stroke><SolidColorBrush Color=\"#FF0000FF\"/></Path.Stroke>"
      "<Path.Data><PathGeometry><PathFigure StartPoint=\"0,0\"><PolyLineSegment Points=\"5,5\"/></PathFigure>"
      "</PathGeometry></Path.Data></Path>"
      "<Glyphs FontUri=\"../Resources/font.ttf\" FontRenderingEmSize=\"12\" OriginX=\"10\" OriginY=\"20\" "
      "UnicodeString=\"Hi\" Indices=\"(1:1)43,50;44\" StyleSimulations=\"BoldSimulation\" Fill=\"#000000\">"
      "<Glyphs.RenderTransform><MatrixTransform Matrix=\"1,0,0,1,0,0\"/></Glyphs.RenderTransform>"
      "<Glyphs.Clip><PathGeometry Figures=\"M 0,0 L 9,0 9,9 Z\"/></Glyphs.Clip>"
      "<Glyphs.OpacityMask><SolidColorBrush Color=\"#80000000\"/></Glyphs.OpacityMask>"
      "<Glyphs.Fill><SolidColorBrush Color=\"#FF000000\"/></Glyphs.Fill></Glyphs>"
      "</Canvas>" +
      kClose;
  seeds.emplace_back("elements.fpage", Bytes(elements));

  // The first block requires v, which is bound to the page namespace itself, so a reader that
  // knows the page markup can take the Choice. The second is irregular on purpose of coverage: q
  // and none are prefixes bound nowhere, Unknown stands directly inside AlternateContent, and the
  // Fallback holds another AlternateContent that has no Choice. Last comes a Fallback outside any
  // AlternateContent.
  const std::string compatibility =
      kOpen +
      "<mc:AlternateContent xmlns:v=\"http://schemas.microsoft.com/xps/2005/06\"><mc:Choice Requires=\"v\">"
      "<Canvas><Path Data=\"M 0,0 L 1,1\"/></Canvas></mc:Choice><mc:Fallback><Canvas/></mc:Fallback>"
      "</mc:AlternateContent><mc:AlternateContent mc:Ignorable=\"q\"><Unknown><Canvas/><Umbra/></Unknown>"
      "<mc:Choice Requires=\"none\"><Unknown/><Canvas/></mc:Choice><mc:Fallback><mc:AlternateContent>"
      "<mc:Fallback><Canvas/></mc:Fallback></mc:AlternateContent></mc:Fallback></mc:AlternateContent>"
      "<mc:Fallback><Canvas/></mc:Fallback><Canvas/>" +
      kClose;
  seeds.emplace_back("compatibility.fpage", Bytes(compatibility));

  // Does without kOpen because no default namespace may be declared here: each page element has to
  // carry a prefix. The prefixes xps and p name the same namespace, so xps:Canvas and p:Canvas are
  // the same element. Two property elements stand under the wrong parent, Canvas.Resources under
  // the page and FixedPage.Resources under a Canvas.
  const std::string prefixes =
      "<xps:FixedPage xmlns:xps=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:k=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" "
      "xmlns:MC=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xps:Width=\"10\" Height=\"10\">"
      "<xps:Canvas.Resources/><xps:Canvas xmlns:p=\"http://schemas.microsoft.com/xps/2005/06\"><p:Canvas/>"
      "<xps:FixedPage.Resources><xps:ResourceDictionary><xps:PathGeometry k:Key=\"a\" xps:Figures=\"M 1,1 L 2,2\"/>"
      "</xps:ResourceDictionary></xps:FixedPage.Resources></xps:Canvas><MC:AlternateContent><MC:Choice "
      "Requires=\"xps\"><xps:Canvas/></MC:Choice></MC:AlternateContent></xps:FixedPage>";
  seeds.emplace_back("prefixes.fpage", Bytes(prefixes));

  // Source is written in three ways: relative with a parent step, a bare file name, and absolute.
  // From /Documents/1/Pages/ the first leads to /Documents/1/Resources/dict.dict. The keys g and b
  // are not defined in this markup, so the Path depends on what the dictionaries in scope supply.
  const std::string sources =
      kOpen +
      "<FixedPage.Resources><ResourceDictionary Source=\"../Resources/dict.dict\"/></FixedPage.Resources>"
      "<Canvas><Canvas.Resources><ResourceDictionary Source=\"self.dict\"/></Canvas.Resources>"
      "<Path Data=\"{StaticResource g}\" Fill=\"{StaticResource b}\"/></Canvas>"
      "<Canvas><Canvas.Resources><ResourceDictionary Source=\"/Documents/1/Resources/nested.dict\"/>"
      "</Canvas.Resources></Canvas>" +
      kClose;
  seeds.emplace_back("sources.fpage", Bytes(sources));

  // The geometry has both a Figures string and a PathFigure child, and F0 in the string asks for
  // even-odd filling while FillRule says NonZero. One arc turns by 36720 degrees, which is 102
  // full turns, and others have a zero radius. The Bezier lists do not divide evenly: four points
  // where a cubic takes three, and three where a quadratic takes two, leaving one over in each.
  const std::string geometry =
      kOpen +
      "<Canvas><Canvas.Clip><PathGeometry FillRule=\"NonZero\" Figures=\"F0 M 0,0 L 83886.078125,0 90000,1 z "
      "m 1,1 h 5 v 5 H 0 V 0 c 1,1 2,2 3,3 s 1,1 2,2 q 1,1 2,2 a 1,2 36720 1 0 5,5 A 0,5 0 0 1 9,9\">"
      "<PathFigure StartPoint=\"90000,0\" IsClosed=\"true\"><PolyLineSegment Points=\"1,2 3,4,5,6 , 7 8\" "
      "IsStroked=\"false\"/><PolyBezierSegment Points=\"1,1 2,2 3,3 4,4\"/><PolyQuadraticBezierSegment "
      "Points=\"1,1 2,2 3,3\"/><ArcSegment Size=\"0,5\" Point=\"1,1\" RotationAngle=\"-370\" IsLargeArc=\"false\" "
      "SweepDirection=\"Clockwise\"/></PathFigure></PathGeometry></Canvas.Clip></Canvas>" +
      kClose;
  seeds.emplace_back("geometry.fpage", Bytes(geometry));

  // The root is a dictionary rather than a page, so it declares its own namespaces. It combines a
  // Source with entries of its own, each under a different key.
  const std::string dictionary =
      "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Source=\"../Resources/dict.dict\">"
      "<PathGeometry x:Key=\"d\" Figures=\"M 0,0 L 1,1\"/><Canvas x:Key=\"c\"><Canvas/></Canvas>"
      "<Path x:Key=\"p\"/><Glyphs x:Key=\"gl\"/><SolidColorBrush x:Key=\"s\" Color=\"#123456\"/>"
      "<MatrixTransform x:Key=\"m\" Matrix=\"1,0,0,1,0,0\"/></ResourceDictionary>";
  // The .dict ending keeps this seed out of AddBuiltIn unless dictionaries are asked for.
  seeds.emplace_back("dictionary.dict", Bytes(dictionary));

  // The XML declaration must come first, with only the byte-order mark ahead of it, and the
  // encoding it names has to agree with what Utf16 writes.
  seeds.emplace_back("utf16.fpage", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + kOpen +
                                          "<Canvas><Path Data=\"M 0,0 L 1,1\"/></Canvas>" + kClose));
  return seeds;
}

}  // namespace Korv
