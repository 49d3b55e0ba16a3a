// Which sanitizers the fuzz driver is built with: KORV_FUZZ_ASAN under
// AddressSanitizer, KORV_FUZZ_LSAN when LeakSanitizer's interface can be
// called for leak checks between runs.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KORV_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORV_FUZZ_ASAN 1
#endif
#endif
#if defined(KORV_FUZZ_ASAN) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define KORV_FUZZ_LSAN 1
#endif
