#include "CAGGImage.h"

#include "CException.h"

namespace Korv {

HRESULT CAGGImage::Attach(void* data, std::uint64_t dataSize, std::uint32_t width, std::uint32_t height,
                          std::int32_t stride) {
  if (data == nullptr) return E_POINTER;
  if (dataSize == 0) return E_INVALIDARG;
  KORV_TRY {
    auto buffer = std::make_unique<agg::rendering_buffer>();
    // A negative stride addresses a bottom-up block: row 0 is the last row in
    // memory. An image without rows has no last row to start from.
    const std::int32_t step = height == 0 && stride < 0 ? 0 : stride;
    buffer->attach(static_cast<agg::int8u*>(data), width, height, step);
    m_buffer = std::move(buffer);
  }
  KORV_CATCH_RETURN
}

HRESULT CAGGImage::GetRenderingBuffer(agg::rendering_buffer** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = m_buffer.get();
  return S_OK;
}

}  // namespace Korv
