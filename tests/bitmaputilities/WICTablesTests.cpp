// The WIC format tables and their lookups.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <map>
#include <cstdio>

#include "CBitmapContainer.h"
#include "CException.h"
#include "CWICBitmap.h"
#include "WICTables.h"

using namespace Korv;

namespace {

// These names stand in row order, so that kRowNames[row] names the GUID in WICPixelFormats[row];
// entry 12, for example, is 24bppBGR. The jxrlib comparison uses them as lookup keys. A name left
// out would shift the later ones and leave a null pointer at the end, which the map lookup can't
// turn into a string.
const char* const kRowNames[kWICPixelFormatCount] = {
    "DontCare", "1bppIndexed", "2bppIndexed", "4bppIndexed", "8bppIndexed", "BlackWhite", "2bppGray", "4bppGray",
    "8bppGray", "16bppBGR555", "16bppBGR565", "16bppGray", "24bppBGR", "24bppRGB", "32bppBGR", "32bppBGRA",
    "32bppPBGRA", "32bppGrayFloat", "48bppRGBFixedPoint", "16bppGrayFixedPoint", "32bppBGR101010", "48bppRGB",
    "64bppRGBA", "64bppPRGBA", "96bppRGBFixedPoint", "128bppRGBAFloat", "128bppPRGBAFloat", "128bppRGBFloat",
    "32bppCMYK", "64bppRGBAFixedPoint", "64bppRGBFixedPoint", "128bppRGBAFixedPoint", "128bppRGBFixedPoint",
    "64bppRGBAHalf", "64bppRGBHalf", "48bppRGBHalf", "32bppRGBE", "16bppGrayHalf", "32bppGrayFixedPoint",
    "64bppCMYK", "24bpp3Channels", "32bpp4Channels", "40bpp5Channels", "48bpp6Channels", "56bpp7Channels",
    "64bpp8Channels", "48bpp3Channels", "64bpp4Channels", "80bpp5Channels", "96bpp6Channels", "112bpp7Channels",
    "128bpp8Channels", "40bppCMYKAlpha", "80bppCMYKAlpha", "32bpp3ChannelsAlpha", "40bpp4ChannelsAlpha",
    "48bpp5ChannelsAlpha", "56bpp6ChannelsAlpha", "64bpp7ChannelsAlpha", "72bpp8ChannelsAlpha",
    "64bpp3ChannelsAlpha", "80bpp4ChannelsAlpha", "96bpp5ChannelsAlpha", "112bpp6ChannelsAlpha",
    "128bpp7ChannelsAlpha", "144bpp8ChannelsAlpha",
};

// Turns a thrown CException into its HRESULT. A call that returns gives S_OK, so a test that
// expects an error fails when nothing is thrown; an exception of another type passes through.
HRESULT Thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const CException& e) {
    return e.hr;
  }
  return S_OK;
}

TEST(WICTables, RowsPlaceholdersAndLookups) {
  // These rows keep a GUID but have zero channels and zero bytes per channel, because indexed,
  // sub-byte and packed formats don't fit a whole number of bytes per channel.
  const std::set<std::uint32_t> placeholders = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 20, 36};
  for (std::uint32_t row = 0; row < kWICPixelFormatCount; ++row) {
    EXPECT_EQ(WICPixelFormatTable[row].Index, row);
    EXPECT_EQ(FindWICPixelFormat(WICPixelFormats[row]), row);
    EXPECT_EQ(IsSupportedWICPixelFormat(row), placeholders.count(row) == 0) << row;
    const SPixelFormat& f = WICPixelFormatTable[row].Format;
    if (placeholders.count(row) != 0) {
      EXPECT_EQ(f.ChannelCount, 0u);
      EXPECT_EQ(f.BytesPerChannel, 0u);
    } else {
      EXPECT_EQ(FindPixelFormatRow(f), row);  // supported rows are all distinct
    }
  }
  // Row 36 is a placeholder as well, yet its alpha mode and colour model are filled in, while the
  // alpha mode of row 0 stays Unset.
  const SPixelFormat& rgbe = WICPixelFormatTable[36].Format;
  EXPECT_EQ(rgbe.AlphaMode, EAlphaMode::None);
  EXPECT_EQ(rgbe.ColorModel, EColorModel::RGB);
  EXPECT_EQ(WICPixelFormatTable[0].Format.AlphaMode, EAlphaMode::Unset);
  const SPixelFormat gray8{1, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::Gray, 0};
  EXPECT_EQ(WICPixelFormatTable[8].Format, gray8);
  // 32bppRGBA is a real WIC format without a row here, so the lookup throws instead of returning
  // an index. Rows run from 0 to 65, which makes 66 the first index out of range.
  EXPECT_EQ(Thrown([] { FindWICPixelFormat(GUID_WICPixelFormat32bppRGBA); }), E_INVALIDARG);
  EXPECT_EQ(Thrown([] { IsSupportedWICPixelFormat(66); }), E_INVALIDARG);
}

