// System time in UTC and the conversions between SYSTEMTIME, FILETIME (100-ns
// ticks since 1601-01-01) and MS-DOS dates. There are no time zones: every value
// is UTC. Every failure answers FALSE with ERROR_INVALID_PARAMETER.
#pragma once

#include "com/WinTypes.h"

void GetSystemTime(SYSTEMTIME* time);
// Years 1601..30827, every field in range (wDayOfWeek is ignored).
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Any time below 2^63 ticks; wDayOfWeek is filled in.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// DOS date ((year - 1980) << 9) | (month << 5) | day, DOS time
// (hour << 11) | (minute << 5) | (second / 2). Years outside 1980..2107 fail.
BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* dosDate, WORD* dosTime);
// The way back; a date or time whose fields are out of range fails.
BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* fileTime);
