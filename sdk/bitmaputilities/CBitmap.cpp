/*
 * Creates bitmaps as one block of pixel memory plus a property bag, and serves, fills, copies and
 * inspects them. CreateBitmap checks its arguments and runs the public constructor, which derives
 * the stride and allocates both members; the protected constructor leaves them null for a derived
 * class. Pixels are reached between Lock and Unlock, whose calls are counted. Clone and
 * HasTransparency go through the virtual Lock and GetStride, so they also work on a derived
 * bitmap's own pixels, while Fill writes straight to the pixel stream. The Mark methods change
 * only the recorded alpha mode.
 */
#include "CBitmap.h"

#include <cstring>

#include "CException.h"
#include "CLockHandler.h"
#include "ILockStream.h"
#include "IPropertyMap.h"
#include "PixelFormatChecks.h"

namespace Korv {

namespace {

bool IsAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

// (height - 1) * stride + rowBytes <= size, with checked arithmetic.
bool ImageFits(std::uint64_t height, std::uint64_t stride, std::uint64_t rowBytes, std::uint64_t size) {
  // The last row needs only its pixels, not a full stride: height 3, stride 100 and rowBytes 90
  // need 2 * 100 + 90 = 290 bytes, not 300. The zero test comes first because height - 1 would
  // wrap around. A product or sum that leaves 64 bits counts as not fitting.
  std::uint64_t start = 0, end = 0;
  if (height == 0) return true;
  if (__builtin_mul_overflow(height - 1, stride, &start)) return false;
  if (__builtin_add_overflow(start, rowBytes, &end)) return false;
  return end <= size;
}

// True when some alpha value lies below the opaque value.
template <class T>
bool ScanAlpha(const std::uint8_t* data, std::uint64_t stride, std::uint32_t width, std::uint32_t height,
               std::uint64_t pixelBytes, std::uint64_t alphaOffset, T opaque) {
  // Stops at the first value below opaque. The value is copied out with memcpy because a pixel
  // layout need not align it for T. For float, values above 1 and NaN do not compare below opaque,
  // so they count as opaque.
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* at = data + y * stride + alphaOffset;
    for (std::uint32_t x = 0; x < width; ++x, at += pixelBytes) {
      T alpha;
      std::memcpy(&alpha, at, sizeof alpha);
      if (alpha < opaque) return true;
    }
  }
  return false;
}

}  // namespace

CBitmap::CBitmap(const SPixelFormat& format, SBitmapSize size, SResolution resolution)
    : m_format(format), m_size(size), m_resolution(resolution) {
  CheckBitmapPixelFormat(m_format);
  // Both sides must be nonzero, so height - 1 in ImageFits cannot wrap for a bitmap built here.
  KORV_CHECK(m_size.Width != 0 && m_size.Height != 0, E_INVALIDARG);
  // Written as "greater than zero" so that NaN is refused along with zero and negative values.
  KORV_CHECK(m_resolution.X > 0.0 && m_resolution.Y > 0.0, E_INVALIDARG);
  CheckBitmapAlphaOnly(m_format);

  // Stride and pixel memory, refused when either product leaves 64 bits.
  std::uint64_t pixelBytes = 0, stride = 0, bytes = 0;
  KORV_CHECK(PixelBytes(m_format, &pixelBytes), E_INVALIDARG);
  // Rows are packed without padding: 4 bytes per pixel and width 100 give a stride of 400, and
  // height 50 then gives 20000 bytes.
  KORV_CHECK(!__builtin_mul_overflow(pixelBytes, std::uint64_t{m_size.Width}, &stride), E_INVALIDARG);
  KORV_CHECK(!__builtin_mul_overflow(stride, std::uint64_t{m_size.Height}, &bytes), E_INVALIDARG);
  m_stride = stride;

  try {
    KORV_CHECK_HR(CreateLockStream(bytes, &m_pixelStream));
    KORV_CHECK_HR(CreatePropertyBag(&m_propertyBag));
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so a stream already
    // created must be released here if the property bag fails.
    ReleaseMembers();
    throw;
  }
}

