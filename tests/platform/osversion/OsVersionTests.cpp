/*
 * Checks the Windows version and system-information calls on a POSIX host. Each version test puts
 * a size in a record, calls GetVersionExW and compares the fields. The override outlives the call
 * that sets it, so the test using it resets it; otherwise later version queries in the process
 * could still see 5.1.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>

#include "com/LastError.h"
#include "osversion/OsVersion.h"

namespace {

OSVERSIONINFOW FreshRecord() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  // A nonzero first character lets a test see that the call itself clears the string.
  info.szCSDVersion[0] = u'x';
  return info;
}

TEST(OsVersion, RecordLayoutIsTheWindowsOne) {
  // Five 4-byte fields, then 128 two-byte characters: 20 + 256 = 276.
  EXPECT_EQ(sizeof(OSVERSIONINFOW), 276u);
  EXPECT_EQ(offsetof(OSVERSIONINFOW, dwMajorVersion), 4u);
  EXPECT_EQ(offsetof(OSVERSIONINFOW, dwPlatformId), 16u);
  EXPECT_EQ(offsetof(OSVERSIONINFOW, szCSDVersion), 20u);
}

TEST(OsVersion, ReportsWindows10) {
  OSVERSIONINFOW info = FreshRecord();
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(info.szCSDVersion[0], 0);
}

TEST(OsVersion, OverrideReportsAnOlderSystemUntilReset) {
  OsVersionOverride(5, 1, 2600);
  OSVERSIONINFOW info = FreshRecord();
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 2600u);
  OsVersionOverrideReset();
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 10u);
}

TEST(OsVersion, BadRecordsFail) {
  SetLastError(0);
  EXPECT_FALSE(GetVersionExW(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // 275 is one byte short of the record; 284 is larger and is refused all the same. A refused
  // record must keep its major version of 0.
  for (DWORD size : {0u, 148u, 275u, 284u}) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExW(&info)) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
    EXPECT_EQ(info.dwMajorVersion, 0u) << size;
  }
}

TEST(SystemInfo, ReportsGranularityPageSizeAndProcessors) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  // The page size has to be the host's own, while the granularity above is a fixed 65536.
  EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_NE(info.dwActiveProcessorMask, 0u);
  EXPECT_LT(info.lpMinimumApplicationAddress, info.lpMaximumApplicationAddress);
  GetSystemInfo(nullptr);  // ignored
}

}  // namespace
