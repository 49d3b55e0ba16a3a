/*
 * Tests the reference counting of CComPtr and CComQIPtr by watching the refs counter of a
 * CountingUnknown on the stack. The object starts with one reference of its own, so every expected
 * count is one plus the number of owners, and it must be back at 1 when the pointers are gone.
 * Inner scopes force the destructors to run before that last check. The tests cover copies, moves,
 * raw hand-over, interface queries and use inside a vector.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "CountingUnknown.h"
#include "atl/Atl.h"

namespace {

TEST(CComPtr, HoldsOneReferencePerOwner) {
  CountingUnknown object;
  {
    CComPtr<ITestThing> a(&object);
    EXPECT_EQ(object.refs, 2u);
    CComPtr<ITestThing> b = a;
    EXPECT_EQ(object.refs, 3u);
    // A move hands over b's reference: the count stays at 3 and b ends up empty.
    CComPtr<ITestThing> c = std::move(b);
    EXPECT_EQ(object.refs, 3u);
    EXPECT_FALSE(b);
    CComPtr<IUnknown> base = a;  // derived to base
    EXPECT_EQ(object.refs, 4u);
    // Assigning nullptr releases a's reference, leaving the object's own plus those of c and base.
    a = nullptr;
    EXPECT_EQ(object.refs, 3u);
    EXPECT_EQ(c->Value(), 42);
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(CComPtr, AttachDetachReleaseAndCopyTo) {
  CountingUnknown object;
  CComPtr<ITestThing> p;
  EXPECT_TRUE(!p);
  // Attach adds no reference, so the one it takes over must be made by hand first.
  object.AddRef();
  p.Attach(&object);  // takes the reference over
  EXPECT_EQ(object.refs, 2u);

  ITestThing* copy = nullptr;
  EXPECT_EQ(p.CopyTo(&copy), S_OK);
  EXPECT_EQ(copy, &object);
  EXPECT_EQ(object.refs, 3u);
  copy->Release();
  EXPECT_EQ(p.CopyTo(nullptr), E_POINTER);

  ITestThing* detached = p.Detach();
  EXPECT_EQ(detached, &object);
  EXPECT_EQ(p.p, nullptr);
  EXPECT_EQ(object.refs, 2u);
  // Detach passed its reference to the caller, who has to release it.
  detached->Release();

  p = &object;
  p.Release();
  EXPECT_EQ(p.p, nullptr);
  EXPECT_EQ(object.refs, 1u);
}

TEST(CComPtr, AddressOfReleasesWhatItHeld) {
  CountingUnknown first;
  CountingUnknown second;
  CComPtr<ITestThing> p(&first);
  EXPECT_EQ(first.refs, 2u);
  ITestThing** slot = &p;
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(*slot, nullptr);
  // A plain write through the slot adds no reference. This call supplies the one that p.Release()
  // drops below, taking the count from 2 back to 1.
  second.AddRef();
  *slot = &second;
  EXPECT_EQ(p.p, &second);
  p.Release();
  EXPECT_EQ(second.refs, 1u);
}

TEST(CComPtr, QueryInterfaceByTraitAndByIdentifier) {
  CountingUnknown object;
  CComPtr<IUnknown> unknown(static_cast<IUnknown*>(&object));
  CComPtr<ITestThing> thing;
  EXPECT_EQ(unknown.QueryInterface(&thing), S_OK);
  EXPECT_EQ(thing->Value(), 42);
  // One reference each for the object itself, unknown and thing.
  EXPECT_EQ(object.refs, 3u);

  // Starts non-null to show that a failed query clears the output. The cast pointer is compared
  // but not dereferenced.
  ITestOther* other = reinterpret_cast<ITestOther*>(&object);
  EXPECT_EQ(unknown.QueryInterface(&other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  IUnknown* explicitIid = nullptr;
  EXPECT_EQ(thing.QueryInterface(IID_IUnknown, &explicitIid), S_OK);
  explicitIid->Release();

  CComPtr<ITestThing> empty;
  // Again a non-null start, so the null check below proves that the empty pointer cleared it.
  IUnknown* out = &object;
  EXPECT_EQ(empty.QueryInterface(&out), E_POINTER);
  EXPECT_EQ(out, nullptr);
  // The two pointers have different interface types but refer to one object.
  EXPECT_TRUE(thing.IsEqualObject(unknown));
}

TEST(CComPtr, ContainersCopyAndMoveWithoutLosingReferences) {
  CountingUnknown object;
  {
    std::vector<CComPtr<ITestThing>> list;
    for (int i = 0; i < 20; ++i) list.emplace_back(&object);  // grows several times
    EXPECT_EQ(object.refs, 21u);
    std::vector<CComPtr<ITestThing>> copy = list;
    EXPECT_EQ(object.refs, 41u);
    // Erasing shifts the 15 remaining pointers forward and drops exactly five references: 41 - 5 =
    // 36.
    list.erase(list.begin(), list.begin() + 5);
    EXPECT_EQ(object.refs, 36u);
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(CComQIPtr, AsksForItsInterface) {
  CountingUnknown object;
  {
    CComQIPtr<ITestThing> thing(static_cast<IUnknown*>(&object));
    ASSERT_TRUE(thing);
    EXPECT_EQ(object.refs, 2u);
    // The failed query leaves other empty and must not leak a reference, hence the unchanged
    // count.
    CComQIPtr<ITestOther> other(static_cast<IUnknown*>(&object));
    EXPECT_FALSE(other);
    EXPECT_EQ(object.refs, 2u);
  }
  EXPECT_EQ(object.refs, 1u);
}

}  // namespace
