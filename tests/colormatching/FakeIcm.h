// A recording stand-in for the colour system, installed for the life of the
// object. Profiles are any bytes of at least 20; the data colour space is read
// from bytes 16-19 as the real header has it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "icm/Icm.h"

class FakeIcm {
 public:
  struct Translate {
    HTRANSFORM transform;
    BMFORMAT sourceFormat;
    DWORD width, height, sourceStride;
    BMFORMAT destinationFormat;
    DWORD destinationStride;
    const void* sourceBits;
    void* destinationBits;
  };
  struct Link {
    std::vector<HPROFILE> profiles;
    std::vector<DWORD> intents;
    DWORD flags;
  };

  FakeIcm();
  ~FakeIcm();

  // Failure settings: the next calls fail with this last error (0 included).
  bool failOpen = false;
  bool failHeader = false;
  bool failLink = false;
  bool failTranslate = false;
  DWORD failError = ERROR_INVALID_PROFILE;

  int opens = 0, closes = 0, links = 0, deletes = 0;
  std::vector<DWORD> openSizes;
  std::vector<Link> linked;
  std::vector<Translate> translations;

  static FakeIcm* current;

 private:
  const IcmFunctionTable* m_previous;
};

// A 128-byte stand-in profile whose data colour space is signature.
std::vector<std::uint8_t> FakeProfileBytes(const char signature[4]);
