/*
 * Tests CStringW and CStringA, the UTF-16 and UTF-8 forms of one string class: formatting,
 * searching, comparison, editing, tokenizing, buffer access and conversion between the forms. The
 * helpers W and A copy a string into its standard counterpart, so that gtest can compare and print
 * it. Many editing checks work on one string in sequence, so each expected value depends on the
 * steps before it. Indexes and lengths count code units, not characters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>

#include "atl/Atl.h"

namespace {

std::u16string W(const CStringW& s) { return std::u16string(s.View()); }
std::string A(const CStringA& s) { return std::string(s.View()); }

TEST(CStringWFormat, ConversionsFlagsWidthsAndPrecisions) {
  struct Case {
    std::u16string expected;
    CStringW actual;
  };
  // Taking the arguments by reference to const auto keeps literals as arrays and passes CStringW,
  // CStringA and CComBSTR objects straight to Format.
  auto f = [](const char16_t* format, const auto&... args) {
    CStringW s;
    s.Format(format, args...);
    return s;
  };
  const char16_t* wideNull = nullptr;
  // Each row pairs the expected text with a finished Format call. Integers are cut to the size the
  // conversion names, so -1 under %u gives 4294967295 and 65535 under %hd gives -1. A negative *
  // width means left alignment. Precision counts code units but does not split a character:
  // U+1F600 takes two UTF-16 units, so %.2s keeps it and %.1s yields nothing. Text arguments carry
  // their own width, which lets %s accept narrow text in a wide format.
  const Case cases[] = {
      {u"plain", f(u"plain")},
      {u"100%", f(u"100%%")},
      {u"-42|42|7", f(u"%d|%i|%u", -42, 42, 7u)},
      {u"4294967295", f(u"%u", -1)},
      {u"ffffffff|FF|0x1f|17", f(u"%x|%X|%#x|%o", -1, 255, 31, 15)},
      {u"18446744073709551615", f(u"%llu", static_cast<unsigned long long>(-1))},
      {u"-9000000000", f(u"%I64d", -9000000000LL)},
      {u"-1", f(u"%hd", 65535)},
      {u"[   42]|[42   ]|[00042]|[+42]|[ 42]", f(u"[%5d]|[%-5d]|[%05d]|[%+d]|[% d]", 42, 42, 42, 42, 42)},
      {u"[   42]", f(u"[%*d]", 5, 42)},
      {u"[42   ]", f(u"[%*d]", -5, 42)},
      {u"[007]", f(u"[%.3d]", 7)},
      {u"wide|narrow|wide|narrow", f(u"%s|%S|%ls|%hs", u"wide", "narrow", u"wide", "narrow")},
      {u"[  abc]|[abc  ]|[ab]", f(u"[%5s]|[%-5s]|[%.2s]", u"abc", u"abc", u"abc")},
      {u"[ab]", f(u"[%.*s]", 2, "abcdef")},
      {u"(null)", f(u"%s", wideNull)},
      {u"x|y|z", f(u"%c|%C|%hc", u'x', 'y', 'z')},
      {u"\u00e9t\u00e9", f(u"%S", "\xc3\xa9t\xc3\xa9")},
      {u"[\U0001F600]", f(u"[%.2s]", u"\U0001F600x")},
      {u"[]", f(u"[%.1s]", u"\U0001F600x")},
      {u"[]", f(u"[%.1S]", "\xc3\xa9")},
      {u"3.140000|3.14|  3.1|3.1e+00|1e+20", f(u"%f|%.2f|%5.1f|%.1e|%g", 3.14, 3.14, 3.14, 3.14, 1e20)},
      {u"0.5", f(u"%g", 0.5f)},
      {u"00000000000000FF", f(u"%p", reinterpret_cast<void*>(std::uintptr_t{0xFF}))},
      {u"R12 of abc", f(u"R%u of %s", 12u, CStringW(u"abc"))},
      {u"narrow from CStringA", f(u"%s", CStringA("narrow from CStringA"))},
      {u"bstr", f(u"%s", CComBSTR(u"bstr"))},
  };
  for (const Case& c : cases) EXPECT_EQ(W(c.actual), c.expected);
}

TEST(CStringWFormat, AppendFormatKeepsTheText) {
  CStringW s(u"/p.fpage");
  // Appends to the existing text, where Format would replace it.
  s.AppendFormat(u"/[%d]", 3);
  s += u".last";
  s += u".piece";
  EXPECT_EQ(W(s), u"/p.fpage/[3].last.piece");
}

TEST(CStringAFormat, MarkupLineWithWideArguments) {
  CStringA s;
  // A wide argument under %s is converted to UTF-8, so narrow and wide values can share one markup
  // line.
  s.Format("\t<Relationship Target=\"%s\" Id=\"R%u\" Type=\"%s\"/>\r\n", "/a.xml", 7u, u"http://t");
  EXPECT_EQ(A(s), "\t<Relationship Target=\"/a.xml\" Id=\"R7\" Type=\"http://t\"/>\r\n");
}

TEST(CString, SearchAndExtraction) {
  const CStringA s("/Documents/1/Pages/1.fpage");
  EXPECT_EQ(s.GetLength(), 26);
  EXPECT_EQ(s.Find('/'), 0);
  // The start index is included in the search; from 1 on, the next slash is the one at 10.
  EXPECT_EQ(s.Find('/', 1), 10);
  EXPECT_EQ(s.Find("Pages"), 13);
  EXPECT_EQ(s.Find("Pages", 14), -1);
  // A start outside the string, past the end or negative, finds nothing and raises no error.
  EXPECT_EQ(s.Find('/', 99), -1);
  EXPECT_EQ(s.Find('/', -1), -1);
  EXPECT_EQ(s.Find(""), 0);
  EXPECT_EQ(s.ReverseFind('/'), 18);
  EXPECT_EQ(s.ReverseFind('#'), -1);
  // Returns the earliest position of any listed character: '1' at 11 comes before 'P' at 13.
  EXPECT_EQ(s.FindOneOf("P1"), 11);
  EXPECT_EQ(A(s.Left(10)), "/Documents");
  // Left, Right and Mid clamp their arguments: a negative count gives an empty string, and one
  // that is too large gives all there is.
  EXPECT_EQ(A(s.Left(-3)), "");
  EXPECT_EQ(A(s.Left(99)), A(s));
  EXPECT_EQ(A(s.Right(7)), "1.fpage");
  EXPECT_EQ(A(s.Right(99)), A(s));
  EXPECT_EQ(A(s.Mid(19)), "1.fpage");
  EXPECT_EQ(A(s.Mid(13, 5)), "Pages");
  // A negative start becomes 0 while the count stays 3, giving "/Do".
  EXPECT_EQ(A(s.Mid(-4, 3)), "/Do");
  EXPECT_EQ(A(s.Mid(25, 10)), "e");
  EXPECT_EQ(A(s.Mid(30, 2)), "");
  // The first character is already in the set, so the leading span is empty.
  EXPECT_EQ(A(s.SpanExcluding("/1")), "");
  EXPECT_EQ(A(CStringA("abc/d").SpanExcluding("/")), "abc");
}

TEST(CString, CaseAndComparison) {
  CStringW s(u"MiXeD \u00c9");
  s.MakeLower();
  EXPECT_EQ(W(s), u"mixed \u00c9");  // only ASCII letters fold
  s.MakeUpper();
  EXPECT_EQ(W(s), u"MIXED \u00c9");

  EXPECT_EQ(CStringA("abc").Compare("abc"), 0);
  EXPECT_LT(CStringA("ABC").Compare("abc"), 0);
  EXPECT_GT(CStringA("abd").Compare("abc"), 0);
  EXPECT_LT(CStringA("ab").Compare("abc"), 0);
  // 0xC3 must rank above 'z' (0x7A); compared as signed char it would be negative and sort first.
  EXPECT_GT(CStringA("\xc3\xa9").Compare("z"), 0);  // bytes compare unsigned
  EXPECT_EQ(CStringA("ABC").CompareNoCase("abc"), 0);
  EXPECT_LT(CStringW(u"abc").CompareNoCase(u"ABD"), 0);

  EXPECT_TRUE(CStringA("a") == "a");
  EXPECT_TRUE("a" == CStringA("a"));
  EXPECT_TRUE(CStringA("a") != CStringA("A"));
  EXPECT_TRUE(CStringA("A") < CStringA("a"));

  std::map<CStringA, int> ordered{{"b", 2}, {"a", 1}, {"B", 0}};
  // The map orders by code unit, so capital "B" comes before "a".
  EXPECT_EQ(A(ordered.begin()->first), "B");
  const std::unordered_set<CStringW> names{u"/a", u"/A", u"/a"};
  // Hashing and equality respect case: the repeated "/a" collapses, while "/A" stays separate.
  EXPECT_EQ(names.size(), 2u);
}

TEST(CString, Editing) {
  CStringA s("\\Documents\\1\\x.fdoc");
  EXPECT_EQ(s.Replace('\\', '/'), 3);
  EXPECT_EQ(A(s), "/Documents/1/x.fdoc");
  // Replaced text is not searched again; otherwise putting "//" for "/" would not end.
  EXPECT_EQ(s.Replace("/", "//"), 3);
  EXPECT_EQ(A(s), "//Documents//1//x.fdoc");
  // An empty search text matches nothing and leaves the string alone.
  EXPECT_EQ(s.Replace("", "x"), 0);
  EXPECT_EQ(s.Remove('/'), 6);
  EXPECT_EQ(A(s), "Documents1x.fdoc");
  // Insert and Delete return the new length, here 16 + 1 = 17.
  EXPECT_EQ(s.Insert(0, '/'), 17);
  // An index past the end is clamped, so the text is appended.
  EXPECT_EQ(s.Insert(99, "!"), 18);
  EXPECT_EQ(A(s), "/Documents1x.fdoc!");
  EXPECT_EQ(s.Delete(1, 9), 9);
  // The count is cut to what remains: of 9 characters, the two from index 7 on go, leaving 7.
  EXPECT_EQ(s.Delete(7, 99), 7);
  EXPECT_EQ(A(s), "/1x.fdo");
  s.Truncate(2);
  EXPECT_EQ(A(s), "/1");

  CStringW t(u"  \t padded \r\n");
  EXPECT_EQ(W(t.Trim()), u"padded");
  CStringW u(u"xxcorexx");
  EXPECT_EQ(W(u.Trim(u'x')), u"core");
  CStringA v("..name--");
  EXPECT_EQ(A(v.TrimLeft(".").TrimRight("-")), "name");
}

TEST(CString, Tokenize) {
  const CStringA s(";a;;bc;");
  int position = 0;
  EXPECT_EQ(A(s.Tokenize(";", position)), "a");
  // Leading separators are skipped, and the position ends just past the one that closed the token:
  // "a" is at 1, its separator at 2, so 3.
  EXPECT_EQ(position, 3);
  EXPECT_EQ(A(s.Tokenize(";", position)), "bc");
  EXPECT_EQ(A(s.Tokenize(";", position)), "");
  // An empty token together with position -1 marks the end; the separator at the end of the text
  // yields no extra token.
  EXPECT_EQ(position, -1);
}

TEST(CString, BufferAccess) {
  CStringA s("ab");
  char* buffer = s.GetBuffer(10);
  buffer[2] = 'c';
  buffer[3] = 'd';
  s.ReleaseBuffer();
  EXPECT_EQ(A(s), "abcd");

  buffer = s.GetBuffer(8);
  for (int i = 0; i < 8; ++i) buffer[i] = static_cast<char>('0' + i);
  // All eight characters were filled in, so the explicit length decides where the text ends and
  // drops "67".
  s.ReleaseBuffer(6);
  EXPECT_EQ(A(s), "012345");

  char16_t* wide = CStringW().GetBufferSetLength(3);
  (void)wide;
  CStringW w;
  wide = w.GetBufferSetLength(3);
  wide[0] = u'x';
  wide[1] = u'y';
  wide[2] = u'z';
  w.ReleaseBuffer();
  EXPECT_EQ(W(w), u"xyz");
}

TEST(CString, ConversionBetweenFormsUsesUtf8) {
  // U+1F600 is a surrogate pair in UTF-16 and four bytes in UTF-8, so the round trip covers
  // characters beyond one unit.
  const CStringW wide(u"caf\u00e9 \U0001F600");
  const CStringA narrow(wide);
  EXPECT_EQ(A(narrow), "caf\xc3\xa9 \xf0\x9f\x98\x80");
  const CStringW back = narrow;
  EXPECT_EQ(W(back), W(wide));
  CStringA assigned;
  assigned = u"\u00fc";
  EXPECT_EQ(A(assigned), "\xc3\xbc");
  CStringW appended(u"a");
  appended += "\xc3\xbc";
  EXPECT_EQ(W(appended), u"a\u00fc");

  BSTR bstr = narrow.AllocSysString();
  ASSERT_NE(bstr, nullptr);
  // The length comes from the BSTR itself, so a wrong stored length would show up here.
  EXPECT_EQ(std::u16string(bstr, SysStringLen(bstr)), W(wide));
  SysFreeString(bstr);
}

TEST(CString, ConcatenationAndAccess) {
  CStringA s = CStringA("a") + "b" + 'c' + CStringA("d");
  s += "e";
  s += 'f';
  EXPECT_EQ(A(s), "abcdef");
  EXPECT_EQ(s[2], 'c');
  // Indexing must also compile with std::size_t, without ambiguity against the conversion to a
  // character pointer.
  EXPECT_EQ(s[std::size_t{3}], 'd');
  EXPECT_EQ(s.GetAt(5), 'f');
  s.SetAt(0, 'A');
  EXPECT_STREQ(static_cast<const char*>(s), "Abcdef");
  // Null text without a length gives an empty string; the cast selects the narrow pointer
  // constructor.
  CStringA fromNull(static_cast<const char*>(nullptr));
  EXPECT_TRUE(fromNull.IsEmpty());
  // The source points into the string's own buffer, so it must stay readable until its four
  // characters have been copied.
  s.SetString(s.GetString() + 2);  // text from inside the string itself
  EXPECT_EQ(A(s), "cdef");
}

}  // namespace
