/*
 * Converts between calendar fields, tick counts and packed DOS dates by Gregorian arithmetic.
 * SystemTimeToFileTime and FileTimeToSystemTime do the real work, splitting a time into whole days
 * since 1601-01-01 and ticks within the day. The DOS conversions go through them and rely on their
 * range checks. Results are written only once the checks have passed.
 */
#include "osversion/SystemTime.h"

#include "com/ComTime.h"
#include "com/LastError.h"

namespace {

constexpr ULONGLONG kTicksPerMillisecond = 10000;
constexpr ULONGLONG kTicksPerSecond = 1000 * kTicksPerMillisecond;
constexpr ULONGLONG kTicksPerDay = 86400 * kTicksPerSecond;
// FILETIME values with the top bit set are refused, as Windows does.
constexpr ULONGLONG kTickLimit = 0x8000000000000000ull;
// 1601 starts a 400-year cycle of the Gregorian calendar.
constexpr ULONGLONG kDaysPer400Years = 146097;
// A century counted from 1601 has 24 leap days, 36500 + 24. Four of them fall one day short of
// 146097, and that extra day is why the century count is clamped later.
constexpr ULONGLONG kDaysPer100Years = 36524;
constexpr ULONGLONG kDaysPer4Years = 1461;

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, since it indexes the table unchecked.
unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to the first day of year.
ULONGLONG DaysBeforeYear(unsigned year) {
  // Counts completed years only, so a leap day in year itself is left out. For 2001, n is 400 and
  // the sum is 146000 + 100 - 4 + 1 = 146097. A year before 1601 would wrap around.
  const ULONGLONG n = year - 1601;
  return n * 365 + n / 4 - n / 100 + n / 400;
}

BOOL Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  if (systemTime == nullptr || fileTime == nullptr) return Fail();
  const SYSTEMTIME& t = *systemTime;
  // The month is tested before the day because DaysInMonth needs a valid month. The year cap also
  // keeps the tick count below 2^63.
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999) {
    return Fail();
  }
  ULONGLONG days = DaysBeforeYear(t.wYear);
  for (unsigned month = 1; month < t.wMonth; ++month) days += DaysInMonth(t.wYear, month);
  days += t.wDay - 1u;
  const ULONGLONG ticks = days * kTicksPerDay +
                          (t.wHour * 3600ull + t.wMinute * 60ull + t.wSecond) * kTicksPerSecond +
                          t.wMilliseconds * kTicksPerMillisecond;
  *fileTime = TicksToFileTime(ticks);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) return Fail();
  const ULONGLONG ticks = FileTimeToTicks(*fileTime);
  if (ticks >= kTickLimit) return Fail();

  const ULONGLONG days = ticks / kTicksPerDay;
  ULONGLONG rest = ticks % kTicksPerDay;

  // Peels off 400-, 100-, 4- and 1-year spans, largest first. Day 146096 shows both clamps: 4
  // centuries become 3, leaving 36524; 24 four-year spans leave 1460; 4 years become 3, leaving
  // 365. That is 2000-12-31, where unclamped counts would run into 2001.
  ULONGLONG r = days;
  const ULONGLONG cycles400 = r / kDaysPer400Years;
  r %= kDaysPer400Years;
  ULONGLONG centuries = r / kDaysPer100Years;
  if (centuries > 3) centuries = 3;  // the last day of a leap 400th year
  r -= centuries * kDaysPer100Years;
  const ULONGLONG cycles4 = r / kDaysPer4Years;
  r %= kDaysPer4Years;
  ULONGLONG years = r / 365;
  if (years > 3) years = 3;  // the last day of a leap year
  r -= years * 365;

  const unsigned year = static_cast<unsigned>(1601 + cycles400 * 400 + centuries * 100 + cycles4 * 4 + years);
  unsigned month = 1;
  // r is the zero-based day of the year, always less than the year's length, so the loop stops by
  // December.
  while (r >= DaysInMonth(year, month)) {
    r -= DaysInMonth(year, month);
    ++month;
  }

  SYSTEMTIME& t = *systemTime;
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(r + 1);
  t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  t.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  t.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  t.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  rest %= kTicksPerSecond;
  t.wMilliseconds = static_cast<WORD>(rest / kTicksPerMillisecond);
  return TRUE;
}

void GetSystemTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTimeToSystemTime(&now, time);
}

BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* dosDate, WORD* dosTime) {
  if (dosDate == nullptr || dosTime == nullptr) return Fail();
  SYSTEMTIME t;
  if (!FileTimeToSystemTime(fileTime, &t)) return FALSE;
  // The packed year has seven bits, 0 to 127 from 1980.
  if (t.wYear < 1980 || t.wYear > 2107) return Fail();
  *dosDate = static_cast<WORD>(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
  *dosTime = static_cast<WORD>((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
  return TRUE;
}

// The masks can let through month 0 or 15, minute 63 or second 62; SystemTimeToFileTime refuses
// these, and a null fileTime too. A dosDate of 0 fails because its month and day are 0.
BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* fileTime) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(1980 + (dosDate >> 9));
  t.wMonth = static_cast<WORD>((dosDate >> 5) & 0x0F);
  t.wDay = static_cast<WORD>(dosDate & 0x1F);
  t.wHour = static_cast<WORD>(dosTime >> 11);
  t.wMinute = static_cast<WORD>((dosTime >> 5) & 0x3F);
  t.wSecond = static_cast<WORD>((dosTime & 0x1F) * 2);
  return SystemTimeToFileTime(&t, fileTime);
}
