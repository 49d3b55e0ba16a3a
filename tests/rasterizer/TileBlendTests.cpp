// The blend handlers of image paints: the exact single-precision results of
// known cases, all 25 members against the double-precision source-over model,
// and the handler choice.
#include <gtest/gtest.h>

#include <typeinfo>

#include "BlendReference.h"
#include "CTileBlendHandlerT.h"
#include "TileTestSupport.h"

namespace KorvTest {
namespace {

using Korv::CTileBlendHandler;
using Korv::CTileBlendHandlerT;
using F = ERasterPixelFormat;
using T = ERasterColorType;

// One pixel of target `targetName` blended from one colour at cover 255 and
// opacity 1; with a cover array or with the single cover.
std::vector<double> BlendOne(T type, bool premultiplied, const char* targetName,
                             const std::vector<std::uint32_t>& color, const std::vector<double>& before,
                             bool coverArray) {
  // The target is a single pixel, and before supplies one value per channel; its size also decides
  // how many channels are read back.
  CTestImage target(targetName, 1, 1);
  for (std::uint32_t k = 0; k < before.size(); ++k) target.Set(0, 0, k, before[k]);
  auto handler = ChooseHandler(type, target.PixelFormat(), premultiplied);
  CColorRecords colors(type);
  colors.Add(color);
  // Both ways of passing the cover carry 255, so a caller can expect the same result from either.
  const std::uint8_t cover = 255;
  handler->BlendColorSpan(1, colors.Data(), coverArray ? &cover : nullptr, 255, 1.0f, target.Bytes());
  std::vector<double> after;
  for (std::uint32_t k = 0; k < before.size(); ++k) after.push_back(target.Get(0, 0, k));
  return after;
}

// A colour record ends with its alpha, while before and after hold one value per target channel.
// The two therefore differ in length for targets without alpha.
struct SExample {
  const char* label;
  T type;
  bool premultiplied;
  const char* target;
  std::vector<std::uint32_t> color;
  std::vector<double> before;
  std::vector<double> after;
};

TEST(TileBlendExamples, KnownResultsToTheBit) {
  // For premultiplied red the colour 250 exceeds its alpha and is limited to 128. Over 100 this
  // gives 128 + 100 * 127 / 255 = 177.8, stored as 177 because the fraction is cut off. Over an
  // empty gray-alpha pixel, 200 at alpha 128 stores 200 * 128 / 255 = 100. An alpha-only target
  // takes its alpha from the first value, so 0 there changes nothing even with 255 or 200 behind
  // it.
  const SExample examples[] = {
      {"gray 200 over 10", T::Gray8, false, "Gray8", {200, 255}, {10}, {200}},
      {"gray 1 over 3 truncates", T::Gray8, false, "Gray8", {1, 255}, {3}, {0}},
      {"gray 1 over 0", T::Gray8, false, "Gray8", {1, 255}, {0}, {1}},
      {"premultiplied red over 0", T::Rgba8, true, "Rgb8", {250, 0, 0, 128}, {0, 0, 0}, {128, 0, 0}},
      {"premultiplied red over 100", T::Rgba8, true, "Rgb8", {250, 0, 0, 128}, {100, 0, 0}, {177, 0, 0}},
      {"half alpha over empty gray-alpha", T::Gray8, false, "Graya8", {200, 128}, {0, 0}, {100, 128}},
      {"alpha-only value 0", T::Gray8, false, "Alpha8", {0, 255}, {77}, {77}},
      {"alpha-only value 0, premultiplied", T::Gray8, true, "Alpha8", {0, 200}, {200}, {200}},
  };
  for (const SExample& e : examples) {
    for (bool coverArray : {true, false}) {
      SCOPED_TRACE(std::string(e.label) + (coverArray ? ", cover array" : ", single cover"));
      EXPECT_EQ(BlendOne(e.type, e.premultiplied, e.target, e.color, e.before, coverArray), e.after);
    }
  }
}

TEST(TileBlendExamples, BgrTargetsTakeRedInTheThirdElement) {
  const std::vector<std::uint32_t> color8 = {200, 90, 30, 180};
  // These are the 8-bit values times 257, which maps 255 to 65535, so both depths blend the same
  // colour: 200 * 257 = 51400.
  const std::vector<std::uint32_t> color16 = {51400, 23130, 7710, 46260};
  struct SPair {
    T type;
    const char* rgb;
    const char* bgr;
    const std::vector<std::uint32_t>* color;
  } pairs[] = {{T::Rgba8, "Rgb8", "Bgr8", &color8},      {T::Rgba8, "Rgba8", "Bgra8", &color8},
               {T::Rgba16, "Rgb16", "Bgr16", &color16}, {T::Rgba16, "Rgba16", "Bgra16", &color16}};
  for (const SPair& p : pairs) {
    for (bool premultiplied : {false, true}) {
      SCOPED_TRACE(std::string(p.bgr) + (premultiplied ? " premultiplied" : " straight"));
      // The fourth letter tells "Rgba8" from "Rgb16", which are equally long. The length test
      // alone would not separate them.
      const bool alpha = std::string(p.rgb).size() > 4 && p.rgb[3] == 'a';
      const double m = p.type == T::Rgba16 ? 65535 : 255;
      std::vector<double> rgbBefore = {0.1 * m, 0.5 * m, 0.9 * m};
      if (alpha) rgbBefore.push_back(0.3 * m);
      // The same starting colour is laid out in the other channel order, so any difference in the
      // results comes from the handler and not from the target.
      std::vector<double> bgrBefore = {rgbBefore[2], rgbBefore[1], rgbBefore[0]};
      if (alpha) bgrBefore.push_back(rgbBefore[3]);
      // Whole numbers are what the target can store: 0.1 * 255 = 25.5 becomes 25. Without this the
      // last check of the loop would compare a stored integer with a fraction and could never
      // fail.
      for (double& v : rgbBefore) v = std::floor(v);
      for (double& v : bgrBefore) v = std::floor(v);
      const auto rgb = BlendOne(p.type, premultiplied, p.rgb, *p.color, rgbBefore, true);
      const auto bgr = BlendOne(p.type, premultiplied, p.bgr, *p.color, bgrBefore, true);
      EXPECT_EQ(bgr[0], rgb[2]);
      EXPECT_EQ(bgr[1], rgb[1]);
      EXPECT_EQ(bgr[2], rgb[0]);
      if (alpha) {
        EXPECT_EQ(bgr[3], rgb[3]);
      }
      // Guards against a handler that writes nothing, which would satisfy the swapped comparisons
      // above because the starting values are swapped too.
      EXPECT_NE(rgb[0], rgbBefore[0]);
    }
  }
}

// Every colour channel of an RGB target takes, to the bit, what a gray target
// of the same alpha kind makes of that channel alone: the colour channels
// share one formula however many are blended at once.
TEST(TileBlendExamples, ColorChannelsBlendAsGrayOnesToTheBit) {
  // Each colour target is paired with a gray one of the same depth and the same presence of alpha,
  // since the formula differs between targets with and without alpha.
  struct SPair {
    T type;
    const char* rgb;
    T grayType;
    const char* gray;
  } pairs[] = {{T::Rgba8, "Rgb8", T::Gray8, "Gray8"},       {T::Rgba8, "Bgr8", T::Gray8, "Gray8"},
               {T::Rgba8, "Rgba8", T::Gray8, "Graya8"},     {T::Rgba8, "Bgra8", T::Gray8, "Graya8"},
               {T::Rgba16, "Rgb16", T::Gray16, "Gray16"},   {T::Rgba16, "Bgra16", T::Gray16, "Graya16"}};
  std::mt19937 rng(1218);
  constexpr std::uint32_t width = 40;
  for (const SPair& p : pairs) {
    const double n = IsWide(p.type) ? 65535.0 : 255.0;
    std::uniform_int_distribution<std::uint32_t> channel(0, static_cast<std::uint32_t>(n));
    std::uniform_int_distribution<int> byte(0, 255);
    for (bool premultiplied : {false, true}) {
      for (bool coverArray : {false, true}) {
        SCOPED_TRACE(std::string(p.rgb) + (premultiplied ? " premultiplied" : " straight") +
                     (coverArray ? ", cover array" : ", single cover"));
        CTestImage rgb(p.rgb, width, 1);
        RandomFill(rgb, rng);
        const SPixelFormat f = rgb.PixelFormat();
        const bool alpha = f.AlphaMode != EAlphaMode::None;
        const bool bgr = p.rgb[0] == 'B';
        std::vector<std::vector<std::uint32_t>> records;
        std::vector<std::uint8_t> covers(width);
        CColorRecords colors(p.type);
        for (std::uint32_t i = 0; i < width; ++i) {
          std::vector<std::uint32_t> c = {channel(rng), channel(rng), channel(rng), channel(rng)};
          // Forces some opaque and some fully transparent records among the random ones. At i = 0
          // and 35 both conditions hold and the later one wins, leaving alpha 0. Colours are not
          // limited to their alpha, so premultiplied records may exceed it.
          if (i % 5 == 0) c[3] = static_cast<std::uint32_t>(n);
          if (i % 7 == 0) c[3] = 0;
          colors.Add(c);
          records.push_back(c);
          covers[i] = static_cast<std::uint8_t>(byte(rng));
        }
        const std::uint8_t cover = 201;
        const float opacity = 0.83f;

        // The gray targets start from the RGB target's elements.
        std::vector<CTestImage> grays;
        for (std::uint32_t c = 0; c < 3; ++c) {
          grays.emplace_back(p.gray, width, 1);
          // Finds where channel c of the record lives in the target: for a BGR target red, c = 0,
          // is element 2, and green stays at 1.
          const std::uint32_t element = bgr ? 2 - c : c;
          for (std::uint32_t x = 0; x < width; ++x) {
            grays[c].Set(x, 0, 0, rgb.Get(x, 0, element));
            if (alpha) grays[c].Set(x, 0, 1, rgb.Get(x, 0, 3));
          }
        }
        // The colour target is blended in place, so this must come after the gray targets have
        // copied its starting elements.
        ChooseHandler(p.type, f, premultiplied)
            ->BlendColorSpan(width, colors.Data(), coverArray ? covers.data() : nullptr, cover, opacity, rgb.Bytes());
        for (std::uint32_t c = 0; c < 3; ++c) {
          CColorRecords gray(p.grayType);
          // Each gray record takes one colour channel together with the shared alpha, so the three
          // gray blends use the same weights as the colour blend.
          for (const auto& r : records) gray.Add({r[c], r[3]});
          ChooseHandler(p.grayType, grays[c].PixelFormat(), premultiplied)
              ->BlendColorSpan(width, gray.Data(), coverArray ? covers.data() : nullptr, cover, opacity,
                               grays[c].Bytes());
          const std::uint32_t element = bgr ? 2 - c : c;
          for (std::uint32_t x = 0; x < width; ++x) {
            ASSERT_EQ(rgb.Get(x, 0, element), grays[c].Get(x, 0, 0)) << "channel " << c << " pixel " << x;
            if (alpha) {
              // The alpha result must agree with each of the three gray targets, as it depends on
              // the record's alpha and not on the colour channel beside it.
              ASSERT_EQ(rgb.Get(x, 0, 3), grays[c].Get(x, 0, 1)) << "alpha, pixel " << x;
            }
          }
        }
      }
    }
  }
}

// Spans of every length up to 13 whose last pixel ends the target's memory
// give, pixel by pixel, what spans of one pixel give, and read or write
// nothing past their end (the sanitizers watch the heap block's edge).
TEST(TileBlendExamples, LongSpansAgreeWithSinglePixelsAndStayInside) {
  std::mt19937 rng(1219);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const char* name : {"Rgb8", "Bgr8", "Rgba8", "Bgra8"}) {
    const SPixelFormat f = Format(name);
    // The formats in this test use one byte per channel, so the channel count is also the pixel
    // size in bytes.
    const std::uint32_t pixel = f.ChannelCount;
    for (bool premultiplied : {false, true}) {
      auto handler = ChooseHandler(T::Rgba8, f, premultiplied);
      for (bool coverArray : {false, true}) {
        // Lengths from 1 to 13 give every remainder of a division by 4 or by 8, so a loop that
        // takes pixels in such groups is tested with each possible tail.
        for (std::uint32_t len = 1; len <= 13; ++len) {
          SCOPED_TRACE(std::string(name) + (premultiplied ? " premultiplied" : " straight") +
                       (coverArray ? ", cover array" : ", single cover") + ", length " + std::to_string(len));
          CColorRecords colors(T::Rgba8);
          std::vector<std::uint8_t> covers(len);
          // Sized to exactly the span's pixels, with no padding, so the first byte past the last
          // pixel is already outside the vector.
          std::vector<std::uint8_t> span(static_cast<std::size_t>(len) * pixel);
          for (std::uint32_t i = 0; i < len; ++i) {
            std::vector<std::uint32_t> c(4);
            for (auto& v : c) v = static_cast<std::uint32_t>(byte(rng));
            // Mixes in opaque colours and, through the covers below, pixels of cover 0, so that
            // both occur at changing places beside ordinary pixels.
            if (i % 3 == 0) c[3] = 255;
            colors.Add(c);
            covers[i] = static_cast<std::uint8_t>(i % 4 == 2 ? 0 : byte(rng));
          }
          for (auto& b : span) b = static_cast<std::uint8_t>(byte(rng));
          // The copy must be taken before the long span is blended, because both runs have to
          // start from the same bytes.
          std::vector<std::uint8_t> single = span;
          const std::uint8_t* array = coverArray ? covers.data() : nullptr;
          handler->BlendColorSpan(len, colors.Data(), array, 180, 0.9f, span.data());
          for (std::uint32_t i = 0; i < len; ++i) {
            // Repeats the span one pixel at a time. Record, cover and target all advance by the
            // same index: 4 channels per record, one cover, and 3 or 4 bytes of target.
            handler->BlendColorSpan(1, colors.Data() + 4 * i, coverArray ? &covers[i] : nullptr, 180, 0.9f,
                                    single.data() + static_cast<std::size_t>(i) * pixel);
          }
          EXPECT_EQ(span, single);
        }
      }
    }
  }
}

// A span of random colours across row 1 of a three-row target with padded
// rows: the model's result within one step on that row, every other byte
// (rows 0 and 2, the row padding, pixels of cover 0) unchanged.
struct SSweep {
  STileTarget target;
  bool premultiplied;
  float opacity;
  int covers;  // 0 none, 1 an array with zeros, 2 an array without zeros
};

// Blends row 1 once, then checks it twice: against the double-precision model within the
// tolerance, and byte by byte for everything that had to stay unchanged. The generator is passed
// by reference, so each sweep gets new data but depends on the sweeps before it.
void RunSweep(const SSweep& s, std::mt19937& rng) {
  const T type = Korv::RasterColorTypeOf(s.target.format);
  const std::uint32_t width = 29;
  const SPixelFormat f = Format(s.target.name);
  const std::uint64_t pixel = f.ChannelCount * f.BytesPerChannel;
  // Three bytes of padding follow each row, so a span that runs past its last pixel changes bytes
  // that the final loop compares. For 29 pixels of three 8-bit channels the stride is 87 + 3 = 90.
  CTestImage target(f, width, 3, pixel * width + 3, 1);
  RandomFill(target, rng);
  const std::vector<std::uint8_t> before = target.Snapshot();
  auto handler = ChooseHandler(type, f, s.premultiplied);

  const double n = IsWide(type) ? 65535.0 : 255.0;
  std::uniform_int_distribution<std::uint32_t> channel(0, static_cast<std::uint32_t>(n));
  std::uniform_int_distribution<int> byte(0, 255);
  CColorRecords colors(type);
  std::vector<std::uint8_t> covers(width);
  for (std::uint32_t i = 0; i < width; ++i) {
    std::vector<std::uint32_t> c;
    for (std::uint32_t k = 0; k < RecordChannels(type); ++k) c.push_back(channel(rng));
    // About one record in eight gets alpha 0 and one in eight full alpha. Purely random 16-bit
    // values would almost never reach these ends.
    const int pick = byte(rng) % 8;
    if (pick == 0) c.back() = 0;
    if (pick == 1) c.back() = static_cast<std::uint32_t>(n);
    colors.Add(c);
    covers[i] = static_cast<std::uint8_t>(byte(rng));
    // Mode 1 forces a zero at every fourth pixel, while mode 2 replaces zeros by 1. The two let a
    // handler be tested with and without pixels it has to leave alone.
    if (s.covers == 1 && i % 4 == 1) covers[i] = 0;
    if (s.covers == 2 && covers[i] == 0) covers[i] = 1;
  }
  // The single cover lies between 1 and 255. Zero is left out because it would turn the whole
  // sweep into a blend that writes nothing; another test covers that.
  const std::uint8_t cover = static_cast<std::uint8_t>(1 + byte(rng) % 255);
  handler->BlendColorSpan(width, colors.Data(), s.covers != 0 ? covers.data() : nullptr, cover, s.opacity,
                          target.ElementAddress(0, 1, 0));

  // This first collects the target as it is after the call, for all three rows. Row 1 is then
  // overwritten by the model, while rows 0 and 2 compare equal to themselves here and are really
  // checked by the byte loop at the end.
  std::vector<double> expected;
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t k = 0; k < f.ChannelCount; ++k) expected.push_back(target.Get(x, y, k));
  // Recompute row 1 from the bytes before the call.
  CTestImage original(f, width, 3, pixel * width + 3, 1);
  // The second image has the same format, size and stride, so the saved bytes fit and can be read
  // as channel values again.
  std::memcpy(original.Bytes(), before.data(), before.size());
  for (std::uint32_t x = 0; x < width; ++x) {
    // Row 1 starts width pixels into the list, and each pixel takes ChannelCount values. The model
    // blends in place, so the loop below first loads the values from before the call.
    double* d = &expected[(static_cast<std::size_t>(width) + x) * f.ChannelCount];
    for (std::uint32_t k = 0; k < f.ChannelCount; ++k) d[k] = original.Get(x, 1, k);
    // An array, when given, takes the place of the single cover. Cover and opacity then multiply
    // into one weight: 204 at opacity 0.37 gives 0.8 * 0.37 = 0.296.
    const std::uint8_t k8 = s.covers != 0 ? covers[x] : cover;
    ReferenceTileBlendPixel(s.target.format, f, colors, x, s.premultiplied, k8 / 255.0 * s.opacity, d);
  }
  ExpectMatchesReference(target, expected);