// Checks nothing and allocates nothing. Until the derived class sets the members, the base Lock
// and the property methods return E_PENDING.
CBitmap::CBitmap(const SPixelFormat& format, SBitmapSize size, SResolution resolution, std::uint64_t stride)
    : m_format(format), m_size(size), m_resolution(resolution), m_stride(stride) {}

CBitmap::~CBitmap() { ReleaseMembers(); }

void CBitmap::ReleaseMembers() {
  if (m_pixelStream != nullptr) {
    m_pixelStream->Unlock();
    m_pixelStream->Release();
    // Cleared after the release, so a second call finds nothing left to do.
    m_pixelStream = nullptr;
  }
  if (m_propertyBag != nullptr) {
    m_propertyBag->Release();
    m_propertyBag = nullptr;
  }
}

HRESULT CBitmap::QueryInterface(REFIID riid, void** object) {
  const HRESULT hr = CUnknownImplT::QueryInterface(riid, object);
  return QueryInterfaceAfterBase(hr, static_cast<IBitmapEx*>(this), riid, object, {&IID_IBitmapEx});
}

HRESULT CBitmap::GetPixelFormat(SPixelFormat* format) {
  if (format == nullptr) return E_POINTER;
  *format = m_format;
  return S_OK;
}

HRESULT CBitmap::GetSize(SBitmapSize* size) {
  if (size == nullptr) return E_POINTER;
  *size = m_size;
  return S_OK;
}

HRESULT CBitmap::GetStride(std::uint64_t* stride) {
  if (stride == nullptr) return E_POINTER;
  *stride = m_stride;
  return S_OK;
}

HRESULT CBitmap::Lock(void** data, std::uint64_t* size) {
  if (m_pixelStream == nullptr) return E_PENDING;
  const HRESULT hr = m_pixelStream->Lock(data, size);
  // Only successful locks are counted, which keeps each Unlock passed on paired with a lock that
  // was really taken.
  if (SUCCEEDED(hr)) ++m_lockCount;
  return hr;
}

void CBitmap::Unlock() {
  if (m_lockCount == 0 || m_pixelStream == nullptr) return;
  --m_lockCount;
  m_pixelStream->Unlock();
}

HRESULT CBitmap::GetResolution(SResolution* resolution) {
  if (resolution == nullptr) return E_POINTER;
  *resolution = m_resolution;
  return S_OK;
}

HRESULT CBitmap::Fill(const void* pixel, std::uint64_t pixelSize) {
  // The pixel must be exactly one pixel long. The first row is built pixel by pixel and then
  // copied whole to the rows below; bytes between rowBytes and the stride stay as they were. The
  // lock is taken on the stream itself, so m_lockCount does not change.
  KORV_TRY {
    KORV_CHECK_POINTER(pixel);
    std::uint64_t pixelBytes = 0;
    KORV_CHECK(PixelBytes(m_format, &pixelBytes) && pixelSize == pixelBytes,
               HRESULT_FROM_WIN32(ERROR_INVALID_USER_BUFFER));
    KORV_CHECK_POINTER(m_pixelStream);

    CLockHandler<ILockStream> lock(m_pixelStream);
    std::uint8_t* data = nullptr;
    const std::uint64_t size = lock.GetData(&data);
    const std::uint64_t rowBytes = pixelBytes * m_size.Width;
    KORV_CHECK(ImageFits(m_size.Height, m_stride, rowBytes, size), STRSAFE_E_INSUFFICIENT_BUFFER);

    for (std::uint32_t x = 0; x < m_size.Width; ++x) std::memcpy(data + x * pixelBytes, pixel, pixelBytes);
    for (std::uint32_t y = 1; y < m_size.Height; ++y) std::memcpy(data + y * m_stride, data, rowBytes);
  }
  KORV_CATCH_RETURN
}

