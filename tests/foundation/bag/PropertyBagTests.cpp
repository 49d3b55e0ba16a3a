/*
 * Exercises the property bag through IPropertyMap: two separate name-to-VARIANT sections,
 * properties and shared values. Tests of rules common to both loop over kSections, whose member
 * pointers the fixture's Set, Get and Remove call on the current bag. The others call the
 * interface directly to check copying, equality, reference counts and failures. SetUp creates a
 * fresh bag for each test, and TearDown expects its Release to be the last one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CPropertyBag.h"
#include "CountedItem.h"
#include "IPropertyMap.h"
#include "atl/CComPtr.h"

namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

VARIANT UI4(ULONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
  return v;
}

// The caller owns the allocated string and must call VariantClear on the result.
VARIANT Bstr(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

// Borrows the pointer without AddRef, so the result must not be passed to VariantClear: that would
// release a reference it never took.
VARIANT Unknown(IUnknown* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = object;
  return v;
}

// The two sections through one set of calls.
struct Section {
  const char* name;
  // Pointers to interface methods, so a call through them still dispatches virtually to the bag.
  HRESULT (IPropertyMap::*set)(const WCHAR*, const VARIANT*);
  HRESULT (IPropertyMap::*get)(const WCHAR*, VARIANT*);
  HRESULT (IPropertyMap::*remove)(const WCHAR*);
};

const Section kSections[] = {
    {"properties", &IPropertyMap::SetProperty, &IPropertyMap::GetProperty, &IPropertyMap::RemoveProperty},
    {"shared values", &IPropertyMap::SetSharedValue, &IPropertyMap::GetSharedValue,
     &IPropertyMap::RemoveSharedValue},
};

class PropertyBagTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Korv::CreatePropertyBag(&bag), S_OK); }
  void TearDown() override {
    if (bag != nullptr) {
      // Zero proves that no test left a reference to the bag behind. A test that releases the bag
      // itself must set the pointer to null first.
      EXPECT_EQ(bag->Release(), 0u);
    }
  }
  HRESULT Set(const Section& s, const WCHAR* name, const VARIANT* value) { return (bag->*s.set)(name, value); }
  HRESULT Get(const Section& s, const WCHAR* name, VARIANT* value) { return (bag->*s.get)(name, value); }
  HRESULT Remove(const Section& s, const WCHAR* name) { return (bag->*s.remove)(name); }

  IPropertyMap* bag = nullptr;
};

TEST_F(PropertyBagTest, SetThenGetInEachSection) {
  for (const Section& s : kSections) {
    // Adds the section's name to failure messages, which would otherwise look the same for both
    // passes of the loop.
    SCOPED_TRACE(s.name);
    const VARIANT intent = UI4(2);
    EXPECT_EQ(Set(s, u"ColorMatchingIntent", &intent), S_OK);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(Get(s, u"ColorMatchingIntent", &out), S_OK);
    EXPECT_EQ(out.vt, VT_UI4);
    EXPECT_EQ(out.ulVal, 2u);
    EXPECT_EQ(Remove(s, u"ColorMatchingIntent"), S_OK);
    EXPECT_EQ(Get(s, u"ColorMatchingIntent", &out), kNotFound);
  }
}

TEST_F(PropertyBagTest, SectionsAndLetterCasesAreSeparate) {
  const VARIANT one = UI4(1);
  const VARIANT two = UI4(2);
  const VARIANT three = UI4(3);
  ASSERT_EQ(bag->SetProperty(u"Key", &one), S_OK);
  ASSERT_EQ(bag->SetSharedValue(u"Key", &two), S_OK);
  // Differs from the first name in case alone; it must become a second entry and leave the value 1
  // under "Key" in place.
  ASSERT_EQ(bag->SetProperty(u"key", &three), S_OK);

  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(bag->GetProperty(u"Key", &out), S_OK);
  EXPECT_EQ(out.ulVal, 1u);
  EXPECT_EQ(bag->GetSharedValue(u"Key", &out), S_OK);
  EXPECT_EQ(out.ulVal, 2u);
  EXPECT_EQ(bag->GetProperty(u"key", &out), S_OK);
  EXPECT_EQ(out.ulVal, 3u);
  EXPECT_EQ(bag->GetSharedValue(u"key", &out), kNotFound);
  EXPECT_EQ(bag->GetProperty(u"KEY", &out), kNotFound);

  EXPECT_TRUE(bag->HasSharedValue(u"Key"));
  EXPECT_FALSE(bag->HasSharedValue(u"key"));
  EXPECT_EQ(bag->RemoveProperty(u"Key"), S_OK);
  // Removing the property must not touch the shared value of the same name.
  EXPECT_TRUE(bag->HasSharedValue(u"Key"));
  EXPECT_EQ(bag->GetSharedValue(u"Key", &out), S_OK);
}

TEST_F(PropertyBagTest, MissingNameLeavesTheOutValueAlone) {
  for (const Section& s : kSections) {
    SCOPED_TRACE(s.name);
    VARIANT out = Bstr(u"caller's");
    // Comparing the pointer, not the text, shows that the caller's string was neither freed nor
    // replaced by a copy.
    const BSTR before = out.bstrVal;
    EXPECT_EQ(Get(s, u"Absent", &out), kNotFound);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(out.bstrVal, before);
    VariantClear(&out);
    // Removal succeeds when there is nothing to remove, and also for an empty or null name, which
    // Set and Get refuse.
    EXPECT_EQ(Remove(s, u"Absent"), S_OK);
    EXPECT_EQ(Remove(s, u""), S_OK);
    EXPECT_EQ(Remove(s, nullptr), S_OK);
  }
  EXPECT_EQ(bag->HasSharedValue(u"Absent"), FALSE);
  EXPECT_EQ(bag->HasSharedValue(u""), FALSE);
  EXPECT_EQ(bag->HasSharedValue(nullptr), FALSE);
}

TEST_F(PropertyBagTest, ArgumentChecks) {
  const VARIANT value = UI4(1);
  VARIANT out;
  VariantInit(&out);
  for (const Section& s : kSections) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(Set(s, nullptr, &value), E_POINTER);
    EXPECT_EQ(Set(s, u"", &value), E_INVALIDARG);
    EXPECT_EQ(Set(s, u"", nullptr), E_INVALIDARG);  // the name is checked first
    EXPECT_EQ(Set(s, u"Name", nullptr), E_POINTER);
    EXPECT_EQ(Get(s, nullptr, &out), E_POINTER);
    EXPECT_EQ(Get(s, u"", &out), E_INVALIDARG);
    // No entry called "Name" exists, yet the answer is E_POINTER and not kNotFound: the out
    // pointer is checked before the lookup.
    EXPECT_EQ(Get(s, u"Name", nullptr), E_POINTER);
  }
  EXPECT_FALSE(bag->HasSharedValue(u""));
}

TEST_F(PropertyBagTest, DifferentStringReplacesEqualStringChangesNothing) {
  VARIANT first = Bstr(u"sRGB");
  ASSERT_EQ(bag->SetSharedValue(u"DefaultProfileURI", &first), S_OK);
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(bag->GetSharedValue(u"DefaultProfileURI", &out), S_OK);
  EXPECT_NE(out.bstrVal, first.bstrVal);  // the bag holds and hands out copies
  EXPECT_EQ(std::u16string(out.bstrVal), u"sRGB");

  VARIANT equal = Bstr(u"sRGB");
  EXPECT_EQ(bag->SetSharedValue(u"DefaultProfileURI", &equal), S_OK);
  // Here out still holds the string from the previous Get, so this also covers fetching into a
  // VARIANT that is in use.
  ASSERT_EQ(bag->GetSharedValue(u"DefaultProfileURI", &out), S_OK);
  EXPECT_EQ(std::u16string(out.bstrVal), u"sRGB");

  VARIANT different = Bstr(u"scRGB");
  EXPECT_EQ(bag->SetSharedValue(u"DefaultProfileURI", &different), S_OK);
  ASSERT_EQ(bag->GetSharedValue(u"DefaultProfileURI", &out), S_OK);
  EXPECT_EQ(std::u16string(out.bstrVal), u"scRGB");
  // Each of the four owns its own string, so each is cleared separately; the bag's copy is
  // unaffected.
  for (VARIANT* v : {&first, &equal, &different, &out}) VariantClear(v);
}

TEST_F(PropertyBagTest, EqualValueLeavesTheStoredOneInPlace) {
  // +0.0 and -0.0 compare equal, so the second Set keeps the first value; the
  // sign shows which one the bag holds. A value that is not equal replaces it.
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = 0.0;
  ASSERT_EQ(bag->SetProperty(u"Zero", &value), S_OK);
  value.dblVal = -0.0;
  ASSERT_EQ(bag->SetProperty(u"Zero", &value), S_OK);
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(bag->GetProperty(u"Zero", &out), S_OK);
  EXPECT_FALSE(std::signbit(out.dblVal));

  // The same value under another type is a different value.
  VARIANT asFloat;
  VariantInit(&asFloat);
  // Numerically this equals the stored zero, so the type alone makes it different. The negative
  // sign read back proves that the new value went in.
  asFloat.vt = VT_R4;
  asFloat.fltVal = -0.0f;
  ASSERT_EQ(bag->SetProperty(u"Zero", &asFloat), S_OK);
  ASSERT_EQ(bag->GetProperty(u"Zero", &out), S_OK);
  EXPECT_EQ(out.vt, VT_R4);
  EXPECT_TRUE(std::signbit(out.fltVal));
}

TEST_F(PropertyBagTest, InterfaceValuesAreCountedAndReplacedNetUnchanged) {
  // Lives on the stack and is destroyed before TearDown runs, so the bag must have dropped its
  // reference by the end of the test body.
  CountedItem object;
  const VARIANT value = Unknown(&object);
  ASSERT_EQ(bag->SetProperty(u"ColorMatchingFactory", &value), S_OK);
  EXPECT_EQ(object.refs, 2u);
  EXPECT_EQ(bag->SetProperty(u"ColorMatchingFactory", &value), S_OK);
  // Storing the same object again must not add up: still one reference for the test and one for
  // the bag.
  EXPECT_EQ(object.refs, 2u);

  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(bag->GetProperty(u"ColorMatchingFactory", &out), S_OK);
  EXPECT_EQ(out.punkVal, &object);
  // The third reference belongs to out; VariantClear returns it, bringing the count back to 2
  // before the removal takes it to 1.
  EXPECT_EQ(object.refs, 3u);
  VariantClear(&out);

  EXPECT_EQ(bag->RemoveProperty(u"ColorMatchingFactory"), S_OK);
  EXPECT_EQ(object.refs, 1u);

  ASSERT_EQ(bag->SetSharedValue(u"ResourceCache", &value), S_OK);
  EXPECT_EQ(object.refs, 2u);
  EXPECT_EQ(bag->Release(), 0u);  // destroying the bag releases its values
  // Keeps TearDown from releasing a bag that is already destroyed.
  bag = nullptr;
  EXPECT_EQ(object.refs, 1u);
}

TEST_F(PropertyBagTest, FailedCopyKeepsTheOldValue) {
  VARIANT uncopyable;
  VariantInit(&uncopyable);
  uncopyable.vt = 0x7FFF;  // a type that VariantCopy refuses

  for (const Section& s : kSections) {
    SCOPED_TRACE(s.name);
    const VARIANT old = UI4(7);
    ASSERT_EQ(Set(s, u"Kept", &old), S_OK);
    // The error of the failed copy reaches the caller, and the Get below still finds 7, so the old
    // value must not be given up before the new copy has succeeded.
    EXPECT_EQ(Set(s, u"Kept", &uncopyable), DISP_E_BADVARTYPE);
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(Get(s, u"Kept", &out), S_OK);
    EXPECT_EQ(out.vt, VT_UI4);
    EXPECT_EQ(out.ulVal, 7u);

    // An absent name gets no entry at all.
    EXPECT_EQ(Set(s, u"New", &uncopyable), DISP_E_BADVARTYPE);
    // kNotFound rather than an empty value: a failed Set must not leave behind an entry created
    // for the name.
    EXPECT_EQ(Get(s, u"New", &out), kNotFound);
  }
  EXPECT_FALSE(bag->HasSharedValue(u"New"));
}

TEST_F(PropertyBagTest, GetLeavesAnUnclearableOutValueAlone) {
  const VARIANT value = UI4(1);
  ASSERT_EQ(bag->SetProperty(u"Name", &value), S_OK);
  VARIANT out;
  VariantInit(&out);
  out.vt = 0x7FFF;
  // A marker in the payload: together with the type check below it shows that the failed Get
  // changed neither part of the VARIANT.
  out.llVal = 0x1234;
  EXPECT_EQ(bag->GetProperty(u"Name", &out), DISP_E_BADVARTYPE);
  EXPECT_EQ(out.vt, 0x7FFF);
  EXPECT_EQ(out.llVal, 0x1234);
}

TEST_F(PropertyBagTest, NullValuesCompareEqual) {
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  EXPECT_EQ(bag->SetProperty(u"N", &null), S_OK);
  // Repeats the Set to take the path where a stored VT_NULL meets another VT_NULL; it must succeed
  // and leave the type as it was.
  EXPECT_EQ(bag->SetProperty(u"N", &null), S_OK);
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(bag->GetProperty(u"N", &out), S_OK);
  EXPECT_EQ(out.vt, VT_NULL);
}

TEST_F(PropertyBagTest, AnswersItsIdentifiers) {
  void* out = nullptr;
  // Each of the three identifiers, the class identifier included, must yield the same pointer as
  // the bag. Every successful query adds a reference, which the Release in the loop gives back.
  for (const IID* iid : {&IID_IUnknown, &IID_IPropertyMap, &CLSID_CPropertyBag}) {
    ASSERT_EQ(bag->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, bag);
    bag->Release();
  }
  EXPECT_EQ(bag->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
  // The earlier queries left out non-null, so this shows that a refused query resets it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Korv::CreatePropertyBag(nullptr), E_POINTER);

  // Both smart pointers hold references of their own and drop them at the end of the test body,
  // before TearDown expects the count to reach zero.
  CComPtr<IUnknown> unknown(bag);
  CComPtr<IPropertyMap> map;
  EXPECT_EQ(unknown.QueryInterface(&map), S_OK);  // identifier found by type
  EXPECT_EQ(map.p, bag);
}

}  // namespace