  const std::vector<std::uint8_t> after = target.Snapshot();
  const std::size_t rowStart = target.Stride();
  // Works on raw bytes and exactly, unlike the comparison with the model, because the padding
  // belongs to no channel and an unchanged pixel may not differ by even one step.
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool onRow = i >= rowStart && i < rowStart + pixel * width;
    // Dividing the offset within the row by the pixel size gives the pixel's index. The test of
    // onRow comes first and keeps that index below width.
    const bool zeroCover = onRow && s.covers != 0 && covers[(i - rowStart) / pixel] == 0;
    if (!onRow || zeroCover || s.opacity == 0.0f) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i << " changed";
    }
  }
}

TEST(TileBlendOracle, AllMembersAgainstSourceOverModel) {
  std::mt19937 rng(2027);
  for (const STileTarget& t : TileTargets()) {
    for (bool premultiplied : {false, true}) {
      if (t.format == F::Alpha8 && premultiplied) continue;  // one member serves both
      // Two opacities and three cover modes make six sweeps for each target and source kind. Full
      // opacity is included beside a partial one so that cover alone sets the weight in half of
      // them.
      for (float opacity : {0.37f, 1.0f}) {
        for (int covers : {0, 1, 2}) {
          SCOPED_TRACE(std::string(t.name) + (premultiplied ? " premultiplied" : " straight") + " opacity " +
                       std::to_string(opacity) + " covers " + std::to_string(covers));
          RunSweep({t, premultiplied, opacity, covers}, rng);
        }
      }
    }
  }
}

