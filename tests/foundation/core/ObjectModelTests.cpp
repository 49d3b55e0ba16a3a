/*
 * Exercises reference counting, interface lookup and the creation helpers with two small test
 * classes. Each live test object is counted in a shared global, so a test can tell whether an
 * object was really destroyed. Creation hands the caller one reference, each successful lookup
 * adds another, and the Release that reaches zero brings the counter back down.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "CUnknownImplT.h"
#include "CreateObject.h"

namespace {

// The two identifiers differ in their last byte alone, so a comparison that stops early would
// confuse them.
inline constexpr IID IID_ITestBase = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr IID IID_ITestDerived = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

struct ITestBase : IUnknown {
  virtual int Value() = 0;
};

int g_live = 0;

class CTestBase : public Korv::CUnknownImplT<ITestBase, IID_ITestBase> {
 public:
  // Throws before counting: the destructor does not run for an object whose constructor threw, so
  // counting first would leave g_live one too high.
  explicit CTestBase(int value) : m_value(value) {
    if (value < 0) KORV_THROW(E_INVALIDARG);
    ++g_live;
  }
  ~CTestBase() override { --g_live; }
  int Value() override { return m_value; }

 private:
  int m_value;
};

class CTestDerived : public CTestBase {
 public:
  CTestDerived() : CTestBase(7) {}
  // The base answers first; its result goes to the helper together with the identifiers this class
  // adds.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    return Korv::QueryInterfaceAfterBase(CTestBase::QueryInterface(riid, out), this, riid, out,
                                         {&IID_ITestDerived});
  }
};

TEST(ObjectModel, CountsAndQueryInterface) {
  ITestBase* object = nullptr;
  ASSERT_EQ(Korv::CreateObject<CTestBase>(&object, 3), S_OK);
  EXPECT_EQ(object->Value(), 3);
  EXPECT_EQ(g_live, 1);

  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Starts non-null so that the check below can see the failed lookup clear it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_ITestDerived, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(object));
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);  // the last Release destroys
  EXPECT_EQ(g_live, 0);
}

TEST(ObjectModel, DerivedAnswersAfterBase) {
  ITestBase* object = nullptr;
  ASSERT_EQ(Korv::CreateObject<CTestDerived>(&object), S_OK);
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_ITestBase, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(object->QueryInterface(IID_ITestDerived, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(object->QueryInterface(IID_ITestDerived, nullptr), E_POINTER);
  EXPECT_EQ(object->Release(), 0u);
}

TEST(ObjectModel, CreateObjectFailuresLeaveOutUntouched) {
  // An address that is never dereferenced, used to show that a failed creation does not write to
  // the out pointer.
  ITestBase* object = reinterpret_cast<ITestBase*>(0x10);
  EXPECT_EQ(Korv::CreateObject<CTestBase>(&object, -1), E_INVALIDARG);
  EXPECT_EQ(object, reinterpret_cast<ITestBase*>(0x10));
  EXPECT_EQ(Korv::CreateObject<CTestBase>(static_cast<ITestBase**>(nullptr), 1), E_POINTER);
  EXPECT_EQ(g_live, 0);

  void* viaQi = nullptr;
  // The object does get built here; a count of zero afterwards shows that the refused lookup also
  // destroyed it.
  EXPECT_EQ(Korv::CreateObjectQI<CTestBase>(IID_ITestDerived, &viaQi, 1), E_NOINTERFACE);
  EXPECT_EQ(g_live, 0);
  ASSERT_EQ(Korv::CreateObjectQI<CTestBase>(IID_ITestBase, &viaQi, 1), S_OK);
  // Zero after one Release means the helper kept no reference besides the one it returned.
  EXPECT_EQ(static_cast<ITestBase*>(viaQi)->Release(), 0u);
}

}  // namespace
