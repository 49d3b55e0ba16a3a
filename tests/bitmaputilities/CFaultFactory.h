// An imaging factory that wraps the real one and injects faults, swapped in for
// CLSID_WICImagingFactory through CoSetClassOverride while a test runs.
#pragma once

#include "imaging/Wic.h"

namespace FaultFactory {

struct SFaults {
  int FailDataPointer = 0;        // GetDataPointer fails this many times
  bool CannotConvert = false;     // CanConvert answers FALSE
  bool WrongConvertedFormat = false;  // a bitmap made from a converter reports 24bppBGR
  bool NoBlockReader = false;     // frames do not answer the metadata block reader
  bool ExifColorContext = false;  // frames have one EXIF colour-space context
  int FailFrameIndex = -1;        // GetFrame of this index fails...
  int FailFrameTimes = 0;         // ...this many times
  bool OverrideResolution = false;
  double DpiX = 0, DpiY = 0;
  int FactoriesMade = 0;          // counted by the creator
};

// The faults in force; reset by Install.
SFaults& Faults();

// Installs the fault factory for the lifetime of the guard.
class Install {
 public:
  Install();
  ~Install();
};

}  // namespace FaultFactory