HRESULT CBitmap::SetProperty(const WCHAR* name, const VARIANT* value) {
  if (m_propertyBag == nullptr) return E_PENDING;
  return m_propertyBag->SetProperty(name, value);
}

HRESULT CBitmap::GetProperty(const WCHAR* name, VARIANT* value) {
  if (m_propertyBag == nullptr) return E_PENDING;
  return m_propertyBag->GetProperty(name, value);
}

HRESULT CBitmap::RemoveProperty(const WCHAR* name) {
  if (m_propertyBag == nullptr) return E_PENDING;
  return m_propertyBag->RemoveProperty(name);
}

// Changes the label only; no colour value is multiplied. A format without alpha is an error here,
// whereas MarkStraight and MarkPremultipliedIfAlpha accept it and leave it as it is.
HRESULT CBitmap::MarkPremultiplied() {
  switch (m_format.AlphaMode) {
    case EAlphaMode::Straight:
      m_format.AlphaMode = EAlphaMode::Premultiplied;
      return S_OK;
    case EAlphaMode::Premultiplied: return S_OK;
    case EAlphaMode::None: return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    default: return E_FAIL;
  }
}

HRESULT CBitmap::MarkStraight() {
  switch (m_format.AlphaMode) {
    case EAlphaMode::Premultiplied:
      m_format.AlphaMode = EAlphaMode::Straight;
      return S_OK;
    case EAlphaMode::None:
    case EAlphaMode::Straight: return S_OK;
    default: return E_UNEXPECTED;
  }
}

HRESULT CBitmap::MarkPremultipliedIfAlpha() {
  switch (m_format.AlphaMode) {
    case EAlphaMode::Straight:
      m_format.AlphaMode = EAlphaMode::Premultiplied;
      return S_OK;
    case EAlphaMode::Premultiplied:
    case EAlphaMode::None: return S_OK;
    default: return E_UNEXPECTED;
  }
}

// The copy gets the format, size, resolution and pixels; properties are not carried over. The
// caller's pointer is written only after the pixels are copied and both locks have ended.
HRESULT CBitmap::Clone(IBitmap** out) {
  KORV_TRY {
    KORV_CHECK_POINTER(out);
    IBitmap* created = nullptr;
    KORV_CHECK_HR(CreateBitmap(m_format, m_size, m_resolution, &created));
    struct SReleaser {
      // Releases the new bitmap if a later step throws; it is set to null once the caller has the
      // pointer.
      IBitmap* Object;
      ~SReleaser() {
        if (Object != nullptr) Object->Release();
      }
    } releaser{created};

    std::uint64_t createdStride = 0, stride = 0;
    KORV_CHECK_HR(created->GetStride(&createdStride));
    KORV_CHECK_HR(GetStride(&stride));
    {
      CLockHandler<IBitmap> createdLock(created);
      CLockHandler<IBitmap> lock(static_cast<IBitmap*>(this));
      std::uint8_t* target = nullptr;
      const std::uint8_t* source = nullptr;
      const std::uint64_t targetSize = createdLock.GetData(&target);
      const std::uint64_t sourceSize = lock.GetData(&source);

      std::uint64_t pixelBytes = 0, rowBytes = 0;
      KORV_CHECK(PixelBytes(m_format, &pixelBytes), E_INVALIDARG);
      KORV_CHECK(!__builtin_mul_overflow(pixelBytes, std::uint64_t{m_size.Width}, &rowBytes), E_INVALIDARG);
      // Both locks must hold every row; the last row needs only its pixels.
      KORV_CHECK(ImageFits(m_size.Height, stride, rowBytes, sourceSize), STRSAFE_E_INSUFFICIENT_BUFFER);
      KORV_CHECK(ImageFits(m_size.Height, createdStride, rowBytes, targetSize), STRSAFE_E_INSUFFICIENT_BUFFER);

      std::uint64_t whole = 0;
      if (stride == createdStride && !__builtin_mul_overflow(stride, std::uint64_t{m_size.Height}, &whole) &&
          whole <= sourceSize && whole <= targetSize) {
        // One copy, row padding included, is possible only when the strides match and both buffers
        // hold a full last row.
        std::memcpy(target, source, whole);
      } else {
        // Otherwise only the pixels of each row are copied, each side stepping by its own stride.
        // This also covers equal strides where a buffer ends right after the last row's pixels.
        for (std::uint32_t y = 0; y < m_size.Height; ++y)
          std::memcpy(target + y * createdStride, source + y * stride, rowBytes);
      }
    }
    *out = created;
    releaser.Object = nullptr;
  }
  KORV_CATCH_RETURN
}

