// The head every raster paint starts with: its kind and its colour, kept as
// the bytes and descriptor given. The four paint classes forward their colour
// operations here. A colour of up to kInlineBytes bytes (one pixel of any
// format up to four 32-bit channels) is kept in place, so that a paint made
// for one object costs no block of its own; a longer one goes to the heap.
#pragma once

#include <cstddef>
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
  static constexpr std::size_t kInlineBytes = 16;
  const BYTE* ColorData() const { return m_colorSize > kInlineBytes ? m_heapColor.GetData() : m_inlineColor; }

  BYTE m_inlineColor[kInlineBytes] = {};
  CAutoBufferT<BYTE> m_heapColor;  // the colour while it is longer than kInlineBytes
  std::uint64_t m_colorSize = 0;
  ERasterPaintKind m_kind;
  SPixelFormat m_colorFormat;
};

}  // namespace Korv
