// A bitmap whose pixels live in memory: rows of the row bytes rounded up to 4,
// filled once from a source. Locks hand out the memory itself; a write lock is
// exclusive, and a lock keeps its bitmap alive.
//
// One filled from a converter of 8-bit palette indexes to 32bppBGRA keeps the
// indexes (in the first quarter of its memory, which the rest is never
// touched) until a lock first hands its memory out: only then are they
// widened into the colours, where they lie, as the converter would have
// widened them. Copies read the colours from the indexes until then, and
// readers may read the indexes themselves (IIndexedPixels).
#include <array>
#include <cstring>

#include "CUnknownImplT.h"
#include "imaging/IIndexedPixels.h"
#include "imaging/ImagingCommon.h"
#include "memory/Memory.h"

namespace Imaging {
namespace {

bool IsIndexed(REFGUID format) {
  return format == GUID_WICPixelFormat1bppIndexed || format == GUID_WICPixelFormat2bppIndexed ||
         format == GUID_WICPixelFormat4bppIndexed || format == GUID_WICPixelFormat8bppIndexed;
}

class CMemoryBitmap;

class CBitmapLock : public Korv::CUnknownImplT<IWICBitmapLock, IID_IWICBitmapLock> {
 public:
  CBitmapLock(CMemoryBitmap* owner, bool write, UINT width, UINT height, UINT stride, BYTE* data, UINT size);
  ~CBitmapLock() override;

  HRESULT GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = m_width;
    *height = m_height;
    return S_OK;
  }
  HRESULT GetStride(UINT* stride) override {
    if (stride == nullptr) return E_INVALIDARG;
    *stride = m_stride;
    return S_OK;
  }
  HRESULT GetDataPointer(UINT* size, BYTE** data) override;
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override;

 private:
  CMemoryBitmap* m_owner;
  bool m_write;
  UINT m_width, m_height, m_stride;
  BYTE* m_data;
  UINT m_size;
};

class CMemoryBitmap : public Korv::CUnknownImplT<IWICBitmap, IID_IWICBitmapSource, IID_IWICBitmap>,
                      public IIndexedPixels {
 public:
  // From a converter of 8-bit indexes (IndexedConversion): the same checks and
  // the same memory as Fill, which the indexes' source fills as the
  // converter has it do, at the stride of 8-bit rows.
  HRESULT FillIndexed(IWICBitmapSource* source, IWICBitmapSource* indexes, const WICColor* palette) {
    HRESULT hr = TakeLayout(source);
    if (FAILED(hr)) return hr;
    if (BitsPerPixel(m_format) != 32) return E_UNEXPECTED;
    UINT indexRow = 0;
    hr = FrameLayout(m_width, m_height, GUID_WICPixelFormat8bppIndexed, &indexRow, &m_indexStride);
    if (FAILED(hr)) return hr;
    hr = AllocateRows();
    if (FAILED(hr)) return hr;
    const ULONGLONG indexTotal = static_cast<ULONGLONG>(m_indexStride) * m_height;
    hr = indexes->CopyPixels(nullptr, m_indexStride, static_cast<UINT>(indexTotal), m_pixels.get());
    if (FAILED(hr)) return hr;
    std::memcpy(m_colors.data(), palette, sizeof m_colors);
    m_indexed = true;
    TakeResolution(source);
    return S_OK;
  }


  bool GetIndexedPixels(const BYTE** rows, UINT* stride, UINT* size, const WICColor** palette) override {
    if (!m_indexed || rows == nullptr || stride == nullptr || size == nullptr || palette == nullptr) return false;
    *rows = m_pixels.get();
    *stride = m_indexStride;
    *size = static_cast<UINT>(static_cast<ULONGLONG>(m_height - 1) * m_indexStride + m_width);
    *palette = m_colors.data();
    return true;
  }

  // Widens kept indexes into their colours where they lie, each row from its
  // last pixel back and the rows from the last up: a colour never lands on an
  // index still to be read. The colour of pixel x of row y starts at
  // 4 (y w + x), w the width; the indexes still to be read end before y s + x,
  // s <= w + 3 the index stride, and 4 (y w + x) >= y (w + 3) + x for w >= 1.
  void Widen() {
    if (!m_indexed) return;
    const WICColor* const table = m_colors.data();
    for (UINT y = m_height; y-- > 0;) {
      const BYTE* in = m_pixels.get() + static_cast<std::size_t>(y) * m_indexStride;
      BYTE* out = m_pixels.get() + static_cast<std::size_t>(y) * m_stride;
      for (UINT x = m_width; x-- > 0;) std::memcpy(out + 4 * static_cast<std::size_t>(x), table + in[x], 4);
    }
    m_indexed = false;
  }

  HRESULT Fill(IWICBitmapSource* source) {
    HRESULT hr = TakeLayout(source);
    if (FAILED(hr)) return hr;
    hr = AllocateRows();
    if (FAILED(hr)) return hr;
    const ULONGLONG total = static_cast<ULONGLONG>(m_stride) * m_height;
    hr = source->CopyPixels(nullptr, m_stride, static_cast<UINT>(total), m_pixels.get());
    if (FAILED(hr)) return hr;
    if (m_stride != m_rowBytes) {
      for (UINT y = 0; y < m_height; ++y) {
        std::memset(m_pixels.get() + static_cast<std::size_t>(y) * m_stride + m_rowBytes, 0, m_stride - m_rowBytes);
      }
    }
    TakeResolution(source);
    if (IsIndexed(m_format)) {
      IWICPalette* palette = nullptr;
      if (SUCCEEDED(CreatePaletteObject(&palette))) {
        Ref<IWICPalette> held(palette);
        if (SUCCEEDED(source->CopyPalette(palette))) {
          UINT count = 0;
          palette->GetColorCount(&count);
          m_palette.resize(count);
          palette->GetColors(count, m_palette.data(), &count);
          m_palette.resize(count);
        }
      }
    }
    return S_OK;
  }

  HRESULT GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = m_width;
    *height = m_height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = m_format;
    return S_OK;
  }
  HRESULT GetResolution(double* dpiX, double* dpiY) override {
    if (dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
    *dpiX = m_dpiX;
    *dpiY = m_dpiY;
    return S_OK;
  }
  HRESULT CopyPalette(IWICPalette* palette) override {
    if (palette == nullptr) return E_INVALIDARG;
    if (!IsIndexed(m_format)) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return palette->InitializeCustom(m_palette.data(), static_cast<UINT>(m_palette.size()));
  }
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    BYTE* start = nullptr;
    UINT width = 0, height = 0, rowBytes = 0;
    HRESULT hr = Locate(rect, &start, &width, &height, &rowBytes);
    if (FAILED(hr)) return hr;
    if (buffer == nullptr) return E_INVALIDARG;
    if (!RowsFit(height, stride, rowBytes, bufferSize)) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    if (m_indexed) {
      // The rectangle's colours, read from its indexes.
      const auto first = static_cast<std::size_t>((start - m_pixels.get()) % m_stride) / 4;
      const auto top = static_cast<std::size_t>((start - m_pixels.get()) / m_stride);
      const WICColor* const table = m_colors.data();
      for (UINT y = 0; y < height; ++y) {
        const BYTE* in = m_pixels.get() + (top + y) * m_indexStride + first;
        BYTE* out = buffer + static_cast<std::size_t>(y) * stride;
        for (UINT x = 0; x < width; ++x) std::memcpy(out + 4 * static_cast<std::size_t>(x), table + in[x], 4);
      }
      return S_OK;
    }
    for (UINT y = 0; y < height; ++y) {
      std::memcpy(buffer + static_cast<std::size_t>(y) * stride, start + static_cast<std::size_t>(y) * m_stride,
                  rowBytes);
    }
    return S_OK;
  }