// TRUE is the cautious answer: an unknown alpha mode, an unexamined channel type, an inconsistent
// layout or a failure all give it. FALSE means the format has no alpha, or the scan found no value
// below opaque.
BOOL CBitmap::HasTransparency() {
  KORV_TRY {
    CLockHandler<IBitmap> lock(static_cast<IBitmap*>(this));
    if (m_format.AlphaMode == EAlphaMode::None) return FALSE;
    if (!IsAlpha(m_format.AlphaMode)) return TRUE;

    const std::uint8_t* data = nullptr;
    const std::uint64_t size = lock.GetData(&data);
    std::uint64_t stride = 0;
    if (FAILED(GetStride(&stride))) return TRUE;

    std::uint64_t width = 0;
    switch (m_format.DataType) {
      case EChannelType::UInt8: width = 1; break;
      case EChannelType::UInt16: width = 2; break;
      case EChannelType::Float: width = 4; break;
      default: return TRUE;  // Half and fixed point are not examined
    }
    if (m_format.BytesPerChannel != width) return TRUE;
    if (m_format.AlphaIndex >= m_format.ChannelCount) return TRUE;

    std::uint64_t pixelBytes = 0, rowBytes = 0;
    if (!PixelBytes(m_format, &pixelBytes)) return TRUE;
    if (__builtin_mul_overflow(pixelBytes, std::uint64_t{m_size.Width}, &rowBytes)) return TRUE;
    if (!ImageFits(m_size.Height, stride, rowBytes, size)) return TRUE;

    const std::uint64_t alphaOffset = m_format.AlphaIndex * width;
    switch (m_format.DataType) {
      case EChannelType::UInt8:
        return ScanAlpha<std::uint8_t>(data, stride, m_size.Width, m_size.Height, pixelBytes, alphaOffset, 255)
                   ? TRUE
                   : FALSE;
      case EChannelType::UInt16:
        return ScanAlpha<std::uint16_t>(data, stride, m_size.Width, m_size.Height, pixelBytes, alphaOffset, 65535)
                   ? TRUE
                   : FALSE;
      // Only Float reaches this case, since the switch above has already returned for the other
      // types.
      default:
        return ScanAlpha<float>(data, stride, m_size.Width, m_size.Height, pixelBytes, alphaOffset, 1.0f) ? TRUE
                                                                                                           : FALSE;
    }
  }
  KORV_CATCH_RETURN_VALUE(TRUE)
  return TRUE;
}

HRESULT CreateBitmap(SPixelFormat format, SBitmapSize size, SResolution resolution, IBitmap** out) {
  // The size and resolution are tested before the pointer, so a bad size with a null out gives
  // E_INVALIDARG. The out pointer is written only after construction succeeds.
  if (size.Width == 0 || size.Height == 0) return E_INVALIDARG;
  if (!(resolution.X > 0.0) || !(resolution.Y > 0.0)) return E_INVALIDARG;
  if (out == nullptr) return E_POINTER;
  KORV_TRY {
    CBitmap* bitmap = new CBitmap(format, size, resolution);
    *out = bitmap;
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
