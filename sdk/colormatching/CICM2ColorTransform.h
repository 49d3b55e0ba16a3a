// A colour transform through the colour system: one multi-profile transform made
// at construction, applied to whole buffers. Layouts the colour system does not
// take are staged through a CScanlineConverter; premultiplied pixels are matched
// in straight form; alpha is restored afterwards.
#pragma once

#include <cstdint>

#include "COSVersion.h"
#include "CUnknownImplT.h"
#include "EColorMatchingIntent.h"
#include "IColorProfile.h"
#include "IColorTransform.h"
#include "atl/CComPtr.h"
#include "com/Streams.h"
#include "icm/Icm.h"

namespace Korv {

class CICM2ColorTransform : public CUnknownImplT<IColorTransform, IID_IColorTransform> {
 public:
  // Failures are thrown; nothing stays held or open then.
  CICM2ColorTransform(IUnknown* const* sources, std::uint64_t count, IColorProfile* destination,
                      EColorMatchingIntent intent);
  ~CICM2ColorTransform() override;

  HRESULT Transform(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                    const SPixelFormat* sourceFormat, SBitmapSize size, void* destination,
                    std::uint64_t destinationSize, std::uint64_t destinationStride,
                    const SPixelFormat* destinationFormat) override;

  // The colour-system format for a layout; preVista leaves out the sc formats.
  static BMFORMAT GetBitmapFormat(const SPixelFormat& format, bool preVista);
  // The layout that has the same memory as a colour-system format.
  static SPixelFormat GetStagingFormat(BMFORMAT format);

 private:
  bool IsPreVista() const { return m_osVersion.GetMajorVersion() < 6; }

  HTRANSFORM m_transform = nullptr;
  EColorMatchingIntent m_intent;
  CComPtr<IEnumUnknown> m_sources;
  CComPtr<IColorProfile> m_destination;
  COSVersion m_osVersion;
};

}  // namespace Korv