  HRESULT Lock(const WICRect* rect, DWORD flags, IWICBitmapLock** lock) override {
    if (lock == nullptr) return E_INVALIDARG;
    *lock = nullptr;
    if ((flags & (WICBitmapLockRead | WICBitmapLockWrite)) == 0) return E_INVALIDARG;
    BYTE* start = nullptr;
    UINT width = 0, height = 0, rowBytes = 0;
    HRESULT hr = Locate(rect, &start, &width, &height, &rowBytes);
    if (FAILED(hr)) return hr;
    const bool write = (flags & WICBitmapLockWrite) != 0;
    if (m_writeLocked || (write && m_readLocks != 0)) return WINCODEC_ERR_ALREADYLOCKED;
    const auto size = static_cast<UINT>(static_cast<ULONGLONG>(height - 1) * m_stride + rowBytes);
    return Guarded([&] {
      *lock = new CBitmapLock(this, write, width, height, m_stride, start, size);
      return S_OK;
    });
  }
  HRESULT SetPalette(IWICPalette* palette) override {
    if (palette == nullptr) return E_INVALIDARG;
    return Guarded([&] {
      UINT count = 0;
      HRESULT hr = palette->GetColorCount(&count);
      if (FAILED(hr)) return hr;
      std::vector<WICColor> colors(count);
      hr = palette->GetColors(count, colors.data(), &count);
      if (FAILED(hr)) return hr;
      colors.resize(count);
      m_palette.swap(colors);
      return S_OK;
    });
  }
  HRESULT SetResolution(double dpiX, double dpiY) override {
    m_dpiX = dpiX;
    m_dpiY = dpiY;
    return S_OK;
  }

  void TakeLock(bool write) {
    if (write) {
      m_writeLocked = true;
    } else {
      ++m_readLocks;
    }
  }
  void EndLock(bool write) {
    if (write) {
      m_writeLocked = false;
    } else if (m_readLocks != 0) {
      --m_readLocks;
    }
  }
  REFGUID Format() const { return m_format; }

