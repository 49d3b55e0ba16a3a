/*
 * Reads the realtime clock and turns it into FILETIME ticks: seconds times 10,000,000, nanoseconds
 * over 100, plus the 1601 offset. A null pointer is ignored by GetSystemTimeAsFileTime but
 * reported by CoFileTimeNow.
 */
#include "com/ComTime.h"

#include <time.h>

#include "com/LastError.h"
#include "com/WinError.h"

void GetSystemTimeAsFileTime(FILETIME* now) {
  if (now == nullptr) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const ULONGLONG ticks = kFileTimeUnixEpoch + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ull +
                          static_cast<ULONGLONG>(ts.tv_nsec) / 100u;
  *now = TicksToFileTime(ticks);
}

HRESULT CoFileTimeNow(FILETIME* now) {
  if (now == nullptr) return E_INVALIDARG;
  GetSystemTimeAsFileTime(now);
  return S_OK;
}
