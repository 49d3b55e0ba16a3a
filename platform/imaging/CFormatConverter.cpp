// Converts the pixel formats the SDK cannot use as they are into the formats it
// takes: indexed colour to 32bppBGRA, low-bit gray and 16-bit colour to
// 24bppRGB, 10-bit colour to 48bppRGB and shared-exponent colour to fixed point.
#include <cmath>
#include <cstring>

#include "CUnknownImplT.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

enum class Kind { None, Indexed, Gray, Bgr555, Bgr565, Bgr101010, Rgbe };

struct Pair {
  const GUID* from;
  const GUID* to;
  Kind kind;
  UINT bits;  // of the source pixel
};

constexpr Pair kPairs[] = {
    {&GUID_WICPixelFormat1bppIndexed, &GUID_WICPixelFormat32bppBGRA, Kind::Indexed, 1},
    {&GUID_WICPixelFormat2bppIndexed, &GUID_WICPixelFormat32bppBGRA, Kind::Indexed, 2},
    {&GUID_WICPixelFormat4bppIndexed, &GUID_WICPixelFormat32bppBGRA, Kind::Indexed, 4},
    {&GUID_WICPixelFormat8bppIndexed, &GUID_WICPixelFormat32bppBGRA, Kind::Indexed, 8},
    {&GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat24bppRGB, Kind::Gray, 1},
    {&GUID_WICPixelFormat2bppGray, &GUID_WICPixelFormat24bppRGB, Kind::Gray, 2},
    {&GUID_WICPixelFormat4bppGray, &GUID_WICPixelFormat24bppRGB, Kind::Gray, 4},
    {&GUID_WICPixelFormat16bppBGR555, &GUID_WICPixelFormat24bppRGB, Kind::Bgr555, 16},
    {&GUID_WICPixelFormat16bppBGR565, &GUID_WICPixelFormat24bppRGB, Kind::Bgr565, 16},
    {&GUID_WICPixelFormat32bppBGR101010, &GUID_WICPixelFormat48bppRGB, Kind::Bgr101010, 32},
    {&GUID_WICPixelFormat32bppRGBE, &GUID_WICPixelFormat48bppRGBFixedPoint, Kind::Rgbe, 32},
};

const Pair* FindPair(REFGUID from, REFGUID to) {
  for (const Pair& pair : kPairs) {
    if (*pair.from == from && *pair.to == to) return &pair;
  }
  return nullptr;
}

// Bit replication of an n-bit value to 8 or 16 bits.
inline BYTE Expand5(UINT v) { return static_cast<BYTE>((v << 3) | (v >> 2)); }
inline BYTE Expand6(UINT v) { return static_cast<BYTE>((v << 2) | (v >> 4)); }
inline std::uint16_t Expand10(UINT v) { return static_cast<std::uint16_t>((v << 6) | (v >> 4)); }

