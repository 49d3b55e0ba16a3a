/*
 * Tests CComVariant as an owning VARIANT: the type tag each constructor picks, what copying does
 * to strings and interfaces, hand-over, comparison and a failed copy. Ownership is checked in two
 * ways, by the counter of a CountingUnknown for interfaces and by comparing pointers for strings.
 * Raw VARIANT and BSTR values that receive ownership are released by the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "CountingUnknown.h"
#include "atl/Atl.h"

namespace {

TEST(CComVariant, ConstructorsPickTheType) {
  struct Case {
    CComVariant value;
    VARTYPE type;
  };
  // The static C++ type selects the tag, so 7, 7u and 7LL give VT_I4, VT_UI4 and VT_I8. A second
  // argument overrides it, as with VT_ERROR and VT_UINT.
  const Case cases[] = {
      {CComVariant(), VT_EMPTY},
      {CComVariant(true), VT_BOOL},
      {CComVariant(7), VT_I4},
      {CComVariant(7u), VT_UI4},
      {CComVariant(7, VT_ERROR), VT_ERROR},
      {CComVariant(7u, VT_UINT), VT_UINT},
      {CComVariant(short{7}), VT_I2},
      {CComVariant(static_cast<unsigned char>(7)), VT_UI1},
      {CComVariant(7LL), VT_I8},
      {CComVariant(7ULL), VT_UI8},
      {CComVariant(7.0f), VT_R4},
      {CComVariant(7.0), VT_R8},
      {CComVariant(u"seven"), VT_BSTR},
      {CComVariant("seven"), VT_BSTR},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.vt, c.type);
  // VARIANT_TRUE is -1, not 1, so the constructor has to convert the bool.
  EXPECT_EQ(CComVariant(true).boolVal, VARIANT_TRUE);
  EXPECT_EQ(std::u16string(CComVariant("s\xc3\xa9").bstrVal), u"s\u00e9");
}

TEST(CComVariant, CopiesDuplicateStringsAndCountInterfaces) {
  CountingUnknown object;
  {
    CComVariant a(static_cast<IUnknown*>(&object));
    EXPECT_EQ(object.refs, 2u);
    CComVariant b = a;
    EXPECT_EQ(object.refs, 3u);
    EXPECT_TRUE(a == b);
    // Overwriting with an integer must release the interface that b held.
    b = 5;
    EXPECT_EQ(object.refs, 2u);
    // Storing the interface it already holds must balance: one reference added, one released,
    // count still 2.
    a = static_cast<IUnknown*>(&object);  // the same interface again
    EXPECT_EQ(object.refs, 2u);
  }
  EXPECT_EQ(object.refs, 1u);

  CComVariant s(u"text");
  CComVariant t(s);
  // Strings are duplicated where interfaces are shared, so each variant frees its own BSTR.
  EXPECT_NE(s.bstrVal, t.bstrVal);
  EXPECT_TRUE(s == t);
  BSTR copy = nullptr;
  EXPECT_EQ(t.CopyTo(&copy), S_OK);
  EXPECT_EQ(std::u16string(copy), u"text");
  SysFreeString(copy);
  // An integer variant holds no string to copy and is refused instead of being converted.
  EXPECT_EQ(CComVariant(1).CopyTo(&copy), E_INVALIDARG);
}

TEST(CComVariant, AttachAndDetachMoveTheValue) {
  VARIANT raw;
  VariantInit(&raw);
  raw.vt = VT_BSTR;
  raw.bstrVal = SysAllocString(u"moved");
  CComVariant v;
  EXPECT_EQ(v.Attach(&raw), S_OK);
  // Attach empties the source, so the BSTR has one owner and is not freed twice.
  EXPECT_EQ(raw.vt, VT_EMPTY);
  EXPECT_EQ(std::u16string(v.bstrVal), u"moved");
  EXPECT_EQ(v.Detach(&raw), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(raw.vt, VT_BSTR);
  // Detach made raw the owner again, so the test has to clear it.
  VariantClear(&raw);
}

TEST(CComVariant, Comparison) {
  EXPECT_TRUE(CComVariant(3) == CComVariant(3));
  // No numeric conversion takes place: VT_I4 and VT_UI4 differ even with the same value.
  EXPECT_FALSE(CComVariant(3) == CComVariant(3u));  // different types
  EXPECT_TRUE(CComVariant(2) < CComVariant(3));
  EXPECT_TRUE(CComVariant(u"b") > CComVariant(u"a"));
  EXPECT_TRUE(CComVariant() == CComVariant());
  EXPECT_TRUE(CComVariant(u"x") != CComVariant(u"y"));
}

TEST(CComVariant, FailedCopyLeavesAnErrorValueAndThrows) {
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x7FFF;  // a type no copy understands
  CComVariant target(5);
  try {
    target = bad;
    // Reached if the assignment does not throw; FAIL then records the failure and leaves the test.
    FAIL() << "no exception";
  } catch (const Korv::CException& e) {
    EXPECT_EQ(e.hr, DISP_E_BADVARTYPE);
    EXPECT_EQ(std::u16string(e.description), u"Atl exception.");
  }
  // The old value 5 is gone after the failure; the target holds the error code in its place.
  EXPECT_EQ(target.vt, VT_ERROR);
  EXPECT_EQ(target.scode, DISP_E_BADVARTYPE);
}

}  // namespace
