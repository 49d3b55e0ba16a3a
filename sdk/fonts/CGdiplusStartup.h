// One counted use of GDI+. The first use in the process starts GDI+ and the
// end of the last one shuts it down, so GDI+ runs from the first path-string
// fallback of any font until the last font object that used it is gone.
//
// The count is changed with interlocked operations; the test for 0 and the
// start-up are not one atomic step, which is enough because outlines are never
// fetched on two threads at once.
#pragma once

#include "CException.h"
#include "com/Unknown.h"
#include "glyphs/Gdiplus.h"

namespace Korv {

class CGdiplusStartup {
 public:
  // Throws E_NOINTERFACE when GDI+ does not start (the count is unchanged).
  CGdiplusStartup() {
    if (s_count == 0) {
      Gdiplus::GdiplusStartupInput input;
      input.GdiplusVersion = 1;
      input.DebugEventCallback = nullptr;
      input.SuppressBackgroundThread = 0;
      input.SuppressExternalCodecs = 0;
      ULONG_PTR token = 0;
      if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) KORV_THROW(E_NOINTERFACE);
      s_token = token;
    }
    InterlockedIncrement(&s_count);
  }

  ~CGdiplusStartup() {
    if (InterlockedDecrement(&s_count) == 0 && s_token != 0) {
      Gdiplus::GdiplusShutdown(s_token);
      s_token = 0;
    }
  }

  CGdiplusStartup(const CGdiplusStartup&) = delete;
  CGdiplusStartup& operator=(const CGdiplusStartup&) = delete;

  // Uses counted now.
  static LONG Count() { return s_count; }

 private:
  static inline volatile LONG s_count = 0;
  static inline ULONG_PTR s_token = 0;
};

}  // namespace Korv
