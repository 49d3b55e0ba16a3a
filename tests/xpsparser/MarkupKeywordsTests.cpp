// The keyword tables and the element lookup.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "EMarkupElement.h"
#include "LookupElement.h"
#include "MarkupNameTable.h"
#include "MarkupValueTable.h"
#include "ParserTestSupport.h"

using namespace Korv;
using ParserTest::Narrow;

namespace {

// Checks that the two keyword tables agree with themselves and with the constants that index them,
// and that LookupElement maps a name to its id under given XPS and markup-compatibility prefixes.
// The tables keep each text beside its length, so a wrong length, order or position would each
// break a different use, and each has its own test. The lookup tests pass a counted substring and
// a statistics object, whose unknown-element counter rises for some failed lookups and not for
// others. This helper takes the table size from the array type, so added entries are covered
// without a change here.
template <int N>
void ExpectLengthsStored(const SKeyword (&table)[N]) {
  for (int i = 0; i < N; ++i) {
    // ASSERT leaves the helper on a null text, because the checks below read through the pointer.
    ASSERT_NE(table[i].text, nullptr) << i;
    EXPECT_GT(table[i].length, 0) << i;
    // The length is in UTF-16 code units without the terminator, so u"Path" must store 4.
    EXPECT_EQ(static_cast<std::size_t>(table[i].length), std::char_traits<char16_t>::length(table[i].text))
        << "entry " << i << " " << Narrow(table[i].text);
  }
}

}  // namespace

TEST(MarkupKeywords, EveryStoredLengthMatchesItsText) {
  ExpectLengthsStored(MarkupNameTable);
  ExpectLengthsStored(MarkupValueTable);
}

TEST(MarkupKeywords, ElementAndAttributeNamesAscendInCodeUnitOrder) {
  // Each entry is compared with the one before it, so this covers entries 0 to 103 and nothing
  // later. The strict comparison also rules out duplicates. In code unit order a full stop sorts
  // before letters and capitals before small letters, so Path.Stroke comes before PathFigure.
  for (int i = 1; i <= 103; ++i) {
    EXPECT_LT(std::u16string_view(MarkupNameTable[i - 1].text), std::u16string_view(MarkupNameTable[i].text))
        << "entries " << i - 1 << " and " << i;
  }
}

// Ties the constants to their positions: an entry inserted in a table without renumbering the
// constants would shift the words after it and fail here.
TEST(MarkupKeywords, NamedEntriesHoldTheirWords) {
  struct SRow {
    int index;
    std::u16string_view text;
  };
  const SRow names[] = {
      {NameArcSegment, u"ArcSegment"},
      {NameFixedPage, u"FixedPage"},
      {NameRenderOptionsEdgeMode, u"RenderOptions.EdgeMode"},
      {NameWidth, u"Width"},
      {NameKey, u"Key"},
      {NameAlternateContent, u"AlternateContent"},
      {NameRequires, u"Requires"},
      {NameXps, u"xps"},
      {NameXmlns, u"xmlns"},
      {NameNamespaceResourceDictionaryKey, u"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key"},
      {NameNamespaceMarkupCompatibility, u"http://schemas.openxmlformats.org/markup-compatibility/2006"},
      {NameNamespaceXps, u"http://schemas.microsoft.com/xps/2005/06"},
  };
  for (const SRow& row : names) EXPECT_EQ(std::u16string_view(MarkupNameTable[row.index].text), row.text);
  // Some entries are only the start of a value, such as the opening brace and keyword without the
  // closing brace. Upper and lower case spellings are entries of their own.
  const SRow values[] = {{ValueAbsolute, u"Absolute"},
                         {ValueContextColor, u"ContextColor"},
                         {ValueSRgbLinearInterpolation, u"SRgbLinearInterpolation"},
                         {ValueFalseUpper, u"FALSE"},
                         {ValueScRgbPrefix, u"sc#"},
                         {ValueHexPrefix, u"#"},
                         {ValueTrueLower, u"true"},
                         {ValueStaticResource, u"{StaticResource"},
                         {ValueColorConvertedBitmap, u"{ColorConvertedBitmap"}};
  for (const SRow& row : values) EXPECT_EQ(std::u16string_view(MarkupValueTable[row.index].text), row.text);
}

