// The head every raster paint starts with: its kind and its colour, kept as
// the bytes and descriptor given. The four paint classes forward their colour
// operations here.
#pragma once

#include <cstdint>

#include "CAutoBufferT.h"
#include "ERasterPaintKind.h"
#include "SPixelFormat.h"

namespace Korv {

class CRasterPaint {
 public:
  explicit CRasterPaint(ERasterPaintKind kind);

  HRESULT GetKindOf(ERasterPaintKind* kind) const;
  // Copies the colour; size 0 is E_INVALIDARG, fewer bytes than one pixel of
  // format STRSAFE_E_INSUFFICIENT_BUFFER. A failure leaves the paint as it was.
  HRESULT SetColorBytes(const void* color, std::uint64_t size, const SPixelFormat* format);
  // E_PENDING while no colour was set.
  HRESULT GetColorBytes(const void** color, std::uint64_t* size, SPixelFormat* format) const;

 private:
  CAutoBufferT<BYTE> m_color;
  std::uint64_t m_colorSize = 0;
  ERasterPaintKind m_kind;
  SPixelFormat m_colorFormat;
};

}  // namespace Korv