TEST(TileBlendOracle, NothingWrittenAtZeroOpacityOrZeroCover) {
  std::mt19937 rng(7);
  for (const STileTarget& t : TileTargets()) {
    for (bool premultiplied : {false, true}) {
      const T type = Korv::RasterColorTypeOf(t.format);
      CTestImage target(t.name, 8, 1);
      RandomFill(target, rng);
      const auto before = target.Snapshot();
      auto handler = ChooseHandler(type, target.PixelFormat(), premultiplied);
      CColorRecords colors(type);
      // Full values in every channel would show up on almost any random target, so a blend that
      // wrongly takes place is unlikely to go unnoticed.
      for (int i = 0; i < 8; ++i) colors.Add(std::vector<std::uint32_t>(RecordChannels(type), IsWide(type) ? 65535u : 255u));
      const std::vector<std::uint8_t> full(8, 255);
      SCOPED_TRACE(t.name);
      // Four calls follow without resetting the target: opacity 0 with an array and with a single
      // cover, then a single cover of 0, then an array of zeros. In the last one the single cover
      // is 255, so the array has to take precedence.
      handler->BlendColorSpan(8, colors.Data(), full.data(), 255, 0.0f, target.Bytes());
      handler->BlendColorSpan(8, colors.Data(), nullptr, 255, 0.0f, target.Bytes());
      handler->BlendColorSpan(8, colors.Data(), nullptr, 0, 1.0f, target.Bytes());
      const std::vector<std::uint8_t> zeros(8, 0);
      handler->BlendColorSpan(8, colors.Data(), zeros.data(), 255, 1.0f, target.Bytes());
      EXPECT_EQ(target.Snapshot(), before);
    }
  }
}

