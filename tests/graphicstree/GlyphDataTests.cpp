// Glyph run data: the cluster map built from records and text, the guarded
// walk for counts the markup gets wrong, record storage and the iterator.
#include <string>

#include "PathStrokeTestSupport.h"
#include "SGlyphIndex.h"
#include "atl/CComBSTR.h"

namespace Korv::Testing {
namespace {

// Each test builds its run through Make, with the factory that the base fixture supplies. A run
// can be given text, records, both or neither, and the tests then read it back through GetGlyphs
// or an iterator.
class GlyphData : public GraphicsTreeTest {
 protected:
  // Null text leaves the string unset, and an empty vector skips SetGlyphs, which answers
  // E_INVALIDARG for a count of zero. Failures here are EXPECTs, so the test goes on and still
  // gets the run.
  CComPtr<IDataGlyph> Make(const char16_t* text, std::vector<SGlyphIndex> records) {
    CComPtr<IDataGlyph> glyphs;
    EXPECT_EQ(factory->CreateGlyphData(&glyphs), S_OK);
    if (text != nullptr) {
      CComBSTR value(text);
      EXPECT_EQ(glyphs->SetUnicodeString(value), S_OK);
    }
    if (!records.empty()) { EXPECT_EQ(glyphs->SetGlyphs(records.data(), records.size()), S_OK); }
    return glyphs;
  }
};

// A negative index, the default, leaves the record without a glyph index. Zero is a real index and
// sets hasIndex.
SGlyphIndex Cluster(std::int32_t codeUnits, std::int32_t glyphCount, int index = -1) {
  SGlyphIndex record;
  record.codeUnitCount = codeUnits;
  record.glyphCount = glyphCount;
  if (index >= 0) {
    record.glyphIndex = index;
    record.hasIndex = 1;
  }
  return record;
}

TEST_F(GlyphData, ClusterMapExamples) {
  // The length of chars is also the record count expected, so a record without a character still
  // needs its u'\0'. For "abcd" with clusters of 2 and 1 code units, the first record gets 'a' and
  // covers 'b', the second gets 'c', and the tail adds a record for 'd': "acd".
  struct SRow {
    const char* name;
    const char16_t* text;
    std::vector<SGlyphIndex> records;
    std::u16string chars;  // the unicodeChar of every record, 0 for none
  } rows[] = {
      {"text only", u"Hi", {}, u"Hi"},
      {"abc", u"abc", {}, u"abc"},
      {"two characters that look like the escape", u"{}", {}, u"{}"},
      {"escape then A", u"{}A", {}, u"A"},
      {"escape then brace", u"{}{x", {}, u"{x"},
      {"indexed cluster keeps its record", u"abc", {Cluster(2, 1, 70)}, std::u16string(1, u'\0') + u"c"},
      {"two plain records then the tail", u"abc", {Cluster(1, 1), Cluster(1, 1)}, u"abc"},
      {"first two of five", u"abcde", {Cluster(1, 1), Cluster(1, 1)}, u"abcde"},
      {"cluster of two code units", u"abcd", {Cluster(2, 1), Cluster(1, 1)}, u"acd"},
      {"records only", nullptr, {Cluster(1, 1, 3), Cluster(1, 1, 4)}, std::u16string(2, u'\0')},
      // Counts the markup may give that the walk must not stall or run on.
      {"glyph count 0 counts as 1", u"ab", {Cluster(1, 0)}, u"ab"},
      {"glyph count -1 counts as 1", u"ab", {Cluster(1, -1)}, u"ab"},
      {"code-unit count -5 counts as 1", u"abc", {Cluster(-5, 1)}, u"abc"},
      {"code-unit count 2^31-1 ends the text", u"abc", {Cluster(0x7FFFFFFF, 1)}, u"a"},
      {"glyph count 2e9 with nothing left", u"a", {Cluster(1, 2000000000)}, u"a"},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IDataGlyph> glyphs = Make(row.text, row.records);
    SGlyphIndex* records = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(glyphs->GetGlyphs(&records, &count), S_OK);
    // This must stop the test on a mismatch, because the loop below indexes both arrays up to
    // count.
    ASSERT_EQ(count, row.chars.size());
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(records[i].unicodeChar, row.chars[i]) << "record " << i;
    }
    // The row is picked by its name, so renaming it in the table would silently drop these checks.
    if (std::string(row.name) == "indexed cluster keeps its record") {
      EXPECT_EQ(records[0].glyphIndex, 70);
      EXPECT_EQ(records[0].codeUnitCount, 2);
    }
    // With no records given, each one comes from the text alone: one code unit, one glyph and no
    // index.
    if (row.records.empty()) {
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(records[i].codeUnitCount, 1);
        EXPECT_EQ(records[i].glyphCount, 1);
        EXPECT_FALSE(records[i].hasIndex);
      }
    }
    // A second call must give the same pointer and count, so reading a run neither rebuilds nor
    // copies its records.
    SGlyphIndex* again = nullptr;
    std::uint64_t againCount = 0;
    ASSERT_EQ(glyphs->GetGlyphs(&again, &againCount), S_OK);
    EXPECT_EQ(again, records) << "the run's own records";
    EXPECT_EQ(againCount, count);
  }
}