TEST(MarkupKeywords, LookupGivesTheIdAndCountsWhatBeginsLikeNoElement) {
  struct SRow {
    std::u16string name;
    // Empty when XPS names are written without a prefix.
    std::u16string xpsPrefix;
    // Empty when no markup-compatibility prefix is bound. It does not match a bare colon, so
    // ":Choice" stays unknown.
    std::u16string mcPrefix;
    EMarkupElement expected;
    // How much the unknown-element counter must rise, 0 or 1. An unknown id alone does not imply a
    // count.
    int counted;
  };
  // Counting depends on how far the name gets. "Pathx" enters a group and fails there, so it adds
  // 0; "Px" enters none, as P needs a fitting second letter, so it adds 1. The same holds for
  // prefixed names: "Ab:Other" adds 0 because A alone opens a group, while "P:Other" adds 1. The
  // XPS prefix is removed before grouping, so "Pg:Canvas" is found as Canvas, and "xps:" leaves an
  // empty name, which is counted.
  const SRow rows[] = {
      // Every element name, written without a prefix.
      {u"ArcSegment", u"", u"mc", ElementArcSegment, 0},
      {u"Canvas", u"", u"mc", ElementCanvas, 0},
      {u"Canvas.Clip", u"", u"mc", ElementCanvasClip, 0},
      {u"Canvas.OpacityMask", u"", u"mc", ElementCanvasOpacityMask, 0},
      {u"Canvas.RenderTransform", u"", u"mc", ElementCanvasRenderTransform, 0},
      {u"Canvas.Resources", u"", u"mc", ElementCanvasResources, 0},
      {u"FixedPage.Resources", u"", u"mc", ElementFixedPageResources, 0},
      {u"Glyphs", u"", u"mc", ElementGlyphs, 0},
      {u"Glyphs.Clip", u"", u"mc", ElementGlyphsClip, 0},
      {u"Glyphs.Fill", u"", u"mc", ElementGlyphsFill, 0},
      {u"Glyphs.OpacityMask", u"", u"mc", ElementGlyphsOpacityMask, 0},
      {u"Glyphs.RenderTransform", u"", u"mc", ElementGlyphsRenderTransform, 0},
      {u"GradientStop", u"", u"mc", ElementGradientStop, 0},
      {u"ImageBrush", u"", u"mc", ElementImageBrush, 0},
      {u"ImageBrush.Transform", u"", u"mc", ElementImageBrushTransform, 0},
      {u"LinearGradientBrush", u"", u"mc", ElementLinearGradientBrush, 0},
      {u"LinearGradientBrush.GradientStops", u"", u"mc", ElementLinearGradientBrushGradientStops, 0},
      {u"LinearGradientBrush.Transform", u"", u"mc", ElementLinearGradientBrushTransform, 0},
      {u"MatrixTransform", u"", u"mc", ElementMatrixTransform, 0},
      {u"Path", u"", u"mc", ElementPath, 0},
      {u"Path.Clip", u"", u"mc", ElementPathClip, 0},
      {u"Path.Data", u"", u"mc", ElementPathData, 0},
      {u"Path.Fill", u"", u"mc", ElementPathFill, 0},
      {u"Path.OpacityMask", u"", u"mc", ElementPathOpacityMask, 0},
      {u"Path.RenderTransform", u"", u"mc", ElementPathRenderTransform, 0},
      {u"Path.Stroke", u"", u"mc", ElementPathStroke, 0},
      {u"PathFigure", u"", u"mc", ElementPathFigure, 0},
      {u"PathGeometry", u"", u"mc", ElementPathGeometry, 0},
      {u"PathGeometry.Transform", u"", u"mc", ElementPathGeometryTransform, 0},
      {u"PolyBezierSegment", u"", u"mc", ElementPolyBezierSegment, 0},
      {u"PolyLineSegment", u"", u"mc", ElementPolyLineSegment, 0},
      {u"PolyQuadraticBezierSegment", u"", u"mc", ElementPolyQuadraticBezierSegment, 0},
      {u"RadialGradientBrush", u"", u"mc", ElementRadialGradientBrush, 0},
      {u"RadialGradientBrush.GradientStops", u"", u"mc", ElementRadialGradientBrushGradientStops, 0},
      {u"RadialGradientBrush.Transform", u"", u"mc", ElementRadialGradientBrushTransform, 0},
      {u"ResourceDictionary", u"", u"mc", ElementResourceDictionary, 0},
      {u"FixedPage", u"", u"mc", ElementFixedPage, 0},
      {u"SolidColorBrush", u"", u"mc", ElementSolidColorBrush, 0},
      {u"VisualBrush", u"", u"mc", ElementVisualBrush, 0},
      {u"VisualBrush.Transform", u"", u"mc", ElementVisualBrushTransform, 0},
      {u"VisualBrush.Visual", u"", u"mc", ElementVisualBrushVisual, 0},
      {u"mc:AlternateContent", u"", u"mc", ElementAlternateContent, 0},
      {u"mc:Choice", u"", u"mc", ElementChoice, 0},
      {u"mc:Fallback", u"", u"mc", ElementFallback, 0},
      // Case matters; a misspelt name of a group is not counted.
      {u"PaTH", u"", u"mc", ElementUnknown, 0},
      {u"Canvas.Foo", u"", u"mc", ElementUnknown, 0},
      {u"Pathx", u"", u"mc", ElementUnknown, 0},
      {u"Pol", u"", u"mc", ElementUnknown, 0},
      // What begins like no group is counted.
      {u"path", u"", u"mc", ElementUnknown, 1},
      {u"P", u"", u"mc", ElementUnknown, 1},
      {u"Px", u"", u"mc", ElementUnknown, 1},
      {u"pa", u"", u"mc", ElementUnknown, 1},
      {u"", u"", u"mc", ElementUnknown, 1},
      {u"Zebra", u"", u"mc", ElementUnknown, 1},
      // Markup-compatibility names need the bound prefix; "Choice" begins
      // like the Canvas group and is not counted.
      {u"Choice", u"", u"mc", ElementUnknown, 0},
      {u"Fallback", u"", u"mc", ElementUnknown, 0},
      {u"AlternateContent", u"", u"mc", ElementUnknown, 0},
      {u"mc:Choice", u"", u"", ElementUnknown, 1},
      {u":Choice", u"", u"", ElementUnknown, 1},
      {u"mc:Choicex", u"", u"mc", ElementUnknown, 1},
      {u"m:Choice", u"", u"mc", ElementUnknown, 1},
      // Prefixes that begin with a group letter still name them.
      {u"MC:AlternateContent", u"", u"MC", ElementAlternateContent, 0},
      {u"MC:Choice", u"", u"MC", ElementChoice, 0},
      {u"MC:Fallback", u"", u"MC", ElementFallback, 0},
      {u"Ab:Choice", u"", u"Ab", ElementChoice, 0},
      {u"Ab:Fallback", u"", u"Ab", ElementFallback, 0},
      {u"Ab:Other", u"", u"Ab", ElementUnknown, 0},
      {u"Pa:Choice", u"", u"Pa", ElementChoice, 0},
      {u"P:Choice", u"", u"P", ElementChoice, 0},
      {u"P:Other", u"", u"P", ElementUnknown, 1},
      // The XPS prefix is set aside; other prefixes stay part of the name.
      {u"xps:Canvas", u"xps", u"mc", ElementCanvas, 0},
      {u"xps:Path.Data", u"xps", u"mc", ElementPathData, 0},
      {u"Canvas", u"xps", u"mc", ElementCanvas, 0},
      {u"xps:", u"xps", u"mc", ElementUnknown, 1},
      {u"abc:Canvas", u"xps", u"mc", ElementUnknown, 1},
      {u"xp:Canvas", u"", u"mc", ElementUnknown, 1},
      {u"Pg:Canvas", u"Pg", u"mc", ElementCanvas, 0},
  };
  for (const SRow& row : rows) {
    SParseStatistics statistics;
    statistics.Clear();
    // Starting at 5 tells adding from overwriting: a counted row must end at 6 and an uncounted
    // one at 5, whereas a lookup that stored 1 would go unnoticed from 0.
    statistics[CounterUnknownElement] = 5;
    // The id and the counter are checked separately, since either can be wrong alone.
    const EMarkupElement id = LookupElement(ParserTest::View(row.name), row.xpsPrefix, row.mcPrefix, statistics);
    EXPECT_EQ(id, row.expected) << Narrow(row.name) << " xps=" << Narrow(row.xpsPrefix)
                                << " mc=" << Narrow(row.mcPrefix);
    EXPECT_EQ(statistics[CounterUnknownElement], 5 + row.counted) << Narrow(row.name);
    SParseStatistics untouched;
    untouched.Clear();
    // The unknown-element count was checked just above, so it is copied here and the loop below
    // can fail only if the lookup changed some other counter.
    untouched[CounterUnknownElement] = statistics[CounterUnknownElement];
    for (int i = 0; i < kParseCounterCount; ++i) EXPECT_EQ(statistics.Counters[i], untouched.Counters[i]) << i;
  }
}

// The text is longer than the counts passed, so a lookup that ran on to the terminator would be
// caught. One statistics object serves all three calls, and the final check is on their sum.
TEST(MarkupKeywords, LookupReadsOnlyTheCountedCodeUnits) {
  // "Canvas" followed by more text that the count leaves out.
  const std::u16string text = u"Canvas.Clip";
  SParseStatistics statistics;
  statistics.Clear();
  // Six code units end just before the full stop; reading on would give ElementCanvasClip.
  EXPECT_EQ(LookupElement(CSubString(text.data(), 6), u"", u"mc", statistics), ElementCanvas);
  // The single letter C already falls in the Canvas group, as "Choice" does above, so this miss is
  // not counted.
  EXPECT_EQ(LookupElement(CSubString(text.data(), 1), u"", u"mc", statistics), ElementUnknown);
  // A negative count behaves like an empty name: unknown, and counted.
  EXPECT_EQ(LookupElement(CSubString(text.data(), -3), u"", u"mc", statistics), ElementUnknown);
  // The sum is 0 for the match, 0 for "C" and 1 for the negative count.
  EXPECT_EQ(statistics[CounterUnknownElement], 1);
}
