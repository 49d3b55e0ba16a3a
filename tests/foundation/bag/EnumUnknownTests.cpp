/*
 * Drives the COM enumerator returned by CreateEnumUnknown over three stack objects and checks
 * order, return codes and reference balance. The fixture rebuilds the items before each test, each
 * starting with one reference of its own; the enumerator adds one per item, and Next adds one more
 * for the caller. ExpectNext reads a batch, checks these counts and gives its references back.
 * Once the enumerators are released, ExpectOwnReferencesOnly shows whether the counts have
 * returned to one.
 */
#include <gtest/gtest.h>

#include <array>

#include "CEnumUnknown.h"
#include "CountedItem.h"

namespace {

using Korv::CreateEnumUnknown;

class EnumUnknownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      items[i].id = i;
      pointers[i] = &items[i];
    }
  }
  // Call it after the last enumerator is released. The one reference left is the initial value of
  // refs, so a higher count means a leak and a lower one a release too many.
  void ExpectOwnReferencesOnly() {
    for (const CountedItem& item : items) EXPECT_EQ(item.refs, 1u) << "item " << item.id;
  }
  // Calls Next for count items and checks what came out; releases what it got.
  void ExpectNext(IEnumUnknown* e, ULONG count, HRESULT expectedHr, std::initializer_list<int> expectedIds) {
    // Eight slots, so count must not exceed 8; the array starts out null, which lets the check
    // below notice a slot that Next left unfilled.
    std::array<IUnknown*, 8> out{};
    // Starts at a value no test expects, so a Next that fails to write the count is caught even
    // when zero items are expected.
    ULONG fetched = 99;
    EXPECT_EQ(e->Next(count, out.data(), &fetched), expectedHr);
    ASSERT_EQ(fetched, expectedIds.size());
    ULONG i = 0;
    for (int id : expectedIds) {
      ASSERT_NE(out[i], nullptr);
      CountedItem* item = static_cast<CountedItem*>(out[i]);
      EXPECT_EQ(item->id, id);
      // Holds with a single live enumerator. A clone adds one reference per item, which is why the
      // clone test calls Next directly while both exist.
      EXPECT_EQ(item->refs, 3u);  // ours, the enumerator's and the one handed out
      out[i]->Release();
      ++i;
    }
  }

  std::array<CountedItem, 3> items;
  std::array<IUnknown*, 3> pointers{};
};

TEST_F(EnumUnknownTest, NextHandsOutItemsInOrderWithReferences) {
  IEnumUnknown* e = nullptr;
  ASSERT_EQ(CreateEnumUnknown(pointers.data(), 3, &e), S_OK);
  for (const CountedItem& item : items) EXPECT_EQ(item.refs, 2u);

  ExpectNext(e, 0, S_OK, {});
  // Asking for 5 with 3 left hands out all three and reports S_FALSE for the shortfall; the
  // following call finds the end and gets none.
  ExpectNext(e, 5, S_FALSE, {0, 1, 2});
  ExpectNext(e, 1, S_FALSE, {});
  EXPECT_EQ(e->Reset(), S_OK);
  // Stops after items 0 and 1, leaving item 2 for the call with a null fetched.
  ExpectNext(e, 2, S_OK, {0, 1});
  IUnknown* last = nullptr;
  EXPECT_EQ(e->Next(1, &last, nullptr), S_OK);  // fetched may be null
  last->Release();
  EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);

  EXPECT_EQ(e->Release(), 0u);
  ExpectOwnReferencesOnly();
}

