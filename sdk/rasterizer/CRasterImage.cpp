#include "CRasterImage.h"

#include <cstdlib>

#include "CAGGImage.h"
#include "CException.h"
#include "CPixelAccess.h"

namespace Korv {

CRasterImage::CRasterImage(const SPixelFormat* format) {
  KORV_CHECK_POINTER(format);
  m_format = *format;
}

CRasterImage::~CRasterImage() {
  if (m_inner != nullptr) m_inner->Release();
}

HRESULT CRasterImage::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IAGGImage)) {
    // Before the first buffer there is no inner object to hand out.
    if (m_inner == nullptr) return E_NOINTERFACE;
    m_inner->AddRef();
    *object = m_inner;
    return S_OK;
  }
  return CUnknownImplT::QueryInterface(riid, object);
}

bool CRasterImage::HoldsRows(void* data, std::uint64_t dataSize, const SBitmapSize& size,
                             std::uint64_t stride) const {
  // The row step is the stride's low 32 bits as a signed value; anything that
  // is not a sign-extended 32-bit value would be cut.
  const auto step = static_cast<std::int32_t>(static_cast<std::uint32_t>(stride));
  if (static_cast<std::int64_t>(stride) != static_cast<std::int64_t>(step)) return false;
  const std::uint64_t magnitude = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(step)));

  std::uint64_t pixelBytes = 0;
  std::uint64_t rowBytes = 0;
  if (__builtin_mul_overflow(m_format.ChannelCount, m_format.BytesPerChannel, &pixelBytes)) return false;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(size.Width), pixelBytes, &rowBytes)) return false;
  if (magnitude < rowBytes) return false;
  if (size.Height == 0) return true;
  try {
    CPixelAccess extent(data, dataSize, magnitude, size, m_format);
  } catch (const CException&) {
    return false;
  }
  return true;
}

HRESULT CRasterImage::SetBuffer(void* data, std::uint64_t dataSize, const SBitmapSize* size, std::uint64_t stride,
                                const SPixelFormat* format) {
  if (data == nullptr || size == nullptr || format == nullptr) return E_POINTER;
  // Without a size nothing can be drawn: the image takes the values and its
  // inner object stays without a row accessor.
  if (dataSize > 0 && !HoldsRows(data, dataSize, *size, stride)) return E_INVALIDARG;
  KORV_TRY {
    CAGGImage* inner = new CAGGImage();
    if (m_inner != nullptr) m_inner->Release();
    m_inner = inner;
    m_data = data;
    m_dataSize = dataSize;
    m_stride = stride;
    m_size = *size;
    // A failed attach (zero size) is not reported: a context that later asks
    // for the row accessor finds none.
    static_cast<void>(inner->Attach(data, dataSize, size->Width, size->Height,
                                    static_cast<std::int32_t>(static_cast<std::uint32_t>(stride))));
  }
  KORV_CATCH_RETURN
}

HRESULT CRasterImage::GetBuffer(void** data, std::uint64_t* dataSize) {
  if (data == nullptr || dataSize == nullptr) return E_POINTER;
  *data = m_data;
  *dataSize = m_dataSize;
  return S_OK;
}

HRESULT CRasterImage::GetSize(SBitmapSize* size) {
  if (size == nullptr) return E_POINTER;
  *size = m_size;
  return S_OK;
}

HRESULT CRasterImage::GetStride(std::uint64_t* stride) {
  if (stride == nullptr) return E_POINTER;
  *stride = m_stride;
  return S_OK;
}

HRESULT CRasterImage::GetPixelFormat(SPixelFormat* format) {
  if (format == nullptr) return E_POINTER;
  *format = m_format;
  return S_OK;
}

}  // namespace Korv
