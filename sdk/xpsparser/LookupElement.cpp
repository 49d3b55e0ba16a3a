/*
 * Turns a qualified element name into its identifier without comparing it against every known
 * name. The XPS prefix is taken off, the first character (for "P" also the second) picks a small
 * group, and the group's names are compared in full. A name that its group does not hold is then
 * tried as one of the markup-compatibility elements under their own prefix. Only when that fails
 * too is the result unknown, and the statistics are touched at that point alone.
 */
#include "LookupElement.h"

#include <cstring>

#include "MarkupNameTable.h"

namespace Korv {

namespace {

// Pairs an index into MarkupNameTable with the element it stands for, so the text itself is stored
// only in that table.
struct SElementName {
  EMarkupName name;
  EMarkupElement element;
};

// The names of each first-character group, in the order they are compared.
constexpr SElementName kGroupA[] = {{NameArcSegment, ElementArcSegment}};
// A new element belongs in the group of its first character; in any other group the lookup would
// never reach it.
constexpr SElementName kGroupC[] = {{NameCanvas, ElementCanvas},
                                    {NameCanvasClip, ElementCanvasClip},
                                    {NameCanvasOpacityMask, ElementCanvasOpacityMask},
                                    {NameCanvasRenderTransform, ElementCanvasRenderTransform},
                                    {NameCanvasResources, ElementCanvasResources}};
constexpr SElementName kGroupF[] = {{NameFixedPage, ElementFixedPage},
                                    {NameFixedPageResources, ElementFixedPageResources}};
constexpr SElementName kGroupG[] = {{NameGlyphs, ElementGlyphs},
                                    {NameGlyphsClip, ElementGlyphsClip},
                                    {NameGlyphsFill, ElementGlyphsFill},
                                    {NameGlyphsOpacityMask, ElementGlyphsOpacityMask},
                                    {NameGlyphsRenderTransform, ElementGlyphsRenderTransform},
                                    {NameGradientStop, ElementGradientStop}};
constexpr SElementName kGroupI[] = {{NameImageBrush, ElementImageBrush},
                                    {NameImageBrushTransform, ElementImageBrushTransform}};
constexpr SElementName kGroupL[] = {
    {NameLinearGradientBrush, ElementLinearGradientBrush},
    {NameLinearGradientBrushGradientStops, ElementLinearGradientBrushGradientStops},
    {NameLinearGradientBrushTransform, ElementLinearGradientBrushTransform}};
constexpr SElementName kGroupM[] = {{NameMatrixTransform, ElementMatrixTransform}};
// The names in "P" are split by their second character, which leaves ten to compare here and three
// in the next group instead of thirteen.
constexpr SElementName kGroupPa[] = {{NamePath, ElementPath},
                                     {NamePathClip, ElementPathClip},
                                     {NamePathData, ElementPathData},
                                     {NamePathFill, ElementPathFill},
                                     {NamePathOpacityMask, ElementPathOpacityMask},
                                     {NamePathRenderTransform, ElementPathRenderTransform},
                                     {NamePathStroke, ElementPathStroke},
                                     {NamePathFigure, ElementPathFigure},
                                     {NamePathGeometry, ElementPathGeometry},
                                     {NamePathGeometryTransform, ElementPathGeometryTransform}};
constexpr SElementName kGroupPo[] = {{NamePolyBezierSegment, ElementPolyBezierSegment},
                                     {NamePolyLineSegment, ElementPolyLineSegment},
                                     {NamePolyQuadraticBezierSegment, ElementPolyQuadraticBezierSegment}};
constexpr SElementName kGroupR[] = {
    {NameRadialGradientBrush, ElementRadialGradientBrush},
    {NameRadialGradientBrushGradientStops, ElementRadialGradientBrushGradientStops},
    {NameRadialGradientBrushTransform, ElementRadialGradientBrushTransform},
    {NameResourceDictionary, ElementResourceDictionary}};
constexpr SElementName kGroupS[] = {{NameSolidColorBrush, ElementSolidColorBrush}};
constexpr SElementName kGroupV[] = {{NameVisualBrush, ElementVisualBrush},
                                    {NameVisualBrushTransform, ElementVisualBrushTransform},
                                    {NameVisualBrushVisual, ElementVisualBrushVisual}};

// A view of one of the constant tables above; it owns nothing, and a null table goes with a count
// of 0.
struct SGroup {
  const SElementName* names;
  int count;
};

// The count is deduced from the array, so adding a name to a group needs no other change.
template <std::size_t N>
constexpr SGroup Group(const SElementName (&names)[N]) {
  return SGroup{names, static_cast<int>(N)};
}

// Lengths are in code units and must agree first, so a name that merely begins with a keyword does
// not match and memcmp stays within both texts. The comparison is case-sensitive.
bool NameEquals(const CSubString& name, const SKeyword& keyword) {
  return name.length == keyword.length &&
         std::memcmp(name.text, keyword.text, static_cast<std::size_t>(keyword.length) * sizeof(WCHAR)) == 0;
}

// AlternateContent, Choice and Fallback written with the markup-compatibility
// prefix; an empty prefix never matches.
EMarkupElement MarkupCompatibilityElement(const CSubString& name, std::u16string_view mcPrefix) {
  // Without this test an empty prefix would be passed on to the prefixed comparisons below.
  if (mcPrefix.empty()) return ElementUnknown;
  if (name.EqualsPrefixedName(mcPrefix, MarkupNameTable[NameAlternateContent])) return ElementAlternateContent;
  if (name.EqualsPrefixedName(mcPrefix, MarkupNameTable[NameChoice])) return ElementChoice;
  if (name.EqualsPrefixedName(mcPrefix, MarkupNameTable[NameFallback])) return ElementFallback;
  return ElementUnknown;
}

}  // namespace

EMarkupElement LookupElement(CSubString name, std::u16string_view xpsPrefix, std::u16string_view mcPrefix,
                             SParseStatistics& statistics) {
  // The name is a copy, so shortening it here leaves the caller's untouched.
  name = name.WithoutPrefix(xpsPrefix);
  // A negative length is treated as an empty name, so that no later step works with it.
  if (name.length < 0) name.length = 0;

  // An empty name gives 0, which no case lists, so it reaches the default and text[0] is not read.
  const WCHAR first = name.length > 0 ? name.text[0] : 0;
  SGroup group{nullptr, 0};
  // A name that begins like no group, or a "P" not followed by "a" or "o",
  // is counted as unknown when it is not a markup-compatibility element.
  bool counted = false;
  switch (first) {
    case u'A': group = Group(kGroupA); break;
    case u'C': group = Group(kGroupC); break;
    case u'F': group = Group(kGroupF); break;
    case u'G': group = Group(kGroupG); break;
    case u'I': group = Group(kGroupI); break;
    case u'L': group = Group(kGroupL); break;
    case u'M': group = Group(kGroupM); break;
    case u'P':
      // The length is tested before the second character is read, since the name may be just "P".
      if (name.length > 1 && name.text[1] == u'a') {
        group = Group(kGroupPa);
      } else if (name.length > 1 && name.text[1] == u'o') {
        group = Group(kGroupPo);
      } else {
        counted = true;
      }
      break;
    case u'R': group = Group(kGroupR); break;
    case u'S': group = Group(kGroupS); break;
    case u'V': group = Group(kGroupV); break;
    // This is only a provisional mark. With the prefix "mc", the name "mc:Choice" lands here
    // because of its "m", yet it is recognised below and raises no counter.
    default: counted = true; break;
  }

  // Where no group was chosen the count is 0 and the loop does not run.
  for (int i = 0; i < group.count; ++i) {
    if (NameEquals(name, MarkupNameTable[group.names[i].name])) return group.names[i].element;
  }

  // A markup-compatibility prefix may itself begin with a group letter, so
  // every name that is not an element of its group gets this test.
  const EMarkupElement compatibility = MarkupCompatibilityElement(name, mcPrefix);
  if (compatibility != ElementUnknown) return compatibility;
  // "Table" is counted, as no group begins with "T", while a misspelt "Canvos" is unknown but not
  // counted, because "C" has a group.
  if (counted) ++statistics[CounterUnknownElement];
  return ElementUnknown;
}

}  // namespace Korv
