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

#include "CFakeResourceProvider.h"
#include "CFuzzPackage.h"
#include "atl/CComPtr.h"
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

  // Makes the provider and its fixed parts once; each run replaces only
  // "self.dict". One harness serves one thread.
  CPageHarness();

  // A fresh page parser for each run.
  SOutcome Run(const FuzzBytes& page);
  // The same over another provider, the page standing in folder base.
  static SOutcome Run(const FuzzBytes& page, IResourceProvider* provider, const std::u16string& base);

  // A 2x2 RGB PNG, made with zlib.
  static FuzzBytes MakePng();

  // A provider with the harness's fixed parts (no "self.dict").
  static CComPtr<CFakeResourceProvider> MakeProvider();

 private:
  CComPtr<CFakeResourceProvider> m_provider;
};

}  // namespace Korv
