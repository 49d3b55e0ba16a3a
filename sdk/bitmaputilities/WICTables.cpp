/*
 * Maps WIC container and pixel format GUIDs to small indices, and pixel format indices to
 * descriptors and back. WICPixelFormats and WICPixelFormatTable are parallel arrays: a GUID found
 * at position i by FindWICPixelFormat is described by row i of the table, and FindPixelFormatRow
 * goes the other way, from a descriptor to the position of its GUID. Both GUID lookups throw when
 * nothing matches, while the descriptor lookup returns the row count instead. The arrays are
 * constant and the searches are linear, so the lookups share no mutable state.
 */
#include "WICTables.h"

#include "CException.h"

namespace Korv {

// The order differs from DecoderContainerFormats, so an index into one must not be used with the
// other: JPEG is entry 0 here and entry 3 there. Including WICTables.h also matters for linkage,
// since a const array at namespace scope would be internal to this translation unit without the
// earlier extern declaration.
const GUID EncoderContainerFormats[5] = {
    GUID_ContainerFormatJpeg, GUID_ContainerFormatPng, GUID_ContainerFormatWmp,
    GUID_ContainerFormatTiff, GUID_ContainerFormatBmp,
};

// The position is what FindDecoderContainer returns, so reordering entries changes the result seen
// by its callers. ICO and GIF appear only in this list and have no counterpart among the encoder
// formats. The length is repeated as a literal in the header and in the search loop, and the three
// have to change together.
const GUID DecoderContainerFormats[7] = {
    GUID_ContainerFormatBmp,  GUID_ContainerFormatPng, GUID_ContainerFormatIco, GUID_ContainerFormatJpeg,
    GUID_ContainerFormatTiff, GUID_ContainerFormatGif, GUID_ContainerFormatWmp,
};

// Entry i has to name the same format as row i of WICPixelFormatTable. For example, entry 15 is
// 32bppBGRA, and row 15 holds four one-byte UInt8 channels in BGR order with straight alpha at
// index 3. Adding a format means raising kWICPixelFormatCount and inserting at the same position
// in both arrays, as well as renumbering the Index values that follow. The compiler rejects too
// many initialisers but silently zero-fills missing ones, so a forgotten entry would not stop the
// build.
const GUID WICPixelFormats[kWICPixelFormatCount] = {
    GUID_WICPixelFormatDontCare,
    GUID_WICPixelFormat1bppIndexed,
    GUID_WICPixelFormat2bppIndexed,
    GUID_WICPixelFormat4bppIndexed,
    GUID_WICPixelFormat8bppIndexed,
    GUID_WICPixelFormatBlackWhite,
    GUID_WICPixelFormat2bppGray,
    GUID_WICPixelFormat4bppGray,
    GUID_WICPixelFormat8bppGray,
    GUID_WICPixelFormat16bppBGR555,
    GUID_WICPixelFormat16bppBGR565,
    GUID_WICPixelFormat16bppGray,
    GUID_WICPixelFormat24bppBGR,
    GUID_WICPixelFormat24bppRGB,
    GUID_WICPixelFormat32bppBGR,
    GUID_WICPixelFormat32bppBGRA,
    GUID_WICPixelFormat32bppPBGRA,
    GUID_WICPixelFormat32bppGrayFloat,
    GUID_WICPixelFormat48bppRGBFixedPoint,
    GUID_WICPixelFormat16bppGrayFixedPoint,
    GUID_WICPixelFormat32bppBGR101010,
    GUID_WICPixelFormat48bppRGB,
    GUID_WICPixelFormat64bppRGBA,
    GUID_WICPixelFormat64bppPRGBA,
    GUID_WICPixelFormat96bppRGBFixedPoint,
    GUID_WICPixelFormat128bppRGBAFloat,
    GUID_WICPixelFormat128bppPRGBAFloat,
    GUID_WICPixelFormat128bppRGBFloat,
    GUID_WICPixelFormat32bppCMYK,
    GUID_WICPixelFormat64bppRGBAFixedPoint,
    GUID_WICPixelFormat64bppRGBFixedPoint,
    GUID_WICPixelFormat128bppRGBAFixedPoint,
    GUID_WICPixelFormat128bppRGBFixedPoint,
    GUID_WICPixelFormat64bppRGBAHalf,
    GUID_WICPixelFormat64bppRGBHalf,
    GUID_WICPixelFormat48bppRGBHalf,
    GUID_WICPixelFormat32bppRGBE,
    GUID_WICPixelFormat16bppGrayHalf,
    GUID_WICPixelFormat32bppGrayFixedPoint,
    GUID_WICPixelFormat64bppCMYK,
    GUID_WICPixelFormat24bpp3Channels,
    GUID_WICPixelFormat32bpp4Channels,
    GUID_WICPixelFormat40bpp5Channels,
    GUID_WICPixelFormat48bpp6Channels,
    GUID_WICPixelFormat56bpp7Channels,
    GUID_WICPixelFormat64bpp8Channels,
    GUID_WICPixelFormat48bpp3Channels,
    GUID_WICPixelFormat64bpp4Channels,
    GUID_WICPixelFormat80bpp5Channels,
    GUID_WICPixelFormat96bpp6Channels,
    GUID_WICPixelFormat112bpp7Channels,
    GUID_WICPixelFormat128bpp8Channels,
    GUID_WICPixelFormat40bppCMYKAlpha,
    GUID_WICPixelFormat80bppCMYKAlpha,
    GUID_WICPixelFormat32bpp3ChannelsAlpha,
    GUID_WICPixelFormat40bpp4ChannelsAlpha,
    GUID_WICPixelFormat48bpp5ChannelsAlpha,
    GUID_WICPixelFormat56bpp6ChannelsAlpha,
    GUID_WICPixelFormat64bpp7ChannelsAlpha,
    GUID_WICPixelFormat72bpp8ChannelsAlpha,
    GUID_WICPixelFormat64bpp3ChannelsAlpha,
    GUID_WICPixelFormat80bpp4ChannelsAlpha,
    GUID_WICPixelFormat96bpp5ChannelsAlpha,
    GUID_WICPixelFormat112bpp6ChannelsAlpha,
    GUID_WICPixelFormat128bpp7ChannelsAlpha,
    GUID_WICPixelFormat144bpp8ChannelsAlpha,
};

// Placeholder rows (ChannelCount 0) are converted before use; see CWICBitmap.
const SWICPixelFormatRow WICPixelFormatTable[kWICPixelFormatCount] = {
    {0, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {1, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {2, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {3, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {4, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {5, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {6, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {7, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {8, {1, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::Gray, 0}},
    {9, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {10, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {11, {1, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::Gray, 0}},
    {12, {3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR, 0}},
    {13, {3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {14, {4, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR, 0}},
    {15, {4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR, 0}},
    {16, {4, 1, EChannelType::UInt8, EAlphaMode::Premultiplied, 3, EColorModel::BGR, 0}},
    {17, {1, 4, EChannelType::Float, EAlphaMode::None, 0, EColorModel::Gray, 0}},
    {18, {3, 2, EChannelType::Fixed2_13, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {19, {1, 2, EChannelType::Fixed2_13, EAlphaMode::None, 0, EColorModel::Gray, 0}},
    {20, {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0}},
    {21, {3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {22, {4, 2, EChannelType::UInt16, EAlphaMode::Straight, 3, EColorModel::RGB, 0}},
    {23, {4, 2, EChannelType::UInt16, EAlphaMode::Premultiplied, 3, EColorModel::RGB, 0}},
    {24, {3, 4, EChannelType::Fixed7_24, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {25, {4, 4, EChannelType::Float, EAlphaMode::Straight, 3, EColorModel::RGB, 0}},
    {26, {4, 4, EChannelType::Float, EAlphaMode::Premultiplied, 3, EColorModel::RGB, 0}},
    {27, {4, 4, EChannelType::Float, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {28, {4, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::CMYK, 0}},
    {29, {4, 2, EChannelType::Fixed2_13, EAlphaMode::Straight, 3, EColorModel::RGB, 0}},
    {30, {4, 2, EChannelType::Fixed2_13, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {31, {4, 4, EChannelType::Fixed7_24, EAlphaMode::Straight, 3, EColorModel::RGB, 0}},
    {32, {4, 4, EChannelType::Fixed7_24, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {33, {4, 2, EChannelType::Half, EAlphaMode::Straight, 3, EColorModel::RGB, 0}},
    {34, {4, 2, EChannelType::Half, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {35, {3, 2, EChannelType::Half, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {36, {0, 0, EChannelType::Unset, EAlphaMode::None, 0, EColorModel::RGB, 0}},
    {37, {1, 2, EChannelType::Half, EAlphaMode::None, 0, EColorModel::Gray, 0}},
    {38, {1, 4, EChannelType::Fixed7_24, EAlphaMode::None, 0, EColorModel::Gray, 0}},
    {39, {4, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::CMYK, 0}},
    {40, {3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {41, {4, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {42, {5, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {43, {6, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {44, {7, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {45, {8, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {46, {3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {47, {4, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {48, {5, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {49, {6, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {50, {7, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {51, {8, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::NChannel, 0}},
    {52, {5, 1, EChannelType::UInt8, EAlphaMode::Straight, 4, EColorModel::CMYK, 0}},
    {53, {5, 2, EChannelType::UInt16, EAlphaMode::Straight, 4, EColorModel::CMYK, 0}},
    {54, {4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::NChannel, 0}},
    {55, {5, 1, EChannelType::UInt8, EAlphaMode::Straight, 4, EColorModel::NChannel, 0}},
    {56, {6, 1, EChannelType::UInt8, EAlphaMode::Straight, 5, EColorModel::NChannel, 0}},
    {57, {7, 1, EChannelType::UInt8, EAlphaMode::Straight, 6, EColorModel::NChannel, 0}},
    {58, {8, 1, EChannelType::UInt8, EAlphaMode::Straight, 7, EColorModel::NChannel, 0}},
    {59, {9, 1, EChannelType::UInt8, EAlphaMode::Straight, 8, EColorModel::NChannel, 0}},
    {60, {4, 2, EChannelType::UInt16, EAlphaMode::Straight, 3, EColorModel::NChannel, 0}},
    {61, {5, 2, EChannelType::UInt16, EAlphaMode::Straight, 4, EColorModel::NChannel, 0}},
    {62, {6, 2, EChannelType::UInt16, EAlphaMode::Straight, 5, EColorModel::NChannel, 0}},
    {63, {7, 2, EChannelType::UInt16, EAlphaMode::Straight, 6, EColorModel::NChannel, 0}},
    {64, {8, 2, EChannelType::UInt16, EAlphaMode::Straight, 7, EColorModel::NChannel, 0}},
    {65, {9, 2, EChannelType::UInt16, EAlphaMode::Straight, 8, EColorModel::NChannel, 0}},
};

// Compares the GUID with each entry in turn and returns the first position that matches, so PNG
// gives 1 and WMP gives 6. The result indexes the decoder list only, not EncoderContainerFormats.
std::uint32_t FindDecoderContainer(REFGUID format) {
  for (std::uint32_t i = 0; i < 7; ++i) {
    if (IsEqualGUID(DecoderContainerFormats[i], format)) return i;
  }
  KORV_THROW(E_INVALIDARG);
}

// Success means only that the GUID is listed, not that its row is usable as a descriptor. DontCare
// returns 0 and 16bppBGR565 returns 10, and both rows have ChannelCount 0. A caller has to test
// for such placeholders before computing sizes from the row.
std::uint32_t FindWICPixelFormat(REFGUID format) {
  for (std::uint32_t i = 0; i < kWICPixelFormatCount; ++i) {
    if (IsEqualGUID(WICPixelFormats[i], format)) return i;
  }
  KORV_THROW(E_INVALIDARG);
}

// The reverse lookup, which reports a miss through its return value because it is noexcept. Eleven
// placeholder rows (0 to 7, 9, 10 and 20) are identical, so a descriptor equal to them yields row
// 0, whichever of those formats it came from.
std::uint32_t FindPixelFormatRow(const SPixelFormat& format) noexcept {
  for (std::uint32_t i = 0; i < kWICPixelFormatCount; ++i) {
    if (WICPixelFormatTable[i].Format == format) return i;
  }
  // One past the last row, so callers have to compare with kWICPixelFormatCount before indexing
  // either table. Three UInt16 channels in BGR order end here, as the table has that layout only
  // as RGB and NChannel.
  return kWICPixelFormatCount;
}

}  // namespace Korv
