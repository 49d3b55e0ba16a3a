/*
 * Gathers one frame's size, format, resolution, profile and rows, then hands them to the encoder.
 * Initialize comes first, and the size and pixel format must be set before WritePixels. Rows
 * arrive top to bottom in one or more calls, counted by m_rows, and Commit accepts the frame only
 * when all are there. It then passes m_frame to CBitmapEncoder::CommitFrame, which takes it over
 * on success.
 */
#include "imaging/CFrameEncode.h"

#include <cmath>
#include <cstring>

namespace Imaging {

// The frame holds a reference to its encoder, so the encoder outlives it. The encoder keeps no
// pointer back, only the serial, so there is no reference cycle.
CFrameEncode::CFrameEncode(CBitmapEncoder* encoder, unsigned serial)
    : m_encoder(Share(encoder)),
      m_serial(serial),
      m_options(new CEncoderOptions(*encoder->Kind().Container)),
      m_frame(std::make_unique<SEncodeFrame>()) {}

HRESULT CFrameEncode::Initialize(IPropertyBag2*) {
  // The options are read from the bag this frame handed out, whoever wrote them.
  if (m_initialized || m_committed) return WINCODEC_ERR_WRONGSTATE;
  m_initialized = true;
  return S_OK;
}

HRESULT CFrameEncode::SetSize(UINT width, UINT height) {
  // Size and format are fixed once rows exist, because the pixel buffer and the offsets of stored
  // rows were worked out from them.
  if (!m_initialized || m_committed || m_rows != 0) return WINCODEC_ERR_WRONGSTATE;
  if (width == 0 || height == 0) return E_INVALIDARG;
  m_frame->Width = width;
  m_frame->Height = height;
  return S_OK;
}

HRESULT CFrameEncode::SetResolution(double dpiX, double dpiY) {
  if (!m_initialized || m_committed) return WINCODEC_ERR_WRONGSTATE;
  if (!(std::isfinite(dpiX) && dpiX > 0.0 && std::isfinite(dpiY) && dpiY > 0.0)) return E_INVALIDARG;
  m_frame->DpiX = dpiX;
  m_frame->DpiY = dpiY;
  return S_OK;
}

HRESULT CFrameEncode::SetPixelFormat(WICPixelFormatGUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  if (!m_initialized || m_committed || m_rows != 0) return WINCODEC_ERR_WRONGSTATE;
  // Under "Lossless", a format the encoder would round is refused rather than
  // written lossy.
  if (!EncoderTakesFormat(m_encoder->Kind(), *format, m_options->Options())) {
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  m_frame->Format = *format;
  m_hasFormat = true;
  return S_OK;
}

HRESULT CFrameEncode::SetColorContexts(UINT count, IWICColorContext** contexts) {
  if (!m_initialized || m_committed) return WINCODEC_ERR_WRONGSTATE;
  if (count != 0 && contexts == nullptr) return E_INVALIDARG;
  return Guarded([&] {
    Bytes icc;
    // The first context that is a profile is embedded.
    for (UINT i = 0; i < count && icc.empty(); ++i) {
      if (contexts[i] == nullptr) return E_INVALIDARG;
      WICColorContextType type = WICColorContextUninitialized;
      HRESULT hr = contexts[i]->GetType(&type);
      if (FAILED(hr)) return hr;
      if (type != WICColorContextProfile) continue;
      UINT size = 0;
      // The first call asks for the size only and the second fetches the bytes.
      hr = contexts[i]->GetProfileBytes(0, nullptr, &size);
      if (FAILED(hr)) return hr;
      icc.resize(size);
      UINT actual = 0;
      hr = contexts[i]->GetProfileBytes(size, icc.data(), &actual);
      if (FAILED(hr)) return hr;
      if (actual != size) return E_FAIL;
    }
    // Stored only once the loop has finished, so a failure keeps the earlier profile. A call
    // without any profile, or with a count of 0, clears it.
    m_frame->Icc = std::move(icc);
    return S_OK;
  });
}

HRESULT CFrameEncode::WritePixels(UINT lines, UINT stride, UINT size, BYTE* pixels) {
  if (!m_initialized || m_committed || !m_hasFormat || m_frame->Width == 0) return WINCODEC_ERR_WRONGSTATE;
  if (pixels == nullptr || lines == 0) return E_INVALIDARG;
  // m_rows never exceeds Height, so this subtraction cannot wrap, while m_rows + lines could. With
  // Height 10 and 8 rows stored, 3 more lines are refused.
  if (lines > m_frame->Height - m_rows) return E_INVALIDARG;
  UINT rowBytes = 0;
  // A frame above the decode limit could never be read back.
  HRESULT hr = FrameLayout(m_frame->Width, m_frame->Height, m_frame->Format, &rowBytes, nullptr);
  if (FAILED(hr)) return hr;
  if (!RowsFit(lines, stride, rowBytes, size)) return E_INVALIDARG;
  return Guarded([&] {
    // The buffer for the whole frame is allocated by the first call. Rows are stored without the
    // caller's padding: with rowBytes 9 and stride 12, row 2 is read at offset 24 and stored at
    // 18.
    if (m_frame->Pixels.empty()) m_frame->Pixels.resize(static_cast<std::size_t>(rowBytes) * m_frame->Height);
    m_frame->RowBytes = rowBytes;
    for (UINT y = 0; y < lines; ++y) {
      std::memcpy(m_frame->Pixels.data() + static_cast<std::size_t>(m_rows + y) * rowBytes,
                  pixels + static_cast<std::size_t>(y) * stride, rowBytes);
    }
    m_rows += lines;
    return S_OK;
  });
}

HRESULT CFrameEncode::Commit() {
  if (!m_initialized || m_committed || !m_hasFormat) return WINCODEC_ERR_WRONGSTATE;
  if (m_frame->Width == 0 || m_rows != m_frame->Height) return WINCODEC_ERR_WRONGSTATE;
  m_frame->Options = m_options->Options();
  // The options may have been written after the format was set.
  if (!EncoderTakesFormat(m_encoder->Kind(), m_frame->Format, m_frame->Options)) {
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  // On success m_frame has been moved from and is null, so the other methods test m_committed
  // before they touch it. On failure it is still here and Commit can be called again.
  const HRESULT hr = m_encoder->CommitFrame(m_serial, m_frame);
  if (FAILED(hr)) return hr;
  m_committed = true;
  return S_OK;
}

}  // namespace Imaging
