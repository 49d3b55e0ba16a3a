/*
 * Checks how a pair of pixel formats becomes a channel map, and what the converter does when it
 * cannot build one. ConvertOnePixel runs a one-pixel conversion, after which the tests read the
 * map, alpha slot and gray flag from the converter's run. Each map entry belongs to a source
 * channel and holds the one-based number of its destination channel, or 0 if the map sends it
 * nowhere. A refused conversion must leave the destination bytes as they were and, for a source
 * with too many channels, the earlier map too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CBitmapConverter.h"
#include "TestFormats.h"

using namespace Korv;
using namespace Korv::Test;

namespace {

// Prepares a one-pixel conversion and answers its HRESULT.
HRESULT ConvertOnePixel(CBitmapConverter& converter, const SPixelFormat& s, const SPixelFormat& d,
                        std::vector<std::uint8_t>* destination = nullptr) {
  // Size and stride both equal one pixel, which makes a run of one row and one pixel. The local
  // buffers hold at least one byte, so a format without channels still gets a non-null pointer.
  const std::uint64_t sp = s.ChannelCount * s.BytesPerChannel;
  const std::uint64_t dp = d.ChannelCount * d.BytesPerChannel;
  std::vector<std::uint8_t> source = Canary(sp == 0 ? 1 : sp, 0x11);
  std::vector<std::uint8_t> local = Canary(dp == 0 ? 1 : dp, 0x22);
  std::vector<std::uint8_t>& target = destination != nullptr ? *destination : local;
  // A caller's buffer that is too small is replaced, so a test that compares its bytes afterwards
  // must pass at least dp bytes.
  if (target.size() < dp) target = Canary(dp, 0x22);
  return converter.ConvertBuffer(source.data(), sp, sp, &s, target.data(), dp, dp, &d);
}

// ChannelMap is a pointer to storage that a later conversion can rewrite, so the entries are
// copied out.
std::vector<std::uint64_t> Map(const CBitmapConverter& converter) {
  const SConversionRun& run = converter.GetRun();
  return std::vector<std::uint64_t>(run.ChannelMap, run.ChannelMap + run.ChannelMapLength);
}

using V = std::vector<std::uint64_t>;

// Colours are matched by meaning and alpha by its index. ARGB to BGRA32 gives {4, 3, 2, 1}: alpha
// goes to channel 4, red to 3, green to 2 and blue to 1. Gray takes the red channel alone, so
// BGR24 gives {0, 0, 1}. Generic channels are paired in order around the alpha: N4a to N3 skips
// the source's second channel and gives {1, 0, 2, 3}.
TEST(ChannelMap, FormatPairs) {
  const SPixelFormat rgbaFirst = Format(4, 1, CT::UInt8, AM::Straight, 0, CM::RGB);
  const SPixelFormat bgrx = Format(4, 1, CT::UInt8, AM::None, 0, CM::BGR);
  const SPixelFormat cmyk = Format(4, 1, CT::UInt8, AM::None, 0, CM::CMYK);
  const SPixelFormat grayAlpha0 = Format(2, 1, CT::UInt8, AM::Straight, 0, CM::Gray);
  const SPixelFormat grayAlpha1 = Format(2, 1, CT::UInt8, AM::Straight, 1, CM::Gray);
  const SPixelFormat mask = Format(1, 1, CT::UInt8, AM::Straight, 0, CM::AlphaOnly);
  const SPixelFormat n2 = Format(2, 1, CT::UInt8, AM::None, 0, CM::NChannel);
  const SPixelFormat n3 = Format(3, 1, CT::UInt8, AM::None, 0, CM::NChannel);
  const SPixelFormat n4 = Format(4, 1, CT::UInt8, AM::None, 0, CM::NChannel);
  const SPixelFormat n5 = Format(5, 1, CT::UInt8, AM::None, 0, CM::NChannel);
  const SPixelFormat n4a = Format(4, 1, CT::UInt8, AM::Premultiplied, 1, CM::NChannel);
  // AlphaSlot is the one-based alpha position in the destination, with 0 for none; it is set even
  // if the source has no alpha, as in RGB24 to BGRA32. With GrayExpansion the gray channel's entry
  // is 0, because the flag and not the map spreads that channel over the colours.
  const struct {
    const char* Name;
    SPixelFormat S, D;
    HRESULT Hr;
    V Map;
    std::uint64_t AlphaSlot;
    bool GrayExpansion;
  } cases[] = {
      {"RGB24>BGR24", kRGB24, kBGR24, S_OK, {3, 2, 1}, 0, false},
      {"RGB24>RGB24", kRGB24, kRGB24, S_OK, {1, 2, 3}, 0, false},
      {"BGRA32>RGB24", kBGRA32, kRGB24, S_OK, {3, 2, 1, 0}, 0, false},
      {"RGB24>BGRA32", kRGB24, kBGRA32, S_OK, {3, 2, 1}, 4, false},
      {"ARGB>BGRA32", rgbaFirst, kBGRA32, S_OK, {4, 3, 2, 1}, 4, false},
      {"BGRA32>ARGB", kBGRA32, rgbaFirst, S_OK, {4, 3, 2, 1}, 1, false},
      {"RGB24>Gray8", kRGB24, kGray8, S_OK, {1, 0, 0}, 0, false},
      {"BGR24>Gray8", kBGR24, kGray8, S_OK, {0, 0, 1}, 0, false},
      {"RGB24>GrayAlpha0", kRGB24, grayAlpha0, S_OK, {2, 0, 0}, 1, false},
      {"BGRA32>GrayAlpha1", kBGRA32, grayAlpha1, S_OK, {0, 0, 1, 2}, 2, false},
      {"Gray8>BGR24", kGray8, kBGR24, S_OK, {0}, 0, true},
      {"GrayAlpha1>BGRA32", grayAlpha1, kBGRA32, S_OK, {0, 4}, 4, true},
      {"BGRX>RGB24", bgrx, kRGB24, S_OK, {3, 2, 1, 0}, 0, false},
      {"CMYK>CMYK", cmyk, cmyk, S_OK, {1, 2, 3, 4}, 0, false},
      {"CMYK>RGB24", cmyk, kRGB24, S_OK, {1, 2, 3, 0}, 0, false},
      {"GrayAlpha1>Gray8", grayAlpha1, kGray8, S_OK, {1, 0}, 0, false},
      {"Gray8>GrayAlpha0", kGray8, grayAlpha0, S_OK, {2}, 1, false},
      {"Mask>Mask", mask, mask, S_OK, {1}, 1, false},
      {"N5>N3", n5, n3, S_OK, {1, 2, 3, 0, 0}, 0, false},
      {"N4a>N3", n4a, n3, S_OK, {1, 0, 2, 3}, 0, false},
      // A shorter source list pairs every source channel by position.
      {"Gray8>CMYK", kGray8, cmyk, S_OK, {1}, 0, false},
      {"RGB24>CMYK", kRGB24, cmyk, S_OK, {1, 2, 3}, 0, false},
      {"N2>N4", n2, n4, S_OK, {1, 2}, 0, false},
      {"N3>N4a", n3, n4a, S_OK, {1, 3, 4}, 2, false},
      {"Mask>N3", mask, n3, S_OK, {0}, 0, false},
      // Malformed colour layouts.
      {"RGB alpha on 3", kRGB24, Format(3, 1, CT::UInt8, AM::Straight, 2, CM::RGB), E_INVALIDARG, {}, 0, false},
      {"RGB alpha at 4", kRGB24, Format(5, 1, CT::UInt8, AM::Straight, 4, CM::RGB), E_INVALIDARG, {}, 0, false},
      {"RGB src alpha on 5", Format(5, 1, CT::UInt8, AM::Straight, 1, CM::RGB), kRGB24, E_INVALIDARG, {}, 0, false},
      {"RGB dst 2 channels", kRGB24, Format(2, 1, CT::UInt8, AM::None, 0, CM::RGB), E_INVALIDARG, {}, 0, false},
      {"RGB dst alpha Unset", kRGB24, Format(4, 1, CT::UInt8, AM::Unset, 3, CM::RGB), E_FAIL, {}, 0, false},
      {"Gray dst alpha Unset", kRGB24, Format(2, 1, CT::UInt8, AM::Unset, 1, CM::Gray), E_INVALIDARG, {}, 0, false},
      {"Gray dst alpha at 2", kRGB24, Format(3, 1, CT::UInt8, AM::Straight, 2, CM::Gray), E_INVALIDARG, {}, 0, false},
      {"Gray dst alpha on 1", kRGB24, Format(1, 1, CT::UInt8, AM::Straight, 0, CM::Gray), E_INVALIDARG, {}, 0, false},
      {"src alpha outside", Format(3, 1, CT::UInt8, AM::Straight, 3, CM::NChannel), n3, E_INVALIDARG, {}, 0, false},
  };
  for (const auto& c : cases) {
    CBitmapConverter converter;
    EXPECT_EQ(ConvertOnePixel(converter, c.S, c.D), c.Hr) << c.Name;
    // Failing rows list no map, so only their code is compared.
    if (c.Hr != S_OK) continue;
    EXPECT_EQ(Map(converter), c.Map) << c.Name;
    EXPECT_EQ(converter.GetRun().AlphaSlot, c.AlphaSlot) << c.Name;
    EXPECT_EQ(converter.GetRun().GrayExpansion, c.GrayExpansion) << c.Name;
    EXPECT_EQ(converter.GetRun().SourceFormat, c.S) << c.Name;
    EXPECT_EQ(converter.GetRun().DestinationFormat, c.D) << c.Name;
  }
}

// This CMYK format has no alpha slot, so nothing fills the fourth byte, unlike RGB24 to BGRA32,
// where the slot gets a fill value.
TEST(ChannelMap, ShorterSourceLeavesFurtherChannelsUnwritten) {
  CBitmapConverter converter;
  const SPixelFormat cmyk = Format(4, 1, CT::UInt8, AM::None, 0, CM::CMYK);
  const std::uint8_t source[3] = {10, 20, 30};
  std::uint8_t destination[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(converter.ConvertBuffer(source, 3, 3, &kRGB24, destination, 4, 4, &cmyk), S_OK);
  EXPECT_EQ(destination[0], 10);
  EXPECT_EQ(destination[1], 20);
  EXPECT_EQ(destination[2], 30);
  EXPECT_EQ(destination[3], 0xEE);
}

// Ten channels are more than the map can hold. A good conversion runs first so that there is a map
// to lose, and the refused one must change neither the map, the alpha slot nor the recorded source
// format.
TEST(ChannelMap, WideSourceLeavesTheMapAlone) {
  CBitmapConverter converter;
  ASSERT_EQ(ConvertOnePixel(converter, kBGRA32, kRGB24), S_OK);
  const V before = Map(converter);
  const SConversionRun run = converter.GetRun();
  const SPixelFormat wide = Format(10, 1, CT::UInt8, AM::None, 0, CM::NChannel);
  std::vector<std::uint8_t> destination = Canary(3);
  const std::vector<std::uint8_t> untouched = destination;
  EXPECT_EQ(ConvertOnePixel(converter, wide, kRGB24, &destination), E_FAIL);
  EXPECT_EQ(Map(converter), before);
  EXPECT_EQ(converter.GetRun().AlphaSlot, run.AlphaSlot);
  EXPECT_EQ(converter.GetRun().SourceFormat, run.SourceFormat);
  EXPECT_EQ(destination, untouched);
  // Every map entry past the source's channels stays zero.
  for (std::uint64_t i = 4; i < SConversionRun::kMaxChannels; ++i) EXPECT_EQ(run.ChannelMap[i], 0u);
}

// Alpha on a three-channel RGB format is refused during preparation, before pixels are touched.
TEST(ChannelMap, FailedPreparationWritesNoPixel) {
  CBitmapConverter converter;
  std::vector<std::uint8_t> destination = Canary(3);
  const std::vector<std::uint8_t> untouched = destination;
  EXPECT_EQ(ConvertOnePixel(converter, kRGB24, Format(3, 1, CT::UInt8, AM::Straight, 2, CM::RGB), &destination),
            E_INVALIDARG);
  EXPECT_EQ(destination, untouched);
}

TEST(ChannelMap, CreateConverter) {
  EXPECT_EQ(CreateBitmapConverter(nullptr), E_POINTER);
  IBitmapConverter* converter = nullptr;
  ASSERT_EQ(CreateBitmapConverter(&converter), S_OK);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(converter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  // Starts non-null so that the clearing on E_NOINTERFACE shows.
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(converter->QueryInterface(IID_IBitmap, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // A count of 0 shows that the successful query was balanced by its Release and that the failed
  // one took no reference.
  EXPECT_EQ(converter->Release(), 0u);
}

}  // namespace