TEST_F(EnumUnknownTest, SkipStopsAtTheEnd) {
  IEnumUnknown* e = nullptr;
  ASSERT_EQ(CreateEnumUnknown(pointers.data(), 3, &e), S_OK);
  EXPECT_EQ(e->Skip(0), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  ExpectNext(e, 1, S_OK, {2});
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  // One item was skipped, so two remain; skipping 7 reports S_FALSE and leaves the position at the
  // end, as the empty Next confirms.
  EXPECT_EQ(e->Skip(7), S_FALSE);
  ExpectNext(e, 1, S_FALSE, {});
  EXPECT_EQ(e->Reset(), S_OK);
  ExpectNext(e, 1, S_OK, {0});
  e->Release();
  ExpectOwnReferencesOnly();
}

TEST_F(EnumUnknownTest, CloneKeepsThePositionAndMovesIndependently) {
  IEnumUnknown* e = nullptr;
  ASSERT_EQ(CreateEnumUnknown(pointers.data(), 3, &e), S_OK);
  ExpectNext(e, 2, S_OK, {0, 1});
  IEnumUnknown* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  // One reference from the item itself, one from the original and one from the clone: the clone
  // takes its own.
  for (const CountedItem& item : items) EXPECT_EQ(item.refs, 3u);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);

  IUnknown* third = nullptr;
  ULONG fetched = 0;
  EXPECT_EQ(clone->Next(1, &third, &fetched), S_OK);
  EXPECT_EQ(static_cast<CountedItem*>(third)->id, 2);
  third->Release();
  EXPECT_EQ(clone->Reset(), S_OK);

  // The original did not move with the clone, and the reset clone starts over.
  EXPECT_EQ(e->Next(1, &third, &fetched), S_OK);
  EXPECT_EQ(static_cast<CountedItem*>(third)->id, 2);
  third->Release();
  EXPECT_EQ(clone->Next(1, &third, &fetched), S_OK);
  EXPECT_EQ(static_cast<CountedItem*>(third)->id, 0);
  third->Release();

  EXPECT_EQ(e->Release(), 0u);
  // The clone still holds its references after the original is gone, so it may outlive it.
  for (const CountedItem& item : items) EXPECT_EQ(item.refs, 2u);
  EXPECT_EQ(clone->Release(), 0u);
  ExpectOwnReferencesOnly();
}

TEST_F(EnumUnknownTest, AnswersIEnumUnknownAndIUnknown) {
  IEnumUnknown* e = nullptr;
  ASSERT_EQ(CreateEnumUnknown(pointers.data(), 1, &e), S_OK);
  void* out = nullptr;
  EXPECT_EQ(e->QueryInterface(IID_IEnumUnknown, &out), S_OK);
  EXPECT_EQ(out, e);
  // Gives back the reference QueryInterface added; the later Release ends the enumerator itself.
  e->Release();
  EXPECT_EQ(e->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  e->Release();
  ExpectOwnReferencesOnly();
}

TEST_F(EnumUnknownTest, FactoryFailures) {
  // A recognisable non-null value that is compared but never dereferenced; it shows that a failing
  // factory does not write the out pointer.
  IEnumUnknown* untouched = reinterpret_cast<IEnumUnknown*>(0x1234);
  IEnumUnknown* e = untouched;
  EXPECT_EQ(CreateEnumUnknown(pointers.data(), 0, &e), E_INVALIDARG);
  EXPECT_EQ(CreateEnumUnknown(static_cast<IUnknown**>(nullptr), 3, &e), E_POINTER);
  EXPECT_EQ(e, untouched);

  // A null item: the items taken before it are released again.
  pointers[2] = nullptr;
  EXPECT_EQ(CreateEnumUnknown(pointers.data(), 3, &e), E_POINTER);
  EXPECT_EQ(e, untouched);
  ExpectOwnReferencesOnly();
  pointers[2] = &items[2];

  // No out pointer: the enumerator made is released again.
  EXPECT_EQ(CreateEnumUnknown(pointers.data(), 3, static_cast<IEnumUnknown**>(nullptr)), E_POINTER);
  ExpectOwnReferencesOnly();
}

TEST_F(EnumUnknownTest, FactoryTakesAnyInterfaceType) {
  struct IDerived : IUnknown {};
  struct Derived : IDerived {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
  } object;
  // An array of IDerived* does not convert to IUnknown**, so the factory must accept the element
  // type itself. The object is listed twice and counted twice: 1 + 2 = 3.
  IDerived* list[] = {&object, &object};
  IEnumUnknown* e = nullptr;
  ASSERT_EQ(CreateEnumUnknown(list, 2, &e), S_OK);
  EXPECT_EQ(object.refs, 3u);
  e->Release();
  EXPECT_EQ(object.refs, 1u);
}

}  // namespace