TEST(TileBlendOracle, GrayAlphaTargetsBlendAlikeWhateverTheirAlphaMode) {
  for (const char* name : {"Graya8", "Graya16"}) {
    for (bool premultiplied : {false, true}) {
      std::mt19937 rng(11);
      const T type = std::string(name) == "Graya8" ? T::Gray8 : T::Gray16;
      CTestImage straight(std::string(name) + " straight", 16, 1);
      CTestImage premul(std::string(name) + " premul", 16, 1);
      RandomFill(straight, rng);
      // Both targets start from identical bytes and differ only in the alpha mode of their format,
      // so any difference at the end comes from that mode.
      std::memcpy(premul.Bytes(), straight.Bytes(), straight.DataSize());
      CColorRecords colors(type);
      std::vector<std::uint8_t> covers;
      std::uniform_int_distribution<std::uint32_t> v(0, IsWide(type) ? 65535 : 255);
      for (int i = 0; i < 16; ++i) {
        colors.Add({v(rng), v(rng)});
        // For 16-bit colours the cast keeps the low eight bits, so the covers still spread over 0
        // to 255.
        covers.push_back(static_cast<std::uint8_t>(v(rng)));
      }
      for (const CTestImage* target : {&straight, &premul}) {
        auto handler = ChooseHandler(type, target->PixelFormat(), premultiplied);
        // The second call blends over the result of the first, so the final comparison covers the
        // array and the single cover together. The 0 passed here is not the weight in use, since
        // an array is given.
        handler->BlendColorSpan(16, colors.Data(), covers.data(), 0, 0.8f, target->Bytes());
        handler->BlendColorSpan(16, colors.Data(), nullptr, 200, 0.8f, target->Bytes());
      }
      EXPECT_EQ(straight.Snapshot(), premul.Snapshot()) << name;
    }
  }
}

