/*
 * Registers a counting object and an event and checks what handle calls do with them. Closing the
 * handle runs the close hook and drops the table's reference, while a pointer gained from a lookup
 * keeps the object alive. Failed lookups and waits report through the last-error value, cleared
 * before the call so that an old code cannot pass.
 */
#include <gtest/gtest.h>

#include "win32sync/Win32Sync.h"

namespace {

class CountingObject final : public KernelObject {
 public:
  explicit CountingObject(int* closed, int* destroyed)
      : KernelObject(Type::Other), closed_(closed), destroyed_(destroyed) {}
  ~CountingObject() override { ++*destroyed_; }
  void OnHandleClosed() override { ++*closed_; }

 private:
  // Owned by the test, so the counts can be read after the object is gone.
  int* closed_;
  int* destroyed_;
};

TEST(Win32KernelObjects, CloseHandleClosesAnyKindOfObject) {
  int closed = 0;
  int destroyed = 0;
  HANDLE handle = KernelObject::Register(std::make_shared<CountingObject>(&closed, &destroyed));
  ASSERT_NE(handle, nullptr);
  // The pointer returned here dies with the statement, so the close below drops the last reference
  // and destroyed reaches 1.
  EXPECT_NE(KernelObject::LookupAs<CountingObject>(handle, KernelObject::Type::Other), nullptr);
  EXPECT_TRUE(CloseHandle(handle));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(CloseHandle(handle));
  EXPECT_EQ(closed, 1);
}

TEST(Win32KernelObjects, AnObjectInUseOutlivesItsHandle) {
  int closed = 0;
  int destroyed = 0;
  HANDLE handle = KernelObject::Register(std::make_shared<CountingObject>(&closed, &destroyed));
  std::shared_ptr<KernelObject> inUse = KernelObject::Lookup(handle);
  EXPECT_TRUE(CloseHandle(handle));
  EXPECT_EQ(destroyed, 0);
  SetLastError(0);
  EXPECT_EQ(KernelObject::Lookup(handle), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  inUse.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(Win32KernelObjects, LookupOfAnotherTypeFails) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetLastError(0);
  // Asks for the base class, so only the File tag can cause the mismatch.
  EXPECT_EQ(KernelObject::LookupAs<KernelObject>(event, KernelObject::Type::File), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_EQ(KernelObject::Register(nullptr), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  // Objects that are not waitable are refused by the waits.
  int closed = 0;
  int destroyed = 0;
  HANDLE other = KernelObject::Register(std::make_shared<CountingObject>(&closed, &destroyed));
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(other);
  CloseHandle(event);
}

}  // namespace
