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
#include "CPathBuilderT.h"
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


// The accessor's outlines are written straight into a store's room and
// committed at once: the store must then hold what AddSegment calls would
// have made, its last figure start included (a later close compares with
// it), and refuse a commit past its room without a change.
TEST(GlyphOutlineStore, WrittenSegmentsCommitAsAddedSegmentsWould) {
  using Store = Korv::CPathBuilderT<float>;
  const float first[] = {1, 2}, firstLine[] = {3, 4}, back[] = {5, 6};
  // Each case writes after a figure added segment by segment, then a line
  // back to the last figure start and a close are added.
  struct SCase {
    const char* what;
    std::vector<std::uint8_t> types;
    std::vector<float> values;
    Korv::EPathKindMask kinds;
    std::size_t lastMove;
  };
  const SCase cases[] = {
      {"a figure closed after a curve, its line back left out",
       {Korv::SegmentMove, Korv::SegmentQBez, Korv::SegmentClose},
       {5, 6, 7, 8, 9, 10},
       static_cast<Korv::EPathKindMask>(Korv::PathKindMove | Korv::PathKindQBez | Korv::PathKindClose |
                                        Korv::PathKindLine),
       0},
      {"two figures, the last move not first",
       {Korv::SegmentMove, Korv::SegmentLine, Korv::SegmentClose, Korv::SegmentMove, Korv::SegmentQBez},
       {0, 0, 1, 1, 5, 6, 7, 8, 9, 10},
       static_cast<Korv::EPathKindMask>(Korv::PathKindMove | Korv::PathKindLine | Korv::PathKindClose |
                                        Korv::PathKindQBez),
       4},
      {"no move: the earlier figure goes on", {Korv::SegmentLine}, {8, 9}, Korv::PathKindLine,
       static_cast<std::size_t>(-1)},
  };
  for (const SCase& c : cases) {
    Store expected(64, 16), actual(64, 16);
    for (Store* s : {&expected, &actual}) {
      s->AddSegment(first, 2, Korv::SegmentMove);
      s->AddSegment(firstLine, 2, Korv::SegmentLine);
    }
    // The reference: the same segments added one by one (a close after a
    // curve drops the line back, which the mask still counts).
    std::size_t at = 0, figureAt = 0;
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      const int type = c.types[i];
      if (type == Korv::SegmentMove) figureAt = at;
      if (type == Korv::SegmentClose && c.types[i - 1] != Korv::SegmentLine) {
        expected.AddSegment(c.values.data() + figureAt, 2, Korv::SegmentLine);
      }
      const std::size_t n = static_cast<std::size_t>(Store::RequiredValueCount(type));
      expected.AddSegment(n != 0 ? c.values.data() + at : nullptr, n, type);
      at += n;
    }
    std::memcpy(actual.GetValueData() + actual.GetValueCount(), c.values.data(), c.values.size() * sizeof(float));
    std::memcpy(actual.GetTypeData() + actual.GetTypeCount(), c.types.data(), c.types.size());
    ASSERT_NO_THROW(actual.CommitWritten(c.values.size(), c.types.size(), c.kinds, c.lastMove)) << c.what;
    for (Store* s : {&expected, &actual}) {
      s->AddSegment(c.lastMove != static_cast<std::size_t>(-1) ? back : first, 2, Korv::SegmentLine);
      s->AddSegment(nullptr, 0, Korv::SegmentClose);
    }
    ASSERT_EQ(actual.GetTypeCount(), expected.GetTypeCount()) << c.what;
    ASSERT_EQ(actual.GetValueCount(), expected.GetValueCount()) << c.what;
    EXPECT_EQ(std::memcmp(actual.GetTypeData(), expected.GetTypeData(), actual.GetTypeCount()), 0) << c.what;
    EXPECT_EQ(std::memcmp(actual.GetValueData(), expected.GetValueData(), actual.GetValueCount() * sizeof(float)), 0)
        << c.what;
    Korv::EPathKindMask ka{}, ke{};
    actual.GetKindMask(&ka);
    expected.GetKindMask(&ke);
    EXPECT_EQ(ka, ke) << c.what;
  }

  // Refusals leave the store as it was.
  const struct {
    const char* what;
    std::size_t values, types, lastMove;
  } refused[] = {
      {"more types than the room", 2, 5, 0},
      {"more values than the room", 9, 1, 0},
      {"a move past the values", 4, 2, 3},
      {"a move without its two values", 1, 1, 0},
      {"a move and no values", 0, 1, 0},
  };
  for (const auto& r : refused) {
    Store s(8, 4);
    s.AddSegment(first, 2, Korv::SegmentMove);
    s.GetValueData()[2] = 1;
    s.GetValueData()[3] = 2;
    s.GetTypeData()[1] = Korv::SegmentLine;
    HRESULT hr = S_OK;
    try {
      s.CommitWritten(r.values, r.types, Korv::PathKindLine, r.lastMove);
    } catch (const Korv::CException& e) {
      hr = e.hr;
    }
    EXPECT_EQ(hr, E_INVALIDARG) << r.what;
    EXPECT_EQ(s.GetValueCount(), 2u) << r.what;
    EXPECT_EQ(s.GetTypeCount(), 1u) << r.what;
    Korv::EPathKindMask mask{};
    s.GetKindMask(&mask);
    EXPECT_EQ(mask, Korv::PathKindMove) << r.what;
  }
}

}  // namespace