TEST_F(GlyphData, AWalkPastEveryWritableRecordFailsEveryTime) {
  for (std::int32_t glyphCount : {2000000000, 0x7FFFFFFF}) {
    SCOPED_TRACE(glyphCount);
    // The first record covers 'a' and claims about two billion glyphs, so 'b' would have to be
    // written that far along. The same 2000000000 passes in the table above with the text "a",
    // where no character is left to place.
    CComPtr<IDataGlyph> glyphs = Make(u"ab", {Cluster(1, glyphCount)});
    SGlyphIndex* records = nullptr;
    std::uint64_t count = 0;
    EXPECT_EQ(glyphs->GetGlyphs(&records, &count), E_FAIL);
    EXPECT_EQ(glyphs->GetGlyphs(&records, &count), E_FAIL) << "and on every later call";
    IDataGlyphIterator* iterator = nullptr;
    EXPECT_EQ(glyphs->CreateIterator(&iterator), E_FAIL);
    EXPECT_EQ(iterator, nullptr);
  }
}

TEST_F(GlyphData, EmptyDataFailsAndStoresAreChecked) {
  CComPtr<IDataGlyph> glyphs = Make(nullptr, {});
  SGlyphIndex* records = nullptr;
  std::uint64_t count = 0;
  EXPECT_EQ(glyphs->GetGlyphs(nullptr, &count), E_POINTER);
  EXPECT_EQ(glyphs->GetGlyphs(&records, nullptr), E_POINTER);
  // Taken before the failing calls, so that an iterator left behind by the failed CreateIterator
  // would show up in the comparison below.
  const long before = LiveObjects();
  EXPECT_EQ(glyphs->GetGlyphs(&records, &count), E_FAIL);
  IDataGlyphIterator* iterator = nullptr;
  EXPECT_EQ(glyphs->CreateIterator(&iterator), E_FAIL);
  EXPECT_EQ(iterator, nullptr);
  EXPECT_EQ(LiveObjects(), before);
  EXPECT_EQ(glyphs->CreateIterator(nullptr), E_POINTER);

  SGlyphIndex one;
  // The two bad arguments are tried one at a time: a null pointer with a valid count, then a valid
  // pointer with a count of zero.
  EXPECT_EQ(glyphs->SetGlyphs(nullptr, 1), E_POINTER);
  EXPECT_EQ(glyphs->SetGlyphs(&one, 0), E_INVALIDARG);
  // The map is not built again, but stored records are found.
  ASSERT_EQ(glyphs->SetGlyphs(&one, 1), S_OK);
  ASSERT_EQ(glyphs->GetGlyphs(&records, &count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(glyphs->GetReservedCount(), 0u);
}

TEST_F(GlyphData, LaterStoresOverwriteTheFrontAndKeepTheRest) {
  std::vector<SGlyphIndex> five;
  // Indices 10 to 14 are stored first, then 20 to 22 over the front, so each value tells which
  // store it came from: 20, 21, 22, 13, 14.
  for (int i = 0; i < 5; ++i) five.push_back(Cluster(1, 1, 10 + i));
  CComPtr<IDataGlyph> glyphs = Make(nullptr, five);
  std::vector<SGlyphIndex> three;
  for (int i = 0; i < 3; ++i) three.push_back(Cluster(1, 1, 20 + i));
  ASSERT_EQ(glyphs->SetGlyphs(three.data(), three.size()), S_OK);
  // More than the first capacity grows the array.
  std::vector<SGlyphIndex> many(25, Cluster(1, 1, 1));
  CComPtr<IDataGlyph> big = Make(nullptr, many);
  SGlyphIndex* records = nullptr;
  std::uint64_t count = 0;
  ASSERT_EQ(big->GetGlyphs(&records, &count), S_OK);
  EXPECT_EQ(count, 25u);
  ASSERT_EQ(glyphs->GetGlyphs(&records, &count), S_OK);
  ASSERT_EQ(count, 5u);
  const int expected[] = {20, 21, 22, 13, 14};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(records[i].glyphIndex, expected[i]);
}

TEST_F(GlyphData, RecordsShareAndReleaseTheirOutlines) {
  CComPtr<IDataPath> outline = MakeDataPath(factory, MakeGeometry(1, {}));
  SGlyphIndex record;
  record.outline = outline;
  {
    // The run lives only inside this block, so leaving it must drop the references its records
    // hold.
    CComPtr<IDataGlyph> glyphs = Make(nullptr, {record});
    SGlyphIndex* records = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(glyphs->GetGlyphs(&records, &count), S_OK);
    EXPECT_EQ(records[0].outline.p, outline.p) << "copies share the outline";
  }
  // The local record holds a reference of its own, which has to go before the count is checked. A
  // reference leaked by the run would make the AddRef below answer 3.
  record.outline.Release();
  // Only the test's reference is left: an AddRef answers 2.
  EXPECT_EQ(outline->AddRef(), 2u);
  // Gives back the reference taken by the AddRef that read the count.
  outline->Release();
}

TEST_F(GlyphData, UnicodeStringIsCopiedToItsFirstNul) {
  CComPtr<IDataGlyph> glyphs = Make(u"keep", {});
  CComBSTR empty(u"");
  EXPECT_EQ(glyphs->SetUnicodeString(empty), E_INVALIDARG);
  EXPECT_EQ(glyphs->SetUnicodeString(nullptr), E_INVALIDARG);
  CComBSTR text;
  ASSERT_EQ(glyphs->GetUnicodeString(&text), S_OK);
  // Both refused calls must leave the earlier string in place.
  EXPECT_EQ(std::u16string(text, text.Length()), u"keep");
  const char16_t withNul[] = {u'a', u'b', 0, u'c'};
  // The length is passed explicitly because the array has no terminator and holds a NUL in the
  // middle. All four code units go in, and the run keeps "ab".
  CComBSTR cut(4, withNul);
  ASSERT_EQ(glyphs->SetUnicodeString(cut), S_OK);
  CComBSTR read;
  ASSERT_EQ(glyphs->GetUnicodeString(&read), S_OK);
  EXPECT_EQ(read.Length(), 2u);
  CComPtr<IDataGlyph> none = Make(nullptr, {});
  // A non-null start value shows that the call itself writes the null for a run without text.
  BSTR nothing = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(none->GetUnicodeString(&nothing), S_OK);
  EXPECT_EQ(nothing, nullptr);
  EXPECT_EQ(none->GetUnicodeString(nullptr), E_POINTER);
}

TEST_F(GlyphData, IteratorFetchesSkipsAndSaturates) {
  CComPtr<IDataGlyph> glyphs = Make(u"xyz", {});
  CComPtr<IDataGlyphIterator> it;
  ASSERT_EQ(glyphs->CreateIterator(&it), S_OK);
  SGlyphIndex* out[3] = {};
  // The 9 is a value no call here can give, so reading 0 shows that Next wrote the count even when
  // asked for nothing.
  ULONG fetched = 9;
  EXPECT_EQ(it->Next(0, out, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(it->Next(2, out, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(out[0]->unicodeChar, u'x');
  EXPECT_EQ(out[1]->unicodeChar, u'y');
  EXPECT_EQ(it->Next(2, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(out[0]->unicodeChar, u'z');
  EXPECT_EQ(it->Next(2, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(it->Reset(), S_OK);
  // The count pointer may be null only when one record is asked for; the next call asks for two
  // and is refused.
  EXPECT_EQ(it->Next(1, out, nullptr), S_OK);
  EXPECT_EQ(out[0]->unicodeChar, u'x');
  EXPECT_EQ(it->Next(2, out, nullptr), E_POINTER);
  EXPECT_EQ(it->Next(1, nullptr, &fetched), E_POINTER);

  EXPECT_EQ(it->Reset(), S_OK);
  // Skipping exactly onto the end already answers S_FALSE, although all three records were there
  // to skip. Skip(2) leaves one and answers S_OK.
  EXPECT_EQ(it->Skip(3), S_FALSE);
  EXPECT_EQ(it->Reset(), S_OK);
  EXPECT_EQ(it->Skip(2), S_OK);
  // From position 2, a 32-bit sum would wrap round to 1 and the next fetch would hand out 'y'
  // again.
  EXPECT_EQ(it->Skip(0xFFFFFFFFu), S_FALSE) << "the position saturates at the end";
  EXPECT_EQ(it->Next(1, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u) << "nothing is handed out again";
}

// From every place in a run, every count asked (one and more, with and
// without a count to fill) hands out the records left up to that count, in
// order, answers S_OK only when it handed all it was asked for, and moves on
// by what it handed: the next record handed out is the one after them.
TEST_F(GlyphData, IteratorHandsOutWhatIsLeftFromEveryPlace) {
  const std::u16string text = u"abc";
  CComPtr<IDataGlyph> glyphs = Make(text.c_str(), {});
  // The start runs up to and including the text's length, so the place after the last record is
  // tried too. Counts go to 4, one more than the run holds.
  for (ULONG start = 0; start <= text.size(); ++start) {
    for (ULONG count = 1; count <= 4; ++count) {
      for (const bool counted : {true, false}) {
        CComPtr<IDataGlyphIterator> it;
        ASSERT_EQ(glyphs->CreateIterator(&it), S_OK);
        // The result is not checked, since a start of 3 lands on the end and answers S_FALSE.
        it->Skip(start);
        SGlyphIndex* out[4] = {};
        ULONG fetched = 9;
        const HRESULT hr = it->Next(count, out, counted ? &fetched : nullptr);
        const ULONG left = static_cast<ULONG>(text.size()) - start;
        // For example, start 2 and count 3 leave one record: 'c' is handed out, fetched is 1 and
        // the answer is S_FALSE.
        const ULONG handed = count < left ? count : left;
        const std::string where = "start " + std::to_string(start) + " count " + std::to_string(count) +
                                  (counted ? " counted" : " not counted");
        // Without a count to fill, a caller could not tell how many of several records it got, so
        // this is refused and there is nothing more to check.
        if (!counted && count > 1) {
          EXPECT_EQ(hr, E_POINTER) << where;
          continue;
        }
        EXPECT_EQ(hr, handed == count ? S_OK : S_FALSE) << where;
        if (counted) EXPECT_EQ(fetched, handed) << where;
        for (ULONG i = 0; i < handed; ++i) {
          ASSERT_NE(out[i], nullptr) << where;
          EXPECT_EQ(out[i]->unicodeChar, text[start + i]) << where;
        }
        SGlyphIndex* next = nullptr;
        ULONG one = 9;
        // A further fetch of one shows where the iterator stands. After start 1 and count 1 handed
        // out 'b', it must give 'c', and at the end it must give nothing.
        const HRESULT after = it->Next(1, &next, &one);
        if (start + handed < text.size()) {
          EXPECT_EQ(after, S_OK) << where;
          EXPECT_EQ(one, 1u) << where;
          ASSERT_NE(next, nullptr) << where;
          EXPECT_EQ(next->unicodeChar, text[start + handed]) << where;
        } else {
          EXPECT_EQ(after, S_FALSE) << where;
          EXPECT_EQ(one, 0u) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace Korv::Testing
