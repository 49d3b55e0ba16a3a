// The page-mode fuzz harness: one input is a page, parsed twice with one
// page parser over an in-memory provider that serves a dictionary (with a
// nested Source), a font, a 2x2 PNG, the built-in profiles as parts, and the
// input itself as "self.dict" (so a Source naming it exercises the cycle
// guard). Both parses must give the same HRESULT and, on success, the same
// statistics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CFuzzPackage.h"
#include "com/WinError.h"
#include "com/WinTypes.h"

namespace Korv {

class CPageHarness {
 public:
  struct SOutcome {
    HRESULT first = S_OK;
    HRESULT second = S_OK;
    bool agree = true;  // same HRESULT, and on success the same statistics
  };

  // The folder the input page stands in.
  static constexpr const char16_t* kPageFolder = u"/Documents/1/Pages/";

  SOutcome Run(const FuzzBytes& page) const;

  // A 2x2 RGB PNG, made with zlib.
  static FuzzBytes MakePng();
};

}  // namespace Korv
