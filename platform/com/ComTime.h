// Wall-clock time as FILETIME: 100-ns ticks since 1601-01-01 UTC.
#pragma once

#include "WinTypes.h"

HRESULT CoFileTimeNow(FILETIME* now);
void GetSystemTimeAsFileTime(FILETIME* now);

// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ull;
