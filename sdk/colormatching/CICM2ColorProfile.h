// An ICC profile opened through the colour system. Immutable once made; it keeps
// the handle and the header, never the bytes it was opened from.
#pragma once

#include <cstdint>

#include "CUnknownImplT.h"
#include "IColorProfile.h"

namespace Korv {

class CICM2ColorProfile : public CUnknownImplT<IColorProfile, IID_IColorProfile> {
 public:
  // Opens the profile and reads its header; failures are thrown and leave no
  // handle open.
  CICM2ColorProfile(const void* bytes, std::uint64_t size);
  ~CICM2ColorProfile() override;

  HPROFILE GetHandle() override { return m_handle; }
  EColorSpace GetColorSpace() override;

  // The position of an ICC colour-space signature in the table, or Unknown.
  static EColorSpace ColorSpaceOf(DWORD signature);

 private:
  HPROFILE m_handle = nullptr;
  PROFILEHEADER m_header{};
};

}  // namespace Korv
