// The attribute value words that the value syntaxes and element handlers
// compare against, each stored once with its length.
#pragma once

#include <cstdint>

#include "SKeyword.h"

namespace Korv {

// The entry of each word in MarkupValueTable.
enum EMarkupValue : std::int32_t {
  // The numbers are positions in MarkupValueTable, so a word added or moved here must be added or
  // moved at the same place there.
  ValueAbsolute = 0,
  ValueAliased = 1,
  ValueBevel = 2,
  ValueBoldItalicSimulation = 3,
  ValueBoldSimulation = 4,
  ValueClockwise = 5,
  ValueContextColor = 6,
  ValueCounterclockwise = 7,
  ValueEvenOdd = 8,
  ValueExclude = 9,
  ValueFlat = 10,
  ValueFlipX = 11,
  // "FlipX" is also the beginning of "FlipXY", so telling them apart takes the length as well as
  // the characters.
  ValueFlipXY = 12,
  ValueFlipY = 13,
  ValueIntersect = 14,
  ValueItalicSimulation = 15,
  ValueMiter = 16,
  ValueNone = 17,
  ValueNonZero = 18,
  ValuePad = 19,
  ValueReflect = 20,
  ValueRepeat = 21,
  ValueRound = 22,
  ValueSquare = 23,
  // The words are not in sorted order here ("Square" comes before "SRgbLinearInterpolation"), so
  // the table does not suit a binary search.
  ValueSRgbLinearInterpolation = 24,
  ValueScRgbLinearInterpolation = 25,
  ValueTile = 26,
  ValueTriangle = 27,
  ValueUnion = 28,
  ValueXor = 29,
  // False and true have three spellings each; other mixtures of case have no entry.
  ValueFalseLower = 30,
  ValueFalseTitle = 31,
  ValueFalseUpper = 32,
  // This and the next entry are beginnings of colour texts, not whole values.
  ValueScRgbPrefix = 33,
  ValueHexPrefix = 34,
  ValueTrueLower = 35,
  ValueTrueTitle = 36,
  ValueTrueUpper = 37,
  // The last two words include the opening brace but no closing one, as arguments follow them.
  ValueStaticResource = 38,
  ValueColorConvertedBitmap = 39,
};

// One more than the last entry's number, 39; it must grow with the enumeration.
inline constexpr int kMarkupValueCount = 40;

// Indexed by EMarkupValue: MarkupValueTable[ValueFlat] is entry 10, "Flat".
inline constexpr SKeyword MarkupValueTable[kMarkupValueCount] = {
    MakeKeyword(u"Absolute"),
    MakeKeyword(u"Aliased"),
    MakeKeyword(u"Bevel"),
    MakeKeyword(u"BoldItalicSimulation"),
    MakeKeyword(u"BoldSimulation"),
    MakeKeyword(u"Clockwise"),
    MakeKeyword(u"ContextColor"),
    MakeKeyword(u"Counterclockwise"),
    MakeKeyword(u"EvenOdd"),
    MakeKeyword(u"Exclude"),
    MakeKeyword(u"Flat"),
    MakeKeyword(u"FlipX"),
    MakeKeyword(u"FlipXY"),
    MakeKeyword(u"FlipY"),
    MakeKeyword(u"Intersect"),
    MakeKeyword(u"ItalicSimulation"),
    MakeKeyword(u"Miter"),
    MakeKeyword(u"None"),
    MakeKeyword(u"NonZero"),
    MakeKeyword(u"Pad"),
    MakeKeyword(u"Reflect"),
    MakeKeyword(u"Repeat"),
    MakeKeyword(u"Round"),
    MakeKeyword(u"Square"),
    MakeKeyword(u"SRgbLinearInterpolation"),
    MakeKeyword(u"ScRgbLinearInterpolation"),
    MakeKeyword(u"Tile"),
    MakeKeyword(u"Triangle"),
    MakeKeyword(u"Union"),
    MakeKeyword(u"Xor"),
    MakeKeyword(u"false"),
    MakeKeyword(u"False"),
    MakeKeyword(u"FALSE"),
    MakeKeyword(u"sc#"),
    MakeKeyword(u"#"),
    MakeKeyword(u"true"),
    MakeKeyword(u"True"),
    MakeKeyword(u"TRUE"),
    MakeKeyword(u"{StaticResource"),
    MakeKeyword(u"{ColorConvertedBitmap"),
};

}  // namespace Korv
