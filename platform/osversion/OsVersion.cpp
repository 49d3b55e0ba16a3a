/*
 * Answers Windows-style version and machine queries on a POSIX host. The version is the fixed one
 * below unless an override is active. That override is one process-wide record, and setting,
 * clearing and reading it all take its mutex, so a reader never mixes the numbers of two
 * overrides. Machine facts come from the target architecture, sysconf and constants, and the
 * override does not affect them.
 */
#include "osversion/OsVersion.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "com/LastError.h"

namespace {

constexpr DWORD kMajor = 10;
constexpr DWORD kMinor = 0;
constexpr DWORD kBuild = 19045;

struct Override {
  std::mutex mutex;
  bool active = false;
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
};

Override& TheOverride() {
  static Override* value = new Override;  // never destroyed: read during static teardown too
  return *value;
}

}  // namespace

void OsVersionOverride(DWORD major, DWORD minor, DWORD build) {
  Override& over = TheOverride();
  std::lock_guard<std::mutex> lock(over.mutex);
  over.active = true;
  over.major = major;
  over.minor = minor;
  over.build = build;
}

// Clears only the flag; the old numbers stay stored but are read only while active is set.
void OsVersionOverrideReset() {
  Override& over = TheOverride();
  std::lock_guard<std::mutex> lock(over.mutex);
  over.active = false;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = kMajor;
  info->dwMinorVersion = kMinor;
  info->dwBuildNumber = kBuild;
  {
    Override& over = TheOverride();
    std::lock_guard<std::mutex> lock(over.mutex);
    if (over.active) {
      info->dwMajorVersion = over.major;
      info->dwMinorVersion = over.minor;
      info->dwBuildNumber = over.build;
    }
  }
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (info == nullptr) return;
  // Fields not set below, such as the processor level, therefore read as zero.
  std::memset(info, 0, sizeof(*info));
#if defined(__x86_64__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwProcessorType = PROCESSOR_AMD_X8664;
#elif defined(__aarch64__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
#else
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 on failure, which would turn into a huge unsigned page size without the
  // fallback.
  info->dwPageSize = pageSize > 0 ? static_cast<DWORD>(pageSize) : 4096u;
  info->dwAllocationGranularity = 65536;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x10000));
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(sizeof(void*) == 8 ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFul));
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (processors < 1) processors = 1;
  info->dwNumberOfProcessors = static_cast<DWORD>(processors);
  const unsigned maskBits = sizeof(DWORD_PTR) * 8;
  // Shifting by the full width of the type is undefined, so a count that fills the mask gets all
  // ones directly. Below that, 4 processors give (1 << 4) - 1 = 0xF.
  info->dwActiveProcessorMask = static_cast<unsigned long>(processors) >= maskBits
                                    ? ~static_cast<DWORD_PTR>(0)
                                    : (static_cast<DWORD_PTR>(1) << processors) - 1;
}
