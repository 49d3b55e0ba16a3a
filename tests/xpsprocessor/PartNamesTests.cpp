/*
 * Checks the functions that work on part names as plain strings, and the list that hands such
 * names out in order. Normalising, stripping and making piece names change the string in place, so
 * the tests look at the text after the call as well as at the result. Most tests run a table of
 * inputs, and normalising is held to the same expectations in its 8-bit and wide forms. The list
 * tests follow one position through consuming, refreshing and replacing the names.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "CException.h"
#include "PartNames.h"
#include "SPartNameList.h"

using namespace Korv;

namespace {

struct SNormaliseCase {
  const char* input;
  HRESULT result;
  const char* expected;  // the name after the call (successful or not)
};

// Backslashes become slashes first, and that change stays even when the call fails. An empty
// segment counts as a segment, so ".." in "/a//../b" removes only the empty one and gives "/a/b".
// A "." or ".." at the very end, with no slash behind it, is left alone. One ".." at the start is
// accepted and gives "/x", while a second one fails. A name that is empty, or would become empty
// like "./", gives E_INVALIDARG.
const SNormaliseCase kNormaliseCases[] = {
    {"\\Documents\\1\\FixedDocument.fdoc", S_OK, "/Documents/1/FixedDocument.fdoc"},
    {"/Documents/1/./Pages/../Resources/font.odttf", S_OK, "/Documents/1/Resources/font.odttf"},
    {"Pages/../../x", E_UNEXPECTED, "Pages/../../x"},
    {"Pages\\..\\..\\x", E_UNEXPECTED, "Pages/../../x"},
    {"/../x", S_OK, "/x"},
    {"../x", S_OK, "/x"},
    {"/../../x", E_UNEXPECTED, "/../../x"},
    {"./a", S_OK, "a"},
    {"/a//b", S_OK, "/a//b"},
    {"/a//./b", S_OK, "/a//b"},
    {"/a//../b", S_OK, "/a/b"},
    {"/a/b/..", S_OK, "/a/b/.."},
    {"/a/b/.", S_OK, "/a/b/."},
    {"/a/b/", S_OK, "/a/b/"},
    {"/A/B", S_OK, "/A/B"},
    {"", E_INVALIDARG, ""},
    {"./", E_INVALIDARG, "./"},
    {".\\", E_INVALIDARG, "./"},
    {"/", S_OK, "/"},
    {"a/b/../../c", S_OK, "c"},
    {"a/./../b", S_OK, "b"},
    {"/Documents/\xC3\xA9t\xC3\xA9/../p.fpage", S_OK, "/Documents/p.fpage"},
};

TEST(PartNames, NormaliseTableAnsiAndWide) {
  for (const SNormaliseCase& c : kNormaliseCases) {
    SCOPED_TRACE(c.input);
    CStringA ansi(c.input);
    EXPECT_EQ(NormalisePartName(ansi), c.result);
    EXPECT_STREQ(ansi.GetString(), c.expected);

    // The wide result is converted back to 8-bit, so one expected column serves both forms,
    // including the row with non-ASCII letters.
    CStringW wide(c.input);
    EXPECT_EQ(NormalisePartNameW(wide), c.result);
    EXPECT_STREQ(CStringA(wide).GetString(), c.expected);
  }
}

// Builds names of one to eight random pieces and checks that a normalised name is a fixed point,
// and that the wide form agrees with the 8-bit one.
TEST(PartNames, NormalisingTwiceEqualsOnce) {
  static const char* const pieces[] = {"a", "b", "/", "./", "../", "\\", ".", "..", "x.fpage", "//"};
  // The fixed seed yields the same names in every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  int checked = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string name;
    const int parts = 1 + static_cast<int>(rng() % 8);
    // The 10 is the number of entries in pieces and has to change together with that list.
    for (int p = 0; p < parts; ++p) name += pieces[rng() % 10];
    CStringA once(name.c_str());
    if (FAILED(NormalisePartName(once))) continue;
    CStringA twice = once;
    ASSERT_EQ(NormalisePartName(twice), S_OK) << name;
    ASSERT_EQ(twice, once) << name;
    CStringW wide(name.c_str());
    ASSERT_EQ(NormalisePartNameW(wide), S_OK) << name;
    ASSERT_EQ(CStringA(wide), once) << name;
    ++checked;
  }
  // Names that fail to normalise are skipped above, so this makes sure that enough of them were
  // really compared.
  EXPECT_GT(checked, 1000);
}

// Names from markup have no length limit: a name of many segments climbed back
// by as many ".." segments is normalised in one pass over its segments.
TEST(PartNames, NormaliseManyParentSegments) {
  const std::size_t count = 100000;
  std::string down;
  for (std::size_t i = 0; i < count; ++i) down += "a/";
  std::string up;
  for (std::size_t i = 0; i < count; ++i) up += "../";
  struct SCase {
    std::string input;
    HRESULT result;
    std::string expected;
  };
  // Equal numbers of "a/" and "../" cancel out, leaving "/x" or "x". One more "../" climbs above
  // the start, and the name must come back unchanged. In the last row 100001 segments go down and
  // 100000 come up, so the first "a" remains.
  const SCase cases[] = {
      {"/" + down + up + "x", S_OK, "/x"},
      {down + up + "x", S_OK, "x"},
      {down + up + "../x", E_UNEXPECTED, down + up + "../x"},
      {"/" + down + "b/" + up + "x", S_OK, "/a/x"},
  };
  for (const SCase& c : cases) {
    CStringA ansi(c.input.c_str());
    EXPECT_EQ(NormalisePartName(ansi), c.result);
    // Comparing inside EXPECT_TRUE keeps a failure from printing names of about half a million
    // characters.
    EXPECT_TRUE(ansi.View() == c.expected);
    CStringW wide(c.input.c_str());
    EXPECT_EQ(NormalisePartNameW(wide), c.result);
    EXPECT_TRUE(CStringA(wide).View() == c.expected);
  }
}

// The number is read as a signed int: leading blanks are skipped, reading stops at the first other
// character, so "[ 7x]" gives 7, and a value beyond the int range gives -1. Empty brackets give 0,
// and a missing opening bracket is tolerated if digits are there. As -1 also stands for a name
// without an index, callers cannot tell the two apart.
TEST(PartNames, PieceIndexTable) {
  const struct {
    const char* name;
    int index;
  } cases[] = {
      {"/p.fpage/[12].piece", 12},
      {"/p.fpage/[0].last.piece", 0},
      {"/p.fpage", -1},
      {"/p.fpage/x.piece", -1},
      {"/p.fpage/[].piece", 0},
      {"/p.fpage/[99999999999].piece", -1},
      {"/p.fpage/[2147483647].piece", 2147483647},
      {"/p.fpage/[2147483648].piece", -1},
      {"/p.fpage/[-2147483648].piece", -2147483647 - 1},
      {"/p.fpage/[ 7x].piece", 7},
      {"/p.fpage/]3[.piece", -1},
      {"12].piece", 12},
      {"].piece", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPieceIndex(CStringA(c.name)), c.index) << c.name;
  }
}

// A piece name needs a part name before its last segment, so "/[0].piece" is none, and ".piece" in
// an earlier segment does not count. A whole part is its own last piece, which lets callers treat
// both kinds alike.
TEST(PartNames, PieceNamePredicates) {
  EXPECT_FALSE(IsPieceName(CStringA("/[0].piece")));
  EXPECT_FALSE(IsPieceName(CStringA("/a.piece/b")));
  EXPECT_TRUE(IsPieceName(CStringA("/p.fpage/[1].piece")));
  EXPECT_TRUE(IsLastPiece(CStringA("/p.fpage")));
  EXPECT_TRUE(IsLastPiece(CStringA("/p.fpage/[3].last.piece")));
  EXPECT_FALSE(IsLastPiece(CStringA("/p.fpage/[3].piece")));
}

// Stripping cuts at the last slash and is looser than IsPieceName: "/a.piece/b" loses its "/b"
// although it is not a piece name.
TEST(PartNames, StripAndMakePieceNames) {
  const struct {
    const char* input;
    const char* stripped;
  } strips[] = {
      {"/p.fpage/[3].last.piece", "/p.fpage"},
      {"/p.fpage", "/p.fpage"},
      {"/a.piece/b", "/a.piece"},
  };
  for (const auto& c : strips) {
    CStringA name(c.input);
    StripPieceSuffix(name);
    EXPECT_STREQ(name.GetString(), c.stripped) << c.input;
  }
  // There is no slash to cut at, and this is reported by an exception, not by a result code.
  CStringA bad("x.piece");
  EXPECT_THROW(StripPieceSuffix(bad), CException);

  CStringA name("/p.fpage");
  MakePieceName(name, 2, false);
  EXPECT_STREQ(name.GetString(), "/p.fpage/[2].piece");
  // The old suffix is replaced, not extended, so one string can be carried from piece to piece.
  MakePieceName(name, 3, true);
  EXPECT_STREQ(name.GetString(), "/p.fpage/[3].last.piece");
  EXPECT_EQ(GetPieceIndex(name), 3);
}

// The input is read as UTF-8: the two bytes C3 A9 become the single character at index 11, behind
// the 11 characters of "/Documents/", and 11 + 1 + 6 gives the length 18. Null stays null, but an
// empty string yields a real, empty BSTR. The caller frees the result.
TEST(PartNames, AnsiToBstr) {
  EXPECT_EQ(AnsiToBstr(nullptr), nullptr);
  BSTR text = AnsiToBstr("/Documents/\xC3\xA9.fpage");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 18u);
  EXPECT_EQ(text[11], u'\u00E9');
  SysFreeString(text);
  BSTR empty = AnsiToBstr("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

SPartNameList::CNames Names(std::initializer_list<const char*> names) {
  SPartNameList::CNames out;
  for (const char* n : names) out.emplace_back(n);
  return out;
}

// Next returns the current name and then moves on, while Skip moves without returning one. At the
// end both stay put, so the position never passes the number of names, here 3.
TEST(PartNames, ListConsumesInOrder) {
  SPartNameList list;
  ASSERT_EQ(SPartNameList::ReplaceNames(list, Names({"/a", "/b", "/c"})), S_OK);
  ASSERT_NE(SPartNameList::Current(list), nullptr);
  EXPECT_STREQ(SPartNameList::Current(list)->GetString(), "/a");
  EXPECT_STREQ(SPartNameList::Next(list)->GetString(), "/a");
  SPartNameList::Skip(list);
  EXPECT_EQ(list.position, 2);
  EXPECT_STREQ(SPartNameList::Next(list)->GetString(), "/c");
  EXPECT_EQ(SPartNameList::Next(list), nullptr);
  EXPECT_EQ(SPartNameList::Current(list), nullptr);
  SPartNameList::Skip(list);
  EXPECT_EQ(list.position, 3);
  SPartNameList::Rewind(list);
  EXPECT_EQ(list.position, 0);
  EXPECT_STREQ(SPartNameList::Current(list)->GetString(), "/a");
  SPartNameList::Clear(list);
  EXPECT_TRUE(list.names.empty());
  EXPECT_EQ(SPartNameList::Next(list), nullptr);
}

// Refreshing suits a list that grows while it is being read: with both names consumed, the added
// "/c" becomes current. ReplaceNames starts again at 0 instead.
TEST(PartNames, ListRefreshKeepsPosition) {
  SPartNameList list;
  ASSERT_EQ(SPartNameList::ReplaceNames(list, Names({"/a", "/b"})), S_OK);
  SPartNameList::Next(list);
  SPartNameList::Next(list);
  ASSERT_EQ(list.position, 2);
  ASSERT_EQ(SPartNameList::RefreshNames(list, Names({"/a", "/b", "/c"})), S_OK);
  EXPECT_EQ(list.position, 2);
  EXPECT_STREQ(SPartNameList::Current(list)->GetString(), "/c");

  // Fewer names than the position: cursor and position stop after the last.
  ASSERT_EQ(SPartNameList::RefreshNames(list, Names({"/a"})), S_OK);
  EXPECT_EQ(list.position, 1);
  EXPECT_EQ(SPartNameList::Current(list), nullptr);

  ASSERT_EQ(SPartNameList::ReplaceNames(list, Names({"/x"})), S_OK);
  EXPECT_EQ(list.position, 0);
  EXPECT_STREQ(SPartNameList::Current(list)->GetString(), "/x");
}

// Names are compared exactly, including case. An empty name in the list raises an exception during
// the search, and "/zzz" matches neither earlier name, so the search gets that far.
TEST(PartNames, ListContains) {
  SPartNameList list;
  ASSERT_EQ(SPartNameList::ReplaceNames(list, Names({"/Documents/1.fdoc", "/b"})), S_OK);
  EXPECT_TRUE(SPartNameList::Contains(list, "/b"));
  EXPECT_FALSE(SPartNameList::Contains(list, "/B"));
  EXPECT_FALSE(SPartNameList::Contains(list, "/documents/1.fdoc"));
  list.names.emplace_back();
  EXPECT_THROW(SPartNameList::Contains(list, "/zzz"), CException);
}

}  // namespace
