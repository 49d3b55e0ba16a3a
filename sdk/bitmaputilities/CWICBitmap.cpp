/*
 * Builds a bitmap over a WIC bitmap, reading size, resolution, stride and pixel format once in the
 * constructor and replacing the WIC bitmap when its format has to be converted. Lock and Unlock
 * then share one WIC lock through a counter, with the pointer and size cached for nested calls.
 * HasTransparency scans palette indexes when the WIC bitmap offers them and otherwise falls back
 * to the base class.
 */
#include "CWICBitmap.h"

#include <cstring>

#include "CException.h"
#include "WICTables.h"
#include "atl/CComPtr.h"
#include "com/ComClasses.h"
#include "imaging/IIndexedPixels.h"

namespace Korv {

namespace {

// Part of an empty start: the real values are read from WIC in the constructor.
const SPixelFormat kEmptyFormat{0, 0, EChannelType::Unset, EAlphaMode::None, 0, EColorModel::Unset, 0};

// The row a placeholder row is converted to, or kWICPixelFormatCount for none.
std::uint32_t ConversionTarget(std::uint32_t row) {
  // The default result is one past the last row, so callers must compare it with
  // kWICPixelFormatCount before using it as an index. Row 20 gives 21, while row 8 gives the
  // count.
  switch (row) {
    case 0: case 1: case 2: case 3: case 4: return 15;
    case 5: case 6: case 7: case 9: case 10: return 13;
    case 20: return 21;
    case 36: return 18;
    default: return kWICPixelFormatCount;
  }
}

}  // namespace

bool IsSupportedWICPixelFormat(std::uint32_t row) {
  // A row outside the table throws instead of returning false. Inside it, a channel count of zero
  // marks a placeholder.
  KORV_CHECK(row < kWICPixelFormatCount, E_INVALIDARG);
  return WICPixelFormatTable[row].Format.ChannelCount != 0;
}

const GUID* WICConversionFormat(REFGUID format) {
  for (std::uint32_t row = 0; row < kWICPixelFormatCount; ++row) {
    if (!IsEqualGUID(WICPixelFormats[row], format)) continue;
    if (IsSupportedWICPixelFormat(row)) return nullptr;
    const std::uint32_t target = ConversionTarget(row);
    return target < kWICPixelFormatCount ? &WICPixelFormats[target] : nullptr;
  }
  return nullptr;
}

CWICBitmap::CWICBitmap(IWICBitmap* bitmap) : CBitmap(kEmptyFormat, SBitmapSize{0, 0}, SResolution{96.0, 96.0}, 0) {
  // The destructor does not run when a constructor body throws, so the catch block releases what
  // has been taken so far.
  try {
    KORV_CHECK_POINTER(bitmap);
    bitmap->AddRef();
    m_wicBitmap = bitmap;
    UINT width = 0, height = 0;
    KORV_CHECK_HR(m_wicBitmap->GetSize(&width, &height));
    m_size = SBitmapSize{width, height};
    double dpiX = 0.0, dpiY = 0.0;
    KORV_CHECK_HR(m_wicBitmap->GetResolution(&dpiX, &dpiY));
    // Both values must be positive, or the 96 dpi given to the base class stays: 0 by 300 is kept
    // as 96 by 96.
    if (dpiX > 0.0 && dpiY > 0.0) m_resolution = SResolution{dpiX, dpiY};
    // Needs m_size, which sets the rectangle to lock.
    ReadStride(m_wicBitmap);
    GUID pixelFormat{};
    KORV_CHECK_HR(m_wicBitmap->GetPixelFormat(&pixelFormat));
    const std::uint32_t row = FindWICPixelFormat(pixelFormat);
    if (IsSupportedWICPixelFormat(row)) {
      m_format = WICPixelFormatTable[row].Format;
    } else {
      const std::uint32_t target = ConversionTarget(row);
      KORV_CHECK(target < kWICPixelFormatCount, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
      m_format = WICPixelFormatTable[target].Format;
      ConvertTo(target);
    }
    // A single row has no next row to step to, so its stride becomes the exact pixel bytes: 5
    // pixels of 3 one-byte channels give 15, whatever padding WIC reported.
    if (m_size.Height == 1) m_stride = std::uint64_t{m_size.Width} * m_format.BytesPerChannel * m_format.ChannelCount;
  } catch (...) {
    ReleaseMembers();
    throw;
  }
}

CWICBitmap::~CWICBitmap() { ReleaseMembers(); }

// Serves both the destructor and a failed constructor, so each pointer may still be null.
void CWICBitmap::ReleaseMembers() {
  if (m_wicBitmap != nullptr) {
    m_wicBitmap->Release();
    m_wicBitmap = nullptr;
  }
  if (m_wicLock != nullptr) {
    m_wicLock->Release();
    m_wicLock = nullptr;
  }
}

// Locks the whole bitmap for reading to learn WIC's stride.
void CWICBitmap::ReadStride(IWICBitmap* bitmap) {
  const WICRect whole{0, 0, static_cast<INT>(m_size.Width), static_cast<INT>(m_size.Height)};
  // The smart pointer gives the read lock back on return, also when GetStride fails, so it does
  // not stand in the way of a later write lock.
  CComPtr<IWICBitmapLock> lock;
  KORV_CHECK_HR(bitmap->Lock(&whole, WICBitmapLockRead, &lock));
  UINT stride = 0;
  KORV_CHECK_HR(lock->GetStride(&stride));
  m_stride = stride;
}

// Replaces the WIC bitmap by one converted to the target row's format.
void CWICBitmap::ConvertTo(std::uint32_t targetRow) {
  const GUID& target = WICPixelFormats[targetRow];
  CComPtr<IWICImagingFactory> factory;
  KORV_CHECK_HR(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_ALL, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&factory)));
  CComPtr<IWICFormatConverter> converter;
  KORV_CHECK_HR(factory->CreateFormatConverter(&converter));
  GUID source{};
  KORV_CHECK_HR(m_wicBitmap->GetPixelFormat(&source));
  BOOL canConvert = FALSE;
  KORV_CHECK_HR(converter->CanConvert(source, target, &canConvert));
  KORV_CHECK(canConvert, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  KORV_CHECK_HR(converter->Initialize(m_wicBitmap, target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                      WICBitmapPaletteTypeCustom));
  // The member is cleared before it receives the new bitmap, so if creation fails the
  // constructor's cleanup does not release the old one twice.
  m_wicBitmap->Release();
  m_wicBitmap = nullptr;
  KORV_CHECK_HR(factory->CreateBitmapFromSource(converter, WICBitmapCacheOnDemand, &m_wicBitmap));
  KORV_CHECK(m_wicBitmap != nullptr, E_FAIL);
  GUID converted{};
  KORV_CHECK_HR(m_wicBitmap->GetPixelFormat(&converted));
  // m_format already describes the target row, so a bitmap in another format would be read with
  // the wrong layout.
  KORV_CHECK(IsEqualGUID(converted, target), E_FAIL);
  // The converted rows can have another length, so the stride read earlier no longer holds.
  ReadStride(m_wicBitmap);
}

HRESULT CWICBitmap::Lock(void** data, std::uint64_t* size) {
  if (data == nullptr || size == nullptr) return E_POINTER;
  KORV_TRY {
    if (m_lockCount == 0) {
      KORV_CHECK(m_wicBitmap != nullptr, E_PENDING);
      const WICRect whole{0, 0, static_cast<INT>(m_size.Width), static_cast<INT>(m_size.Height)};
      IWICBitmapLock* lock = nullptr;
      KORV_CHECK_HR(m_wicBitmap->Lock(&whole, WICBitmapLockWrite, &lock));
      UINT bytes = 0;
      BYTE* pointer = nullptr;
      const HRESULT hr = lock->GetDataPointer(&bytes, &pointer);
      if (FAILED(hr)) {
        lock->Release();  // never keep the bitmap locked behind a failure
        return hr;
      }
      // The members are set only after both WIC calls succeed and the count rises last, so a
      // failed first Lock leaves the count at zero and needs no Unlock.
      m_wicLock = lock;
      m_lockedData = pointer;
      m_lockedSize = bytes;
    }
    ++m_lockCount;
    *data = m_lockedData;
    *size = m_lockedSize;
  }
  KORV_CATCH_RETURN
}

void CWICBitmap::Unlock() {
  // A surplus Unlock is ignored. After two Locks, the first Unlock only lowers the count to 1 and
  // the data pointer stays valid.
  if (m_lockCount == 0) return;
  if (--m_lockCount == 0 && m_wicLock != nullptr) {
    m_wicLock->Release();
    m_wicLock = nullptr;
    m_lockedData = nullptr;
    m_lockedSize = 0;
  }
}

bool CWICBitmap::GetIndexedPixels(const std::uint8_t** rows, std::uint64_t* stride, std::uint64_t* size,
                                  const std::uint32_t** palette) const {
  // The cast adds no reference, so there is nothing to release. The outputs are written only when
  // the call succeeds.
  auto* indexed = dynamic_cast<IIndexedPixels*>(m_wicBitmap);
  if (indexed == nullptr) return false;
  const BYTE* data = nullptr;
  UINT rowStride = 0, bytes = 0;
  const WICColor* colors = nullptr;
  if (!indexed->GetIndexedPixels(&data, &rowStride, &bytes, &colors)) return false;
  *rows = data;
  *stride = rowStride;
  *size = bytes;
  *palette = colors;
  return true;
}

BOOL CWICBitmap::HasTransparency() {
  // The alpha index is checked against 4 because it later selects a byte from a four-byte colour.
  const bool fourBytes = m_format.DataType == EChannelType::UInt8 && m_format.BytesPerChannel == 1 &&
                         m_format.ChannelCount == 4 && m_format.AlphaIndex < 4 &&
                         (m_format.AlphaMode == EAlphaMode::Straight || m_format.AlphaMode == EAlphaMode::Premultiplied);
  const std::uint8_t* rows = nullptr;
  std::uint64_t stride = 0, size = 0;
  const std::uint32_t* palette = nullptr;
  if (!fourBytes || !GetIndexedPixels(&rows, &stride, &size, &palette)) return CBitmap::HasTransparency();
  // A pixel is clear when the alpha byte of its colour is below 255.
  bool clear[256];
  // Judging the 256 colours first leaves one table lookup per pixel. With alpha index 3, the bytes
  // 10, 20, 30, 254 count as clear.
  for (int i = 0; i < 256; ++i) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, palette + i, sizeof bytes);
    clear[i] = bytes[m_format.AlphaIndex] < 255;
  }
  const std::uint64_t width = m_size.Width;
  // The last row needs only its pixels, not a full stride: width 5, stride 8 and height 3 need 2 x
  // 8 + 5 = 21 bytes. Height zero is tested before the subtraction, which would wrap. When a test
  // fails, the answer is TRUE without reading any index.
  if (stride < width || m_size.Height == 0 || (m_size.Height - 1) * stride + width > size) return TRUE;
  for (std::uint32_t y = 0; y < m_size.Height; ++y) {
    const std::uint8_t* row = rows + y * stride;
    // Stops at the width, so padding bytes at the end of a row are not taken for indexes.
    for (std::uint64_t x = 0; x < width; ++x)
      if (clear[row[x]]) return TRUE;
  }
  return FALSE;
}

}  // namespace Korv
