// The typed settings store: every type keeps its exact bytes through a fresh
// QSettings, missing values and keys report ERROR_FILE_NOT_FOUND, and a
// deleted value is gone.
#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/WinError.h"
#include "ui/SettingsStore.h"

namespace Korv {
namespace {

// One row of the round-trip table. Type and bytes are independent, so a row can hold data that
// does not fit its type neatly, such as five bytes of REG_SZ.
struct STypedValue {
  const char* name;
  DWORD type;
  std::vector<BYTE> bytes;
};

TEST(UiSettings, EachTypeRoundTripsItsExactBytes) {
  // Odd lengths, strings without a terminating NUL, bytes of every value.
  const std::vector<STypedValue> rows = {
      {"Text", REG_SZ, {'a', 0, 'b', 0, 'c'}},
      {"Expand", REG_EXPAND_SZ, {'%', 0, 'X', 0, '%', 0, 0, 0}},
      {"Binary", REG_BINARY, {0x00, 0xFF, 0x7F, 0x80, 0x0A, 0x0D, 0x5C}},
      {"Number", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"Empty", REG_SZ, {}},
      {"With/Slash\\Back", REG_BINARY, {1, 2, 3}},
  };
  {
    // The inner scope destroys the writing key before anything is read back, so the later reads
    // cannot be answered from that object's own state.
    CSettingsKey key;
    ASSERT_EQ(key.Create(QStringLiteral("RoundTrip\\Inner")), static_cast<LONG>(ERROR_SUCCESS));
    for (const STypedValue& row : rows) {
      EXPECT_EQ(key.SetValue(QString::fromUtf8(row.name), row.type, row.bytes.data(), row.bytes.size()),
                static_cast<LONG>(ERROR_SUCCESS));
    }
  }
  // A fresh QSettings of the same organisation and application sees them.
  QSettings fresh(CSettingsKey::Organisation(), CSettingsKey::Application());
  // The backslash in the key path separates groups: "RoundTrip\Inner" shows up as a top-level
  // group "RoundTrip" in the same store.
  EXPECT_TRUE(fresh.childGroups().contains(QStringLiteral("RoundTrip")));
  CSettingsKey key;
  ASSERT_EQ(key.Open(QStringLiteral("RoundTrip\\Inner")), static_cast<LONG>(ERROR_SUCCESS));
  for (const STypedValue& row : rows) {
    SCOPED_TRACE(row.name);
    DWORD type = 0;
    // The two junk bytes show that QueryValue replaces the contents. For the "Empty" row the
    // vector must come back with no bytes, not with {9, 9}.
    std::vector<BYTE> bytes = {9, 9};
    ASSERT_EQ(key.QueryValue(QString::fromUtf8(row.name), &type, &bytes), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(bytes, row.bytes);
  }
  EXPECT_EQ(key.SetDwordValue(QStringLiteral("Count"), 10u), static_cast<LONG>(ERROR_SUCCESS));
  DWORD type = 0;
  std::vector<BYTE> bytes;
  ASSERT_EQ(key.QueryValue(QStringLiteral("Count"), &type, &bytes), static_cast<LONG>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_DWORD);
  // A DWORD is stored as four bytes, lowest first: 10 is 0x0000000A, hence 10, 0, 0, 0.
  EXPECT_EQ(bytes, (std::vector<BYTE>{10, 0, 0, 0}));
}

// Keeps two failures apart: a query on a key that is not open gives ERROR_INVALID_HANDLE, while an
// open key without the value gives ERROR_FILE_NOT_FOUND.
TEST(UiSettings, MissingValuesAndKeysAreNotFound) {
  CSettingsKey key;
  EXPECT_EQ(key.Open(QStringLiteral("Never Created")), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // The failed Open leaves the key closed, which the next query depends on.
  EXPECT_FALSE(key.IsOpen());
  DWORD type = 0;
  EXPECT_EQ(key.QueryValue(QStringLiteral("x"), &type, nullptr), static_cast<LONG>(ERROR_INVALID_HANDLE));
  ASSERT_EQ(key.Create(QStringLiteral("Present")), static_cast<LONG>(ERROR_SUCCESS));
  EXPECT_EQ(key.QueryValue(QStringLiteral("Absent"), &type, nullptr), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // An empty key still exists once created.
  CSettingsKey again;
  EXPECT_EQ(again.Open(QStringLiteral("Present")), static_cast<LONG>(ERROR_SUCCESS));
}

// Two values with the same bytes share a key, so only the name can decide which one goes. The
// second delete of "A" must report that nothing was there.
TEST(UiSettings, DeleteRemovesOnlyThatValue) {
  CSettingsKey key;
  ASSERT_EQ(key.Create(QStringLiteral("Deleting")), static_cast<LONG>(ERROR_SUCCESS));
  const BYTE one[] = {1};
  ASSERT_EQ(key.SetValue(QStringLiteral("A"), REG_BINARY, one, 1), static_cast<LONG>(ERROR_SUCCESS));
  ASSERT_EQ(key.SetValue(QStringLiteral("B"), REG_BINARY, one, 1), static_cast<LONG>(ERROR_SUCCESS));
  EXPECT_EQ(key.DeleteValue(QStringLiteral("A")), static_cast<LONG>(ERROR_SUCCESS));
  EXPECT_EQ(key.DeleteValue(QStringLiteral("A")), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  CSettingsKey fresh;
  ASSERT_EQ(fresh.Open(QStringLiteral("Deleting")), static_cast<LONG>(ERROR_SUCCESS));
  // With both output pointers null the query only tells whether the value exists.
  EXPECT_EQ(fresh.QueryValue(QStringLiteral("A"), nullptr, nullptr), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(fresh.QueryValue(QStringLiteral("B"), nullptr, nullptr), static_cast<LONG>(ERROR_SUCCESS));
}

}  // namespace
}  // namespace Korv