// The member type each raster format and source kind should get.
template <F Format>
const std::type_info& MemberOf(bool premultiplied) {
  // An alpha-only target has a single member, so the source kind is ignored and a premultiplied
  // source expects the same type as a straight one.
  if constexpr (Format == F::Alpha8) {
    return typeid(CTileBlendHandlerT<Format, EAlphaMode::Straight>);
  } else {
    return premultiplied ? typeid(CTileBlendHandlerT<Format, EAlphaMode::Premultiplied>)
                         : typeid(CTileBlendHandlerT<Format, EAlphaMode::Straight>);
  }
}

const std::type_info& Member(F format, bool premultiplied) {
  using Fn = const std::type_info& (*)(bool);
  // The table is indexed by the numeric value of the format, so its order must follow the
  // enumeration. Twelve formats with two members each and Alpha8 with one make 25 members.
  static const Fn table[] = {MemberOf<F::Alpha8>,  MemberOf<F::Gray8>,      MemberOf<F::Gray16>,
                             MemberOf<F::GrayAlpha8>, MemberOf<F::GrayAlpha16>, MemberOf<F::Rgb24>,
                             MemberOf<F::Bgr24>,   MemberOf<F::Rgb48>,      MemberOf<F::Bgr48>,
                             MemberOf<F::Rgba32>,  MemberOf<F::Bgra32>,     MemberOf<F::Rgba64>,
                             MemberOf<F::Bgra64>};
  return table[static_cast<int>(format)](premultiplied);
}

