/*
 * Tests CComBSTR as the owner of one BSTR: how it is built, copied, extended, compared and handed
 * over. Most checks go through Text or look at m_str directly, since a null m_str and an allocated
 * empty string are different states that must still behave alike. Strings that leave the object
 * through CopyTo belong to the test, which frees them itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "CountingUnknown.h"
#include "atl/Atl.h"

namespace {

std::u16string Text(const CComBSTR& b) { return std::u16string(b.View()); }

TEST(CComBSTR, ConstructionAndLength) {
  CComBSTR empty;
  EXPECT_EQ(empty.m_str, nullptr);
  EXPECT_EQ(empty.Length(), 0u);

  CComBSTR wide(u"abc");
  EXPECT_EQ(wide.Length(), 3u);
  EXPECT_EQ(wide.ByteLength(), 6u);
  EXPECT_EQ(wide.m_str[3], 0);

  // Narrow input is read as UTF-8: the two bytes C3 A9 become the single unit U+00E9.
  CComBSTR narrow("caf\xc3\xa9");
  EXPECT_EQ(Text(narrow), u"caf\u00e9");

  // The explicit count keeps the embedded zero; a scan for the terminator would stop after one
  // unit.
  const char16_t withNul[] = {u'a', 0, u'b'};
  CComBSTR counted(3, withNul);
  EXPECT_EQ(counted.Length(), 3u);
  EXPECT_EQ(counted.m_str[2], u'b');

  const GUID guid = {0x1DFBAECD, 0xCEA7, 0x4955, {0x9B, 0xE9, 0x80, 0x6D, 0xA0, 0x95, 0x66, 0xFF}};
  EXPECT_EQ(Text(CComBSTR(guid)), u"{1DFBAECD-CEA7-4955-9BE9-806DA09566FF}");
}

TEST(CComBSTR, CopiesAreSeparateStrings) {
  CComBSTR a(u"text");
  CComBSTR b = a;
  // Different pointers with equal text prove a deep copy, so both destructors can free their own
  // string.
  EXPECT_NE(a.m_str, b.m_str);
  EXPECT_TRUE(a == b);
  BSTR copy = nullptr;
  EXPECT_EQ(a.CopyTo(&copy), S_OK);
  EXPECT_NE(copy, a.m_str);
  EXPECT_EQ(std::u16string(copy), u"text");
  SysFreeString(copy);
  // The cast picks the BSTR overload, as a bare nullptr would also fit the VARIANT one.
  EXPECT_EQ(a.CopyTo(static_cast<BSTR*>(nullptr)), E_POINTER);

  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(a.CopyTo(&v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(v.bstrVal), u"text");
  VariantClear(&v);
}

TEST(CComBSTR, AppendAndCase) {
  CComBSTR b;
  EXPECT_EQ(b.Append(u"Part"), S_OK);
  EXPECT_EQ(b.Append(u'/'), S_OK);
  EXPECT_EQ(b.Append("N\xc3\xa4me"), S_OK);
  b += CComBSTR(u"!");
  EXPECT_EQ(Text(b), u"Part/N\u00e4me!");
  // The source lies in the very buffer being extended, so its four units must be read before that
  // buffer is given up.
  EXPECT_EQ(b.Append(b.m_str, 4), S_OK);  // from itself
  EXPECT_EQ(Text(b), u"Part/N\u00e4me!Part");
  b.ToUpper();
  // Case mapping covers ASCII letters here; U+00E4 stays as it is in both directions.
  EXPECT_EQ(Text(b), u"PART/N\u00e4ME!PART");
  b.ToLower();
  EXPECT_EQ(Text(b), u"part/n\u00e4me!part");
  EXPECT_EQ(b.Append(nullptr, 2), E_INVALIDARG);
}

TEST(CComBSTR, EqualityAndOrder) {
  // A null string and an allocated empty one count as equal.
  EXPECT_TRUE(CComBSTR() == CComBSTR(u""));
  EXPECT_TRUE(CComBSTR(u"a") == u"a");
  EXPECT_FALSE(CComBSTR(u"a") == CComBSTR(u"A"));
  EXPECT_TRUE(CComBSTR() == nullptr);
  EXPECT_TRUE(CComBSTR(u"a") < CComBSTR(u"b"));
  EXPECT_TRUE(CComBSTR(u"b") > CComBSTR(u"a"));
}

TEST(CComBSTR, AttachDetachAndAddressOf) {
  CComBSTR b(u"first");
  BSTR taken = b.Detach();
  EXPECT_EQ(b.m_str, nullptr);
  // Attach takes the detached string back, so the test does not free taken itself.
  b.Attach(taken);
  EXPECT_EQ(Text(b), u"first");
  BSTR* slot = &b;  // frees "first"; the sanitizer would see a leak otherwise
  EXPECT_EQ(*slot, nullptr);
  *slot = SysAllocString(u"second");
  // The string written through the slot now belongs to b, whose destructor frees it.
  EXPECT_EQ(Text(b), u"second");
}

}  // namespace