 private:
  // The size and format of source, and the layout of rows for them.
  HRESULT TakeLayout(IWICBitmapSource* source) {
    HRESULT hr = source->GetSize(&m_width, &m_height);
    if (FAILED(hr)) return hr;
    hr = source->GetPixelFormat(&m_format);
    if (FAILED(hr)) return hr;
    return FrameLayout(m_width, m_height, m_format, &m_rowBytes, &m_stride);
  }

  // The memory for the rows of the layout taken.
  HRESULT AllocateRows() {
    const ULONGLONG total = static_cast<ULONGLONG>(m_stride) * m_height;
    if (total > static_cast<ULONGLONG>(static_cast<SIZE_T>(-1))) return E_OUTOFMEMORY;
    m_pixels.reset(static_cast<BYTE*>(LargeBlockAlloc(static_cast<SIZE_T>(total > 0 ? total : 1))));
    return m_pixels ? S_OK : E_OUTOFMEMORY;
  }

  void TakeResolution(IWICBitmapSource* source) {
    double x = 0.0, y = 0.0;
    if (SUCCEEDED(source->GetResolution(&x, &y))) {
      m_dpiX = CleanDpi(x);
      m_dpiY = CleanDpi(y);
    }
  }

  // The start, size and row bytes of a rectangle (null: the whole bitmap); a
  // rectangle outside the bitmap or not starting on a byte gives E_INVALIDARG.
  HRESULT Locate(const WICRect* rect, BYTE** start, UINT* width, UINT* height, UINT* rowBytes) const {
    WICRect whole{0, 0, static_cast<INT>(m_width), static_cast<INT>(m_height)};
    const WICRect& r = rect != nullptr ? *rect : whole;
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0) return E_INVALIDARG;
    if (static_cast<ULONGLONG>(r.X) + static_cast<ULONGLONG>(r.Width) > m_width ||
        static_cast<ULONGLONG>(r.Y) + static_cast<ULONGLONG>(r.Height) > m_height) {
      return E_INVALIDARG;
    }
    const UINT bits = BitsPerPixel(m_format);
    const ULONGLONG firstBit = static_cast<ULONGLONG>(r.X) * bits;
    if (firstBit % 8 != 0) return E_INVALIDARG;
    *start = m_pixels.get() + static_cast<std::size_t>(r.Y) * m_stride + firstBit / 8;
    *width = static_cast<UINT>(r.Width);
    *height = static_cast<UINT>(r.Height);
    *rowBytes = static_cast<UINT>((static_cast<ULONGLONG>(r.Width) * bits + 7) / 8);
    return S_OK;
  }

  UINT m_width = 0, m_height = 0, m_rowBytes = 0, m_stride = 0;
  GUID m_format = GUID_WICPixelFormatDontCare;
  double m_dpiX = 0.0, m_dpiY = 0.0;
  struct SLargeBlockFree {
    void operator()(BYTE* block) const noexcept { LargeBlockFree(block); }
  };
  std::unique_ptr<BYTE, SLargeBlockFree> m_pixels;
  std::vector<WICColor> m_palette;
  UINT m_readLocks = 0;
  bool m_writeLocked = false;
  // Kept indexes (FillIndexed): their stride and colours.
  bool m_indexed = false;
  UINT m_indexStride = 0;
  std::array<WICColor, 256> m_colors{};
};

CBitmapLock::CBitmapLock(CMemoryBitmap* owner, bool write, UINT width, UINT height, UINT stride, BYTE* data,
                         UINT size)
    : m_owner(owner), m_write(write), m_width(width), m_height(height), m_stride(stride), m_data(data), m_size(size) {
  m_owner->AddRef();
  m_owner->TakeLock(write);
}

CBitmapLock::~CBitmapLock() {
  m_owner->EndLock(m_write);
  m_owner->Release();
}

// The memory is handed out widened.
HRESULT CBitmapLock::GetDataPointer(UINT* size, BYTE** data) {
  if (size == nullptr || data == nullptr) return E_INVALIDARG;
  m_owner->Widen();
  *size = m_size;
  *data = m_data;
  return S_OK;
}

HRESULT CBitmapLock::GetPixelFormat(WICPixelFormatGUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = m_owner->Format();
  return S_OK;
}

}  // namespace

HRESULT CreateMemoryBitmap(IWICBitmapSource* source, IWICBitmap** bitmap) {
  if (source == nullptr || bitmap == nullptr) return E_INVALIDARG;
  *bitmap = nullptr;
  return Guarded([&] {
    Ref<CMemoryBitmap> made(new CMemoryBitmap());
    IWICBitmapSource* indexes = nullptr;
    const WICColor* palette = nullptr;
    const HRESULT hr = IndexedConversion(source, &indexes, &palette) ? made->FillIndexed(source, indexes, palette)
                                                                     : made->Fill(source);
    if (FAILED(hr)) return hr;
    *bitmap = made.release();
    return S_OK;
  });
}

}  // namespace Imaging
