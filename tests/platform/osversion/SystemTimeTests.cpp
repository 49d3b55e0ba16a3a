/*
 * Checks the conversions between calendar fields, FILETIME tick counts and packed DOS dates. Make
 * builds the calendar fields and Ticks turns them into a count of 100 ns units since 1601, in
 * which most tests compare. Valid values go out and back again, with DOS times losing the odd
 * second and the milliseconds. Values just outside a range must fail and set the last error, which
 * is cleared first so that an old code can't pass for a new one.
 */
#include <gtest/gtest.h>

#include "com/ComTime.h"
#include "com/LastError.h"
#include "osversion/SystemTime.h"

namespace {

SYSTEMTIME Make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
  // wDayOfWeek stays 0 whatever the date, so the forward conversion has to succeed without a
  // correct weekday.
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  t.wMilliseconds = static_cast<WORD>(ms);
  return t;
}

ULONGLONG Ticks(const SYSTEMTIME& t) {
  FILETIME ft{};
  // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
  // value. A failure is recorded and the test goes on.
  EXPECT_TRUE(SystemTimeToFileTime(&t, &ft));
  return FileTimeToTicks(ft);
}

TEST(SystemTime, KnownAnswers) {
  struct Case {
    SYSTEMTIME time;
    ULONGLONG ticks;
    WORD dayOfWeek;
  } cases[] = {
      {Make(1601, 1, 1), 0, 1},                                      // a Monday
      {Make(1970, 1, 1), kFileTimeUnixEpoch, 4},                     // a Thursday
      {Make(2000, 2, 29, 12, 0, 0), 125962992000000000ull, 2},       // leap day of a 400th year
      {Make(2000, 12, 31, 23, 59, 59, 999), 126227807999990000ull, 0},
      {Make(1900, 3, 1), 94405824000000000ull, 4},                   // 1900 is no leap year
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ticks(c.time), c.ticks) << c.time.wYear;
    SYSTEMTIME back{};
    // The way back starts from the expected ticks, not the computed ones, so an error in one
    // direction can't cancel out the same error in the other.
    const FILETIME ft = TicksToFileTime(c.ticks);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.time.wYear);
    EXPECT_EQ(back.wMonth, c.time.wMonth);
    EXPECT_EQ(back.wDay, c.time.wDay);
    EXPECT_EQ(back.wHour, c.time.wHour);
    EXPECT_EQ(back.wMinute, c.time.wMinute);
    EXPECT_EQ(back.wSecond, c.time.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.time.wYear;
  }
}

TEST(SystemTime, EveryDayRoundTrips) {
  // Walks day by day across a century boundary, a 400th year and leap years.
  FILETIME ft{};
  // A time of day with every field nonzero, so that a slip of an hour or a millisecond shows up as
  // well as a wrong date.
  SYSTEMTIME start = Make(1895, 1, 1, 13, 14, 15, 16);
  ASSERT_TRUE(SystemTimeToFileTime(&start, &ft));
  ULONGLONG ticks = FileTimeToTicks(ft);
  // Negative until the first day has been read; from then on each weekday is predicted from the
  // one before.
  int expectedDayOfWeek = -1;
  // One day is 86400 s * 10,000,000 ticks = 864000000000. The 76650 steps run from 1895 into late
  // 2104, past 1900 and 2100, which are not leap years, and 2000, which is.
  for (int day = 0; day < 365 * 210; ++day, ticks += 864000000000ull) {
    const FILETIME current = TicksToFileTime(ticks);
    SYSTEMTIME t{};
    ASSERT_TRUE(FileTimeToSystemTime(&current, &t));
    ASSERT_EQ(Ticks(t), ticks) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
    ASSERT_EQ(t.wHour, 13);
    if (expectedDayOfWeek >= 0) {
      ASSERT_EQ(t.wDayOfWeek, expectedDayOfWeek);
    }
    expectedDayOfWeek = (t.wDayOfWeek + 1) % 7;
  }
}

