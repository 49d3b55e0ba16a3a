// Outlines the accessor builds in its own sized stores against the same
// outlines converted segment by segment into the caller's buffers: the same
// types, values and kinds, in float and double, for hand-written glyphs (one
// whose records outgrow the first records buffer) and installed fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CException.h"
#include "CGlyphAccessor.h"
#include "CPointBuffer.h"
#include "FontTestStreams.h"
#include "TestFontBuilder.h"

namespace {

using Korv::CGlyphAccessor;
using KorvTest::Bytes;

CComPtr<Korv::IPointBuffer> Buffer(int precision) {
  CComPtr<Korv::IPointBuffer> b;
  EXPECT_EQ(Korv::CreatePointBuffer(precision, &b), S_OK);
  return b;
}

// Types, value bytes, kinds and flags of two buffers are equal.
void ExpectSame(Korv::IPointBuffer* a, Korv::IPointBuffer* b, const std::string& what) {
  ASSERT_EQ(a->GetPrecision(), b->GetPrecision()) << what;
  void* pa = nullptr;
  void* pb = nullptr;
  std::size_t sa = 0, ca = 0, sb = 0, cb = 0;
  ASSERT_EQ(a->GetPoints(&pa, &sa, &ca), S_OK) << what;
  ASSERT_EQ(b->GetPoints(&pb, &sb, &cb), S_OK) << what;
  ASSERT_EQ(ca, cb) << what;
  ASSERT_EQ(sa, sb) << what;
  EXPECT_TRUE(sa == 0 || std::memcmp(pa, pb, sa) == 0) << what;
  const std::uint8_t* ta = nullptr;
  const std::uint8_t* tb = nullptr;
  std::size_t na = 0, nb = 0;
  ASSERT_EQ(a->GetTypes(&ta, &na), S_OK) << what;
  ASSERT_EQ(b->GetTypes(&tb, &nb), S_OK) << what;
  ASSERT_EQ(na, nb) << what;
  EXPECT_TRUE(na == 0 || std::memcmp(ta, tb, na) == 0) << what;
  Korv::EPathKindMask ka{}, kb{};
  EXPECT_EQ(a->GetKindMask(&ka), b->GetKindMask(&kb)) << what;
  EXPECT_EQ(ka, kb) << what;
  EXPECT_EQ(a->HasUnstrokedSegments(), b->HasUnstrokedSegments()) << what;
  EXPECT_EQ(a->HasUnfilledFigures(), b->HasUnfilledFigures()) << what;
}

// Fetches every glyph (and glyphs past the count) both ways, plain then bold.
void CompareFetches(const Bytes& bytes, const std::u16string& family, USHORT em, USHORT glyphs) {
  const CComPtr<ILockStream> stream = KorvTest::MakeLockStream(bytes);
  for (int precision = 0; precision < 2; ++precision) {
    CGlyphAccessor given, made;
    given.Bind(stream, 0, em, family);
    made.Bind(stream, 0, em, family);
    given.SetPrecision(precision);
    made.SetPrecision(precision);
    for (USHORT g = 0; g < glyphs + 2; ++g) {
      for (const bool bold : {false, true}) {
        const std::string what = "glyph " + std::to_string(g) + (bold ? " bold" : "") + " precision " +
                                 std::to_string(precision);
        auto plain = Buffer(precision), first = Buffer(precision), second = Buffer(precision);
        ASSERT_NO_THROW(given.FetchOutline(g, 0, bold, nullptr, plain, first, second)) << what;
        ASSERT_NO_THROW(made.FetchOutline(g, 0, bold, nullptr)) << what;
        CComPtr<Korv::IPointBuffer> expected, actual;
        Korv::SGlyphRecordValues ve, va;
        float ae = 0, de = 0, aa = 0, da = 0;
        ASSERT_TRUE(given.Cache().Lookup(bold, g, &ve, &expected, &ae, &de)) << what;
        ASSERT_TRUE(made.Cache().Lookup(bold, g, &va, &actual, &aa, &da)) << what;
        EXPECT_EQ(ve, va) << what;
        EXPECT_EQ(ae, aa) << what;
        EXPECT_EQ(de, da) << what;
        ExpectSame(expected, actual, what);
      }
    }
  }
}

TEST(GlyphOutlineStore, HandWrittenGlyphsMatchTheSegmentBySegmentConversion) {
  std::vector<KorvTest::STestGlyph> g(8);
  g[1].contours = {{{0, 0, true}, {0, 1000, true}, {1000, 1000, true}, {1000, 0, true}}};
  g[2].contours = {{{0, 0, false}, {0, 1000, false}, {1000, 1000, false}, {1000, 0, false}}};
  g[3].contours = {{{0, 0, false}, {100, 900, false}, {500, 1000, true}, {900, 300, false}, {1000, 0, true}},
                   {{5, 5, true}},
                   {{7, 9, true}, {20, 30, false}},
                   {{40, 40, true}, {60, 40, true}, {40, 40, true}}};
  // Records far past the accessor's first records buffer: lines and
  // quadratic runs alternating over 1500 points.
  KorvTest::TestContour big;
  for (int i = 0; i < 1500; ++i) big.push_back({(i * 37) % 2000, (i * 53) % 1900, (i / 3) % 2 == 0});
  g[4].contours = {big};
  g[5].components = {{1, 30000, 0}, {3, -30000, 20000}};
  g[6].contours = {{{1, 1, false}, {2, 1001, false}, {1003, 998, false}, {999, 7, true}, {-301, -5, false}}};
  g[7].components = {{4, 0, 0}, {4, 100, 100}};
  const Bytes bytes = KorvTest::BuildFont(KorvTest::TrueTypeTables(g, u"Store Face"));
  CompareFetches(bytes, u"Store Face", 2048, static_cast<USHORT>(g.size()));
}

TEST(GlyphOutlineStore, InstalledFontsMatchTheSegmentBySegmentConversion) {
  const struct {
    const char* path;
    std::u16string family;
  } fonts[] = {{KORV_DEJAVU_SANS_FILE, u"DejaVu Sans"}, {KORV_NIMBUS_SANS_FILE, u"Nimbus Sans"}};
  int compared = 0;
  for (const auto& f : fonts) {
    std::ifstream in(f.path, std::ios::binary);
    if (!in) continue;
    const Bytes bytes(std::istreambuf_iterator<char>(in), {});
    // The glyph count from maxp; the em only scales bold, alike both ways.
    const std::size_t record = KorvTest::FindRecord(bytes, "maxp");
    ASSERT_NE(record, 0u) << f.path;
    ASSERT_LT(record + 16, bytes.size()) << f.path;
    const std::uint32_t maxp = KorvTest::GetBE32(&bytes[record + 8]);
    ASSERT_LT(maxp + 6, bytes.size()) << f.path;
    const auto glyphs = static_cast<USHORT>((bytes[maxp + 4] << 8) | bytes[maxp + 5]);
    CompareFetches(bytes, f.family, 2048, glyphs);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no installed test font";
}

}  // namespace
