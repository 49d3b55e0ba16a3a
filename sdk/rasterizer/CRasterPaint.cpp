#include "CRasterPaint.h"

#include <cstring>

#include "CException.h"

namespace Korv {

namespace {

// Eight-bit BGRA with straight alpha last: the colour format until one is set.
SPixelFormat DefaultColorFormat() {
  SPixelFormat f;
  f.ChannelCount = 4;
  f.BytesPerChannel = 1;
  f.DataType = EChannelType::UInt8;
  f.AlphaMode = EAlphaMode::Straight;
  f.AlphaIndex = 3;
  f.ColorModel = EColorModel::BGR;
  return f;
}

}  // namespace

CRasterPaint::CRasterPaint(ERasterPaintKind kind) : m_kind(kind), m_colorFormat(DefaultColorFormat()) {}

HRESULT CRasterPaint::GetKindOf(ERasterPaintKind* kind) const {
  if (kind == nullptr) return E_POINTER;
  *kind = m_kind;
  return S_OK;
}

HRESULT CRasterPaint::SetColorBytes(const void* color, std::uint64_t size, const SPixelFormat* format) {
  if (color == nullptr || format == nullptr) return E_POINTER;
  if (size == 0) return E_INVALIDARG;
  std::uint64_t pixel = 0;
  if (__builtin_mul_overflow(format->BytesPerChannel, format->ChannelCount, &pixel) || size < pixel) {
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  KORV_TRY {
    // The bytes given may be this paint's own (a colour read back and set
    // again): moved, not copied.
    BYTE* bytes = size > kInlineBytes ? m_heapColor.Reserve(size) : m_inlineColor;
    std::memmove(bytes, color, size);
    m_colorSize = size;
    m_colorFormat = *format;
  }
  KORV_CATCH_RETURN
}

HRESULT CRasterPaint::GetColorBytes(const void** color, std::uint64_t* size, SPixelFormat* format) const {
  if (color == nullptr || size == nullptr || format == nullptr) return E_POINTER;
  if (m_colorSize == 0) return E_PENDING;
  *color = ColorData();
  *size = m_colorSize;
  *format = m_colorFormat;
  return S_OK;
}

}  // namespace Korv