TEST(WICTables, ContainersAndTypes) {
  const GUID decoders[] = {GUID_ContainerFormatBmp, GUID_ContainerFormatPng, GUID_ContainerFormatIco,
                           GUID_ContainerFormatJpeg, GUID_ContainerFormatTiff, GUID_ContainerFormatGif,
                           GUID_ContainerFormatWmp};
  // The position in this list is the decoder index that ContainerTypeFromDecoderIndex takes below.
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(FindDecoderContainer(decoders[i]), i);
  // A pixel format GUID is a valid GUID that names no container.
  EXPECT_EQ(Thrown([] { FindDecoderContainer(GUID_WICPixelFormat8bppGray); }), E_INVALIDARG);
  const std::pair<std::uint32_t, EBitmapContainerType> types[] = {
      {0, EBitmapContainerType::BMP}, {1, EBitmapContainerType::PNG}, {3, EBitmapContainerType::JPEG},
      {4, EBitmapContainerType::TIFF}, {6, EBitmapContainerType::HDPhoto}};
  for (const auto& [index, type] : types) EXPECT_EQ(ContainerTypeFromDecoderIndex(index), type);
  // Ico (2) and Gif (5) can be found as decoders but have no EBitmapContainerType, so they give
  // E_NOTIMPL; 7 is past the list and gives E_INVALIDARG.
  EXPECT_EQ(Thrown([] { ContainerTypeFromDecoderIndex(2); }), E_NOTIMPL);
  EXPECT_EQ(Thrown([] { ContainerTypeFromDecoderIndex(5); }), E_NOTIMPL);
  EXPECT_EQ(Thrown([] { ContainerTypeFromDecoderIndex(7); }), E_INVALIDARG);
  // This array is indexed by the enum value, not by the decoder index.
  EXPECT_EQ(EncoderContainerFormats[static_cast<int>(EBitmapContainerType::HDPhoto)], GUID_ContainerFormatWmp);
  EXPECT_EQ(EncoderContainerFormats[static_cast<int>(EBitmapContainerType::BMP)], GUID_ContainerFormatBmp);
}

TEST(WICTables, BgrFallback) {
  struct Case {
    SPixelFormat format;
    // The value 66 stands for no row. A 16-bit BGR format has none of its own, so the direct
    // search gives 66, while the search through a bitmap falls back to the RGB row with the same
    // layout: 21 for three channels, 22 for four. 8-bit BGR has its own row 12 and needs no
    // fallback.
    std::uint32_t direct, viaBitmap;
  };
  const Case cases[] = {
      {{3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::BGR, 0}, 66, 21},
      {{4, 2, EChannelType::UInt16, EAlphaMode::Straight, 3, EColorModel::BGR, 0}, 66, 22},
      {{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR, 0}, 12, 12},
      {{2, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR, 0}, 66, 66},
      {{3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::Gray, 0}, 66, 66},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindPixelFormatRow(c.format), c.direct);
    IBitmap* bitmap = nullptr;
    ASSERT_EQ(CreateBitmap(c.format, SBitmapSize{1, 1}, SResolution{96, 96}, &bitmap), S_OK);
    EXPECT_EQ(FindBitmapFormatRow(bitmap), c.viaBitmap);
    bitmap->Release();
  }
  EXPECT_EQ(Thrown([] { FindBitmapFormatRow(nullptr); }), E_POINTER);
}

// jxrlib's header declares most of the same pixel formats; its values must agree.
TEST(WICTables, AgreesWithJxrlibGuids) {
  std::ifstream header("/usr/include/jxrlib/JXRGlue.h");
  if (!header) GTEST_SKIP() << "jxrlib headers not installed";
  std::map<std::string, GUID> jxr;
  std::string line;
  while (std::getline(header, line)) {
    // Declared lines only: "DEFINE_GUID(GUID_PKPixelFormat<name>, 0x.., ...);" (commented ones start with //).
    const std::string prefix = "DEFINE_GUID(GUID_PKPixelFormat";
    if (line.rfind(prefix, 0) != 0) continue;
    char name[64] = {};
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    // Twelve conversions are the name, three integers and eight bytes. The width 63 leaves room
    // for the closing NUL in name, and a declaration that doesn't fit on one line is skipped.
    if (std::sscanf(line.c_str() + prefix.size(), "%63[A-Za-z0-9_], %x, %x, %x, %x, %x, %x, %x, %x, %x, %x, %x", name,
                    &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 12) {
      continue;
    }
    GUID g{d1, static_cast<std::uint16_t>(d2), static_cast<std::uint16_t>(d3), {}};
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(b[i]);
    jxr[name] = g;
  }
  // Without this floor, a changed header layout could leave the map empty and the loop below would
  // compare nothing.
  ASSERT_GT(jxr.size(), 40u);
  int compared = 0;
  for (std::uint32_t row = 0; row < kWICPixelFormatCount; ++row) {
    const auto found = jxr.find(kRowNames[row]);
    // Rows that jxrlib doesn't declare are passed over; the count at the end keeps a mass of
    // missing names from passing unnoticed.
    if (found == jxr.end()) continue;
    EXPECT_EQ(found->second, WICPixelFormats[row]) << kRowNames[row];
    ++compared;
  }
  EXPECT_GE(compared, 50);
}

}  // namespace