// Sub-byte samples, most significant bits first.
inline UINT Sample(const BYTE* row, UINT x, UINT bits) {
  const UINT bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

inline void Store16(BYTE* at, std::uint16_t v) {
  at[0] = static_cast<BYTE>(v);
  at[1] = static_cast<BYTE>(v >> 8);
}

std::int16_t RgbeToFixed(UINT mantissa, UINT exponent) {
  if (exponent == 0) return 0;
  const double value = std::ldexp(static_cast<double>(mantissa), static_cast<int>(exponent) - 136) * 8192.0;
  if (value >= 32767.0) return 32767;
  return static_cast<std::int16_t>(std::lround(value));
}

void ConvertRow(const Pair& pair, const BYTE* in, BYTE* out, UINT width, const std::vector<WICColor>& palette) {
  switch (pair.kind) {
    case Kind::Indexed:
      if (pair.bits == 8 && palette.size() >= 256) {
        // Every 8-bit index has its entry.
        const WICColor* const table = palette.data();
        // Unrolled: the loop's own steps cost as much as a pixel's look-up.
#pragma GCC unroll 4
        for (UINT x = 0; x < width; ++x) std::memcpy(out + 4 * x, table + in[x], 4);
        break;
      }
      for (UINT x = 0; x < width; ++x) {
        const UINT index = pair.bits == 8 ? in[x] : Sample(in, x, pair.bits);
        const WICColor c = index < palette.size() ? palette[index] : 0xFF000000u;
        std::memcpy(out + 4 * x, &c, 4);  // little-endian 0xAARRGGBB is B, G, R, A
      }
      break;
    case Kind::Gray: {
      const UINT scale = 255u / ((1u << pair.bits) - 1);
      for (UINT x = 0; x < width; ++x) {
        const auto v = static_cast<BYTE>(Sample(in, x, pair.bits) * scale);
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
      }
      break;
    }
    case Kind::Bgr555:
    case Kind::Bgr565:
      for (UINT x = 0; x < width; ++x) {
        const UINT v = in[2 * x] | (in[2 * x + 1] << 8);
        BYTE* px = out + 3 * x;
        if (pair.kind == Kind::Bgr555) {
          px[0] = Expand5((v >> 10) & 31);
          px[1] = Expand5((v >> 5) & 31);
        } else {
          px[0] = Expand5((v >> 11) & 31);
          px[1] = Expand6((v >> 5) & 63);
        }
        px[2] = Expand5(v & 31);
      }
      break;
    case Kind::Bgr101010:
      for (UINT x = 0; x < width; ++x) {
        UINT v;
        std::memcpy(&v, in + 4 * x, 4);
        Store16(out + 6 * x, Expand10((v >> 20) & 1023));
        Store16(out + 6 * x + 2, Expand10((v >> 10) & 1023));
        Store16(out + 6 * x + 4, Expand10(v & 1023));
      }
      break;
    case Kind::Rgbe:
      for (UINT x = 0; x < width; ++x) {
        const BYTE* px = in + 4 * x;
        for (int c = 0; c < 3; ++c) Store16(out + 6 * x + 2 * c, static_cast<std::uint16_t>(RgbeToFixed(px[c], px[3])));
      }
      break;
    case Kind::None:
      break;
  }
}

class CFormatConverter : public Korv::CUnknownImplT<IWICFormatConverter, IID_IWICBitmapSource, IID_IWICFormatConverter> {
 public:
  HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID format, WICBitmapDitherType, IWICPalette*, double,
                     WICBitmapPaletteType) override {
    if (source == nullptr) return E_INVALIDARG;
    if (m_source) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    GUID from;
    HRESULT hr = source->GetPixelFormat(&from);
    if (FAILED(hr)) return hr;
    const Pair* pair = FindPair(from, format);
    if (pair == nullptr) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return Guarded([&] {
      if (pair->kind == Kind::Indexed) {
        IWICPalette* palette = nullptr;
        HRESULT made = CreatePaletteObject(&palette);
        if (FAILED(made)) return made;
        Ref<IWICPalette> held(palette);
        if (SUCCEEDED(source->CopyPalette(palette))) {
          UINT count = 0;
          palette->GetColorCount(&count);
          m_palette.resize(count);
          palette->GetColors(count, m_palette.data(), &count);
          m_palette.resize(count);
        }
        // Indexes past the palette read opaque black: the palette is filled
        // out with it to every index, so rows look colours up by index alone.
        const std::size_t indexes = std::size_t{1} << pair->bits;
        if (m_palette.size() < indexes) m_palette.resize(indexes, 0xFF000000u);
      }
      m_pair = pair;
      m_source = Share(source);
      return S_OK;
    });
  }
  HRESULT CanConvert(REFWICPixelFormatGUID from, REFWICPixelFormatGUID to, BOOL* canConvert) override {
    if (canConvert == nullptr) return E_INVALIDARG;
    *canConvert = FindPair(from, to) != nullptr ? TRUE : FALSE;
    return S_OK;
  }

  HRESULT GetSize(UINT* width, UINT* height) override {
    if (!m_source) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return m_source->GetSize(width, height);
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    if (!m_source) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    *format = *m_pair->to;
    return S_OK;
  }
  HRESULT GetResolution(double* dpiX, double* dpiY) override {
    if (!m_source) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return m_source->GetResolution(dpiX, dpiY);
  }
  HRESULT CopyPalette(IWICPalette*) override { return WINCODEC_ERR_UNSUPPORTEDOPERATION; }
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    if (!m_source) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    if (buffer == nullptr) return E_INVALIDARG;
    UINT width = 0, height = 0;
    HRESULT hr = m_source->GetSize(&width, &height);
    if (FAILED(hr)) return hr;
    WICRect r = rect != nullptr ? *rect : WICRect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 ||
        static_cast<ULONGLONG>(r.X) + static_cast<ULONGLONG>(r.Width) > width ||
        static_cast<ULONGLONG>(r.Y) + static_cast<ULONGLONG>(r.Height) > height) {
      return E_INVALIDARG;
    }
    const UINT outBits = BitsPerPixel(*m_pair->to);
    const auto outRow = static_cast<UINT>((static_cast<ULONGLONG>(r.Width) * outBits + 7) / 8);
    if (!RowsFit(static_cast<UINT>(r.Height), stride, outRow, bufferSize)) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    return Guarded([&] {
      HRESULT whole = S_OK;
      if (CopyWholeInPlace(r, width, height, stride, bufferSize, buffer, &whole)) return whole;
      // The source is read a row at a time from the rectangle's first whole byte.
      const UINT bits = m_pair->bits;
      const UINT firstX = bits < 8 ? (static_cast<UINT>(r.X) * bits / 8) * 8 / bits : static_cast<UINT>(r.X);
      const UINT skip = static_cast<UINT>(r.X) - firstX;
      const UINT readWidth = static_cast<UINT>(r.Width) + skip;
      const auto inRow = static_cast<UINT>((static_cast<ULONGLONG>(readWidth) * bits + 7) / 8);
      std::vector<BYTE> row(inRow);
      // Rows with no leading source pixels to drop are converted in place:
      // the converted row is then the output row, outRow bytes.
      const bool direct = skip == 0 && outBits % 8 == 0 && m_pair->kind != Kind::None;
      std::vector<BYTE> converted(direct ? 0 : static_cast<std::size_t>(readWidth) * ((outBits + 7) / 8));
      for (INT y = 0; y < r.Height; ++y) {
        WICRect line{static_cast<INT>(firstX), r.Y + y, static_cast<INT>(readWidth), 1};
        HRESULT read = m_source->CopyPixels(&line, inRow, inRow, row.data());
        if (FAILED(read)) return read;
        BYTE* const to = buffer + static_cast<std::size_t>(y) * stride;
        if (direct) {
          ConvertRow(*m_pair, row.data(), to, readWidth, m_palette);
        } else {
          ConvertRow(*m_pair, row.data(), converted.data(), readWidth, m_palette);
          std::memcpy(to, converted.data() + skip * (outBits / 8), outRow);
        }
      }
      return S_OK;
    });
  }

 private:
  // The whole image, when the caller's buffer also holds the source's own
  // rows at the source's stride, no wider than the caller's: the source fills
  // the buffer with them in one call (a decoder then decodes once, straight
  // into it), and the rows are converted from the last one up, each copied out
  // first since its converted row may cover it. A converted row never reaches
  // a source row above it: row y starts at y * stride, past the end of source
  // row y - 1. False when the layout does not allow it; otherwise *result is
  // the source's result.
  bool CopyWholeInPlace(const WICRect& r, UINT width, UINT height, UINT stride, UINT bufferSize, BYTE* buffer,
                        HRESULT* result) {
    if (r.X != 0 || r.Y != 0 || static_cast<UINT>(r.Width) != width || static_cast<UINT>(r.Height) != height) {
      return false;
    }
    if (BitsPerPixel(*m_pair->to) % 8 != 0) return false;
    UINT inRow = 0, inStride = 0;
    if (FAILED(FrameLayout(width, height, *m_pair->from, &inRow, &inStride))) return false;
    const ULONGLONG inTotal = static_cast<ULONGLONG>(inStride) * height;
    if (inStride > stride || inTotal > bufferSize) return false;
    *result = m_source->CopyPixels(nullptr, inStride, static_cast<UINT>(inTotal), buffer);
    if (FAILED(*result)) return true;
    std::vector<BYTE> row(inRow);
    for (UINT y = height; y-- > 0;) {
      std::memcpy(row.data(), buffer + static_cast<std::size_t>(y) * inStride, inRow);
      ConvertRow(*m_pair, row.data(), buffer + static_cast<std::size_t>(y) * stride, width, m_palette);
    }
    return true;
  }

  Ref<IWICBitmapSource> m_source;
  const Pair* m_pair = nullptr;
  std::vector<WICColor> m_palette;

  friend bool Imaging::IndexedConversion(IWICBitmapSource* source, IWICBitmapSource** indexes, const WICColor** palette);
};

}  // namespace

bool IndexedConversion(IWICBitmapSource* source, IWICBitmapSource** indexes, const WICColor** palette) {
  const auto* converter = dynamic_cast<const CFormatConverter*>(source);
  if (converter == nullptr || !converter->m_source || converter->m_pair->kind != Kind::Indexed ||
      converter->m_pair->bits != 8 || converter->m_palette.size() < 256) {
    return false;
  }
  *indexes = converter->m_source.get();
  *palette = converter->m_palette.data();
  return true;
}

HRESULT CreateFormatConverterObject(IWICFormatConverter** converter) {
  if (converter == nullptr) return E_INVALIDARG;
  return Guarded([&] {
    *converter = new CFormatConverter();
    return S_OK;
  });
}

}  // namespace Imaging
