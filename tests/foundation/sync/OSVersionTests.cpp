#include <gtest/gtest.h>

#include "COSVersion.h"

namespace {

// Read at start-up, as the components that test the version do.
const Korv::COSVersion g_startupVersion;

TEST(COSVersion, ReportsAVistaOrLaterSystem) {
  EXPECT_EQ(g_startupVersion.GetVersionInfo().dwOSVersionInfoSize, 276u);
  EXPECT_EQ(g_startupVersion.GetMajorVersion(), 10u);
  EXPECT_GE(g_startupVersion.GetMajorVersion(), 6u);
}

TEST(COSVersion, OverrideSelectsThePreVistaPathForNewRecords) {
  OsVersionOverride(5, 1);
  const Korv::COSVersion old;
  OsVersionOverrideReset();
  EXPECT_EQ(old.GetMajorVersion(), 5u);
  EXPECT_EQ(old.GetMinorVersion(), 1u);
  EXPECT_LT(old.GetMajorVersion(), 6u);
  // A record never changes after construction.
  EXPECT_EQ(g_startupVersion.GetMajorVersion(), 10u);
  EXPECT_EQ(Korv::COSVersion().GetMajorVersion(), 10u);
}

}  // namespace