// Takes a plain number so that rows can also use 3, a mode refused for gray targets but left
// unread for alpha-only and three-channel ones. In the rows 1 stands for straight and 2 for
// premultiplied alpha.
SPixelFormat WithAlphaMode(const char* name, int mode) {
  SPixelFormat f = Format(name);
  f.AlphaMode = static_cast<EAlphaMode>(mode);
  return f;
}

// What becomes of the handler the caller already held: exchanged for a new one, left untouched, or
// released so that the pointer is null.
enum class EPrevious { Replaced, Kept, Dropped };

// One call of the choice with its expected outcome. The fields format and premultiplied are read
// only when previous is Replaced; in the refused rows they are fillers.
struct SChoice {
  const char* label;
  T type;
  SPixelFormat target;
  SPixelFormat source;
  HRESULT hr;
  F format;  // on success
  bool premultiplied;
  EPrevious previous;
};

TEST(TileBlendChoice, EveryRowOfTheChoice) {
  const EPrevious R = EPrevious::Replaced, K = EPrevious::Kept, D = EPrevious::Dropped;
  // For gray colour types E_NOTIMPL keeps the old handler and E_INVALIDARG drops it. For RGBA
  // types the side at fault decides: a refused source keeps it, a refused target drops it. Rows
  // with two faults fix the order of the checks, such as a source of alpha mode 3 with a gray
  // target, which must report the source.
  const SChoice rows[] = {
      {"gray8 plain", T::Gray8, Format("Gray8"), Format("Graya8"), S_OK, F::Gray8, false, R},
      {"gray8 plain premultiplied", T::Gray8, Format("Gray8"), Format("Graya8 premul"), S_OK, F::Gray8, true, R},
      {"gray8 opaque source", T::Gray8, Format("Gray8"), Format("Gray8"), S_OK, F::Gray8, false, R},
      {"gray-alpha8", T::Gray8, Format("Graya8"), Format("Graya8"), S_OK, F::GrayAlpha8, false, R},
      {"gray-alpha8 premultiplied target", T::Gray8, Format("Graya8 premul"), Format("Graya8 premul"), S_OK,
       F::GrayAlpha8, true, R},
      {"alpha8", T::Gray8, Format("Alpha8"), Format("Alpha8"), S_OK, F::Alpha8, false, R},
      {"alpha8 from premultiplied", T::Gray8, Format("Alpha8"), Format("Graya8 premul"), S_OK, F::Alpha8, true, R},
      {"alpha8 alpha mode unread", T::Gray8, WithAlphaMode("Alpha8", 3), Format("Gray8"), S_OK, F::Alpha8, false, R},
      {"gray8 into colour target", T::Gray8, Format("Rgb8"), Format("Gray8"), E_NOTIMPL, F::Gray8, false, K},
      {"colour image into gray8", T::Gray8, Format("Gray8"), Format("Rgba8"), E_NOTIMPL, F::Gray8, false, K},
      {"cmyk image into gray8", T::Gray8, Format("Gray8"), Format("Cmyk8"), E_NOTIMPL, F::Gray8, false, K},
      {"gray8 target alpha mode 3", T::Gray8, WithAlphaMode("Gray8", 3), Format("Gray8"), E_INVALIDARG, F::Gray8,
       false, D},
      {"gray16 plain", T::Gray16, Format("Gray16"), Format("Graya16"), S_OK, F::Gray16, false, R},
      {"gray-alpha16", T::Gray16, Format("Graya16 premul"), Format("Graya16 premul"), S_OK, F::GrayAlpha16, true, R},
      {"alpha-only target for gray16", T::Gray16, Format("Alpha8"), Format("Gray16"), E_NOTIMPL, F::Gray8, false, K},
      {"alpha-only image into gray16", T::Gray16, Format("Gray16"), Format("Alpha16"), E_NOTIMPL, F::Gray8, false, K},
      {"gray16 target alpha mode 3", T::Gray16, WithAlphaMode("Gray16", 3), Format("Gray16"), E_INVALIDARG,
       F::Gray8, false, D},
      {"rgb24", T::Rgba8, Format("Rgb8"), Format("Rgba8"), S_OK, F::Rgb24, false, R},
      {"bgr24 premultiplied", T::Rgba8, Format("Bgr8"), Format("Bgra8 premul"), S_OK, F::Bgr24, true, R},
      {"rgba32 from opaque", T::Rgba8, Format("Rgba8"), Format("Bgr8"), S_OK, F::Rgba32, false, R},
      {"bgra32", T::Rgba8, Format("Bgra8"), Format("Rgba8 premul"), S_OK, F::Bgra32, true, R},
      {"three channels, straight alpha", T::Rgba8, WithAlphaMode("Rgb8", 1), Format("Rgba8"), S_OK, F::Rgb24,
       false, R},
      {"three channels, premultiplied alpha", T::Rgba8, WithAlphaMode("Bgr8", 2), Format("Rgba8 premul"), S_OK,
       F::Bgr24, true, R},
      {"three channels, alpha mode 3", T::Rgba8, WithAlphaMode("Rgb8", 3), Format("Rgba8"), S_OK, F::Rgb24, false,
       R},
      {"gray image into rgba8", T::Rgba8, Format("Rgb8"), Format("Graya8"), E_NOTIMPL, F::Gray8, false, K},
      {"cmyk image before its alpha mode", T::Rgba8, Format("Rgb8"), WithAlphaMode("Cmyk8", 3), E_NOTIMPL, F::Gray8,
       false, K},
      {"source alpha mode 3 before the target", T::Rgba8, Format("Gray8"), WithAlphaMode("Rgba8", 3), E_INVALIDARG,
       F::Gray8, false, K},
      {"gray target for rgba8", T::Rgba8, Format("Gray8"), Format("Rgba8"), E_NOTIMPL, F::Gray8, false, D},
      {"16-bit target for rgba8", T::Rgba8, Format("Rgb16"), Format("Rgba8"), E_NOTIMPL, F::Gray8, false, D},
      {"four channels, alpha mode 3", T::Rgba8, WithAlphaMode("Rgba8", 3), Format("Rgba8"), E_INVALIDARG, F::Gray8,
       false, D},
      {"rgb48", T::Rgba16, Format("Rgb16"), Format("Rgba16"), S_OK, F::Rgb48, false, R},
      {"bgr48 premultiplied", T::Rgba16, Format("Bgr16"), Format("Rgba16 premul"), S_OK, F::Bgr48, true, R},
      {"rgba64", T::Rgba16, Format("Rgba16"), Format("Rgba16"), S_OK, F::Rgba64, false, R},
      {"bgra64 premultiplied", T::Rgba16, Format("Bgra16"), Format("Rgba16 premul"), S_OK, F::Bgra64, true, R},
      {"three 16-bit channels, straight alpha", T::Rgba16, WithAlphaMode("Rgb16", 1), Format("Rgba16"), S_OK,
       F::Rgb48, false, R},
      {"8-bit target for rgba16", T::Rgba16, Format("Rgba8"), Format("Rgba16"), E_NOTIMPL, F::Gray8, false, D},
      {"cmyk target, refused by the raster rule", T::Rgba16, Format("Cmyk16"), Format("Rgba16"), E_INVALIDARG, F::Gray8, false, D},
  };
  for (const SChoice& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row starts with a real handler in place, because an empty pointer could not tell Kept
    // from Dropped.
    std::unique_ptr<CTileBlendHandler> handler = std::make_unique<CTileBlendHandlerT<F::Gray8, EAlphaMode::Straight>>();
    // Serves only for comparing addresses and must not be dereferenced after the call, when the
    // object may already be gone.
    CTileBlendHandler* const previous = handler.get();
    // The wrapper turns the outcome into an HRESULT, so the test continues after a refusal and can
    // look at what is left in handler.
    EXPECT_EQ(CaughtHr([&] { Korv::SelectTileBlendHandler(row.type, row.target, row.source, handler); }), row.hr);
    switch (row.previous) {
      case EPrevious::Replaced:
        // Must stop the test on failure, since the next line dereferences the pointer to get the
        // type of the object behind it.
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(typeid(*handler), Member(row.format, row.premultiplied));
        break;
      case EPrevious::Kept:
        EXPECT_EQ(handler.get(), previous);
        break;
      case EPrevious::Dropped:
        EXPECT_EQ(handler, nullptr);
        break;
    }
  }
}