TEST(SystemTime, OutOfRangeFieldsFail) {
  // Each entry breaks one limit, mostly by a single step: years 1601 to 30827 are the valid span,
  // 2001 has no 29 February, April has 30 days, and hour 24 is not midnight.
  const SYSTEMTIME bad[] = {
      Make(1600, 12, 31), Make(30828, 1, 1), Make(2001, 0, 1),        Make(2001, 13, 1),
      Make(2001, 2, 29),  Make(2000, 4, 31), Make(2001, 1, 0),        Make(2001, 1, 1, 24),
      Make(2001, 1, 1, 0, 60), Make(2001, 1, 1, 0, 0, 60), Make(2001, 1, 1, 0, 0, 0, 1000),
  };
  for (const SYSTEMTIME& t : bad) {
    FILETIME ft{1, 2};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&t, &ft)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // The first tick count with the top bit set, 2^63, is already too large.
  const FILETIME tooLate = TicksToFileTime(0x8000000000000000ull);
  SYSTEMTIME t{};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &t));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemTime, GetSystemTimeIsTheCurrentUtcTime) {
  FILETIME before{};
  GetSystemTimeAsFileTime(&before);
  SYSTEMTIME now{};
  GetSystemTime(&now);
  FILETIME after{};
  GetSystemTimeAsFileTime(&after);
  // SYSTEMTIME keeps milliseconds, so compare at that precision.
  const ULONGLONG ticks = Ticks(now);
  // The lower bound is cut to whole milliseconds (10000 ticks). If before is 25678 and now falls
  // in the same millisecond, ticks is 20000: below 25678, but not below the rounded 20000. The
  // upper bound needs no rounding, as dropping digits only makes ticks smaller.
  EXPECT_GE(ticks, FileTimeToTicks(before) / 10000 * 10000);
  EXPECT_LE(ticks, FileTimeToTicks(after));
}

TEST(DosDateTime, PacksDateAndTime) {
  // The date word holds year - 1980 from bit 9, the month from bit 5 and the day below; the time
  // word holds the hour from bit 11, the minute from bit 5 and half the seconds. For 2024 the year
  // field is 44, and 45 s is stored as 22.
  struct Case {
    SYSTEMTIME time;
    WORD date;
    WORD dosTime;
  } cases[] = {
      {Make(1980, 1, 1), (0 << 9) | (1 << 5) | 1, 0},
      {Make(2107, 12, 31, 23, 59, 59), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {Make(2024, 2, 29, 10, 30, 45, 999), (44 << 9) | (2 << 5) | 29, (10 << 11) | (30 << 5) | 22},
  };
  for (const Case& c : cases) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
    WORD date = 0;
    WORD time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time)) << c.time.wYear;
    EXPECT_EQ(date, c.date) << c.time.wYear;
    EXPECT_EQ(time, c.dosTime) << c.time.wYear;
    // Back again, to the even second below.
    FILETIME back{};
    ASSERT_TRUE(DosDateTimeToFileTime(date, time, &back));
    SYSTEMTIME t{};
    ASSERT_TRUE(FileTimeToSystemTime(&back, &t));
    EXPECT_EQ(t.wYear, c.time.wYear);
    // 45 / 2 * 2 = 44: the odd second is lost, not rounded up.
    EXPECT_EQ(t.wSecond, c.time.wSecond / 2 * 2);
    EXPECT_EQ(t.wMilliseconds, 0);
  }
}

TEST(DosDateTime, YearsOutsideTheDosRangeFail) {
  // The last millisecond before 1980 and the first day after 2107, the largest year seven bits can
  // hold (1980 + 127), then the start of FILETIME.
  const SYSTEMTIME outside[] = {Make(1979, 12, 31, 23, 59, 59, 999), Make(2108, 1, 1), Make(1601, 1, 1)};
  for (const SYSTEMTIME& t : outside) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&t, &ft));
    // Marker values, to show that a failed call leaves both outputs untouched.
    WORD date = 0x1234;
    WORD time = 0x5678;
    SetLastError(0);
    EXPECT_FALSE(FileTimeToDosDateTime(&ft, &date, &time)) << t.wYear;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(date, 0x1234);
    EXPECT_EQ(time, 0x5678);
  }
  FILETIME ft{};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToDosDateTime(&ft, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Packed fields out of range: month 0, day 0, 62 seconds.
  for (auto [date, time] : {std::pair<WORD, WORD>{(1 << 5) | 0, 0}, {(0 << 5) | 1, 0}, {(1 << 5) | 1, 31}}) {
    SetLastError(0);
    EXPECT_FALSE(DosDateTimeToFileTime(date, time, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

}  // namespace