TEST(TileBlendChoice, ThreeChannelTargetWithAlphaStaysInsideItsPixels) {
  for (const char* name : {"Rgb8", "Rgb16"}) {
    // All three modes claim alpha for a format that has only three channels. The handler must go
    // by the channel count and step three elements per pixel.
    for (int mode : {1, 2, 3}) {
      SCOPED_TRACE(std::string(name) + " alpha mode " + std::to_string(mode));
      const T type = std::string(name) == "Rgb8" ? T::Rgba8 : T::Rgba16;
      const SPixelFormat f = WithAlphaMode(name, mode);
      CTestImage target(f, 6, 2);
      // Starting from black, an opaque white blend changes each colour element, so an element the
      // handler skips stays at 0 and fails the last check.
      target.Fill({0, 0, 0});
      const auto before = target.Snapshot();
      auto handler = ChooseHandler(type, f, false);
      CColorRecords colors(type);
      const std::uint32_t full = IsWide(type) ? 65535 : 255;
      for (int i = 0; i < 6; ++i) colors.Add({full, full, full, full});
      // The last row: a four-channel member would run past the buffer.
      handler->BlendColorSpan(6, colors.Data(), nullptr, 255, 1.0f, target.ElementAddress(0, 1, 0));
      const auto after = target.Snapshot();
      const std::size_t row = target.Stride();
      // Row 0 lies before the blended row and must stay as it was, which catches writes that start
      // too early.
      EXPECT_TRUE(std::equal(after.begin(), after.begin() + row, before.begin()));
      // One step below the maximum is allowed for truncation, so 254 and 255 both pass for 8 bits.
      // Reaching the last pixel also shows that the spacing is right across the row.
      for (std::uint32_t x = 0; x < 6; ++x)
        for (std::uint32_t k = 0; k < 3; ++k) EXPECT_GE(target.Get(x, 1, k), full - 1.0);
    }
  }
}

}  // namespace
}  // namespace KorvTest
