// The imaging layer's encoders: round trips through the layer's own readers,
// the files as independent readers see them, refusals, and the stream after
// each frame.
#include <gtest/gtest.h>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ImagingTestSupport.h"
#include "TestProfiles.h"
#include "imaging/Wic.h"

// POSIX headers after ours: some of their macros collide with COM names.
#include <sys/stat.h>
#include <unistd.h>

using namespace ImagingTest;
using TestImages::Bytes;

namespace {

// ---- pixel layouts, to compare what was written with what was read ----

// The elements of a format: their order as letters (X is padding, dropped),
// the element size and whether elements are floats.
struct SLayout {
  const GUID* format;
  const char* name;
  const char* order;
  int element;
  bool isFloat;
};

const SLayout kLayouts[] = {
    {&GUID_WICPixelFormat8bppGray, "8bppGray", "G", 1, false},
    {&GUID_WICPixelFormat16bppGray, "16bppGray", "G", 2, false},
    {&GUID_WICPixelFormat32bppGrayFloat, "32bppGrayFloat", "G", 4, true},
    {&GUID_WICPixelFormat24bppBGR, "24bppBGR", "BGR", 1, false},
    {&GUID_WICPixelFormat24bppRGB, "24bppRGB", "RGB", 1, false},
    {&GUID_WICPixelFormat32bppBGR, "32bppBGR", "BGRX", 1, false},
    {&GUID_WICPixelFormat32bppBGRA, "32bppBGRA", "BGRA", 1, false},
    {&GUID_WICPixelFormat32bppPBGRA, "32bppPBGRA", "BGRA", 1, false},
    {&GUID_WICPixelFormat32bppRGBA, "32bppRGBA", "RGBA", 1, false},
    {&GUID_WICPixelFormat48bppRGB, "48bppRGB", "RGB", 2, false},
    {&GUID_WICPixelFormat64bppRGBA, "64bppRGBA", "RGBA", 2, false},
    {&GUID_WICPixelFormat64bppPRGBA, "64bppPRGBA", "RGBA", 2, false},
    {&GUID_WICPixelFormat128bppRGBAFloat, "128bppRGBAFloat", "RGBA", 4, true},
    {&GUID_WICPixelFormat128bppPRGBAFloat, "128bppPRGBAFloat", "RGBA", 4, true},
    {&GUID_WICPixelFormat128bppRGBFloat, "128bppRGBFloat", "RGBX", 4, true},
    {&GUID_WICPixelFormat32bppCMYK, "32bppCMYK", "CMYK", 1, false},
    {&GUID_WICPixelFormat64bppCMYK, "64bppCMYK", "CMYK", 2, false},
    {&GUID_WICPixelFormat40bppCMYKAlpha, "40bppCMYKAlpha", "CMYKA", 1, false},
    {&GUID_WICPixelFormat80bppCMYKAlpha, "80bppCMYKAlpha", "CMYKA", 2, false},
};

const SLayout* LayoutOf(REFGUID format) {
  for (const SLayout& l : kLayouts)
    if (*l.format == format) return &l;
  return nullptr;
}

std::size_t PixelBytes(const SLayout& l) { return std::strlen(l.order) * l.element; }

double ElementAt(const SLayout& l, const BYTE* p) {
  if (l.element == 1) return p[0];
  if (l.element == 2) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// Samples in a canonical order (gray; R G B [A]; C M Y K [A]), padding dropped.
std::vector<double> Canonical(REFGUID format, const Bytes& rows, UINT width, UINT height) {
  const SLayout* l = LayoutOf(format);
  if (l == nullptr) {
    ADD_FAILURE() << "no layout for " << GuidName(format);
    return {};
  }
  std::string wanted = "G";
  const std::string order = l->order;
  if (order.find('C') != std::string::npos) wanted = "CMYK";
  else if (order.find('R') != std::string::npos) wanted = "RGB";
  if (order.find('A') != std::string::npos) wanted += "A";
  std::vector<double> out;
  const std::size_t pixel = PixelBytes(*l);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    for (char c : wanted) out.push_back(ElementAt(*l, rows.data() + i * pixel + order.find(c) * l->element));
  return out;
}

// Random pixels; floats are multiples of 1/256 in [0, 1].
Bytes RandomPixels(const SLayout& l, UINT width, UINT height, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(PixelBytes(l) * width * height);
  if (!l.isFloat) {
    for (BYTE& b : out) b = static_cast<BYTE>(rng());
    return out;
  }
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const float v = static_cast<float>(rng() % 257) / 256.0f;
    std::memcpy(&out[i], &v, 4);
  }
  return out;
}

// ---- encoding through the factory ----

struct SOption {
  const char16_t* name;
  VARTYPE type;
  double value;
};

struct SFrameInput {
  GUID format;
  UINT width = 0, height = 0;
  Bytes pixels;  // packed rows
  double dpiX = 96, dpiY = 96;
  Bytes icc;
  std::vector<SOption> options;
};

struct SEncoder {
  SEncoder(REFGUID container) {
    EXPECT_EQ(WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(Korv::CreateLockStream(0, &stream), S_OK);
    Hr = factory->CreateEncoder(container, nullptr, &encoder);
    if (SUCCEEDED(Hr)) Hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
  }
  ~SEncoder() {
    for (IUnknown* p : std::initializer_list<IUnknown*>{encoder, stream, factory})
      if (p != nullptr) p->Release();
  }
  // The stream's bytes (from offset 0, whatever its position).
  Bytes File() const {
    void* data = nullptr;
    ULONGLONG size = 0;
    EXPECT_EQ(stream->Lock(&data, &size), S_OK);
    Bytes out(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
    stream->Unlock();
    return out;
  }

  static HRESULT WriteOptions(IPropertyBag2* bag, const std::vector<SOption>& options) {
    for (const SOption& o : options) {
      PROPBAG2 property{};
      std::u16string name = o.name;
      property.pstrName = name.data();
      VARIANT value{};
      value.vt = o.type;
      if (o.type == VT_R4) value.fltVal = static_cast<float>(o.value);
      if (o.type == VT_UI1) value.bVal = static_cast<BYTE>(o.value);
      if (o.type == VT_BOOL) value.boolVal = o.value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      if (o.type == VT_I4) value.lVal = static_cast<LONG>(o.value);
      const HRESULT hr = bag->Write(1, &property, &value);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // One frame through every step; returns the first failure.
  HRESULT Frame(const SFrameInput& in, bool commit = true) {
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* bag = nullptr;
    HRESULT hr = encoder->CreateNewFrame(&frame, &bag);
    if (SUCCEEDED(hr)) hr = WriteOptions(bag, in.options);
    if (SUCCEEDED(hr)) hr = frame->Initialize(bag);
    if (SUCCEEDED(hr)) hr = frame->SetSize(in.width, in.height);
    if (SUCCEEDED(hr)) hr = frame->SetResolution(in.dpiX, in.dpiY);
    GUID format = in.format;
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    if (SUCCEEDED(hr) && format != in.format) hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
      const UINT stride = static_cast<UINT>(in.pixels.size() / in.height);
      hr = frame->WritePixels(in.height, stride, static_cast<UINT>(in.pixels.size()),
                              const_cast<BYTE*>(in.pixels.data()));
    }
    IWICColorContext* context = nullptr;
    if (SUCCEEDED(hr) && !in.icc.empty()) {
      hr = factory->CreateColorContext(&context);
      if (SUCCEEDED(hr)) hr = context->InitializeFromMemory(in.icc.data(), static_cast<UINT>(in.icc.size()));
      if (SUCCEEDED(hr)) hr = frame->SetColorContexts(1, &context);
    }
    if (SUCCEEDED(hr) && commit) hr = frame->Commit();
    for (IUnknown* p : std::initializer_list<IUnknown*>{context, bag, frame})
      if (p != nullptr) p->Release();
    return hr;
  }

  HRESULT Hr = E_FAIL;
  IWICImagingFactory* factory = nullptr;
  ILockStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
};

SFrameInput Input(REFGUID format, UINT width, UINT height, unsigned seed = 1) {
  SFrameInput in;
  in.format = format;
  in.width = width;
  in.height = height;
  in.pixels = RandomPixels(*LayoutOf(format), width, height, seed);
  return in;
}

std::vector<GUID> Formats(std::initializer_list<const GUID*> list) {
  std::vector<GUID> out;
  for (const GUID* g : list) out.push_back(*g);
  return out;
}

// ---- round trips ----

struct SRoundTrip {
  const char* label;
  const GUID* container;
  std::vector<GUID> formats;
  std::vector<SOption> options;
};

TEST(ImagingEncode, LosslessRoundTrips) {
  const std::vector<GUID> tiff =
      Formats({&GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat16bppGray, &GUID_WICPixelFormat32bppGrayFloat,
               &GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat24bppRGB, &GUID_WICPixelFormat32bppBGRA,
               &GUID_WICPixelFormat32bppPBGRA, &GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat64bppPRGBA,
               &GUID_WICPixelFormat128bppRGBAFloat, &GUID_WICPixelFormat128bppPRGBAFloat,
               &GUID_WICPixelFormat48bppRGB, &GUID_WICPixelFormat128bppRGBFloat, &GUID_WICPixelFormat32bppCMYK,
               &GUID_WICPixelFormat64bppCMYK, &GUID_WICPixelFormat40bppCMYKAlpha,
               &GUID_WICPixelFormat80bppCMYKAlpha});
  const SRoundTrip cases[] = {
      {"png", &GUID_ContainerFormatPng,
       Formats({&GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat16bppGray, &GUID_WICPixelFormat24bppBGR,
                &GUID_WICPixelFormat24bppRGB, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat48bppRGB,
                &GUID_WICPixelFormat64bppRGBA}),
       {}},
      {"bmp", &GUID_ContainerFormatBmp,
       Formats({&GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat32bppBGR, &GUID_WICPixelFormat32bppBGRA,
                &GUID_WICPixelFormat8bppGray}),
       {}},
      {"tiff default", &GUID_ContainerFormatTiff, tiff, {}},
      {"tiff none", &GUID_ContainerFormatTiff, tiff, {{u"TiffCompressionMethod", VT_UI1, 1}}},
      {"tiff lzw", &GUID_ContainerFormatTiff, tiff, {{u"TiffCompressionMethod", VT_UI1, 4}}},
      {"tiff packbits", &GUID_ContainerFormatTiff, tiff, {{u"TiffCompressionMethod", VT_UI1, 5}}},
      {"tiff deflate", &GUID_ContainerFormatTiff, tiff,
       {{u"TiffCompressionMethod", VT_UI1, 6}, {u"CompressionQuality", VT_R4, 0.3}}},
  };
  for (const SRoundTrip& c : cases) {
    for (const GUID& format : c.formats) {
      const SLayout* layout = LayoutOf(format);
      SCOPED_TRACE(std::string(c.label) + " " + layout->name);
      // Odd widths exercise row padding in every container.
      SFrameInput in = Input(format, 5, 3, 42);
      in.options = c.options;
      SEncoder encoder(*c.container);
      ASSERT_EQ(encoder.Hr, S_OK);
      ASSERT_EQ(encoder.Frame(in), S_OK);
      SDecoded d = Decode(encoder.File());
      ASSERT_EQ(d.Hr, S_OK);
      if (d.Format == GUID_WICPixelFormat8bppIndexed) {
        // Gray written as indices over a gray ramp: read through the palette.
        for (BYTE& index : d.Rows) {
          ASSERT_LT(index, d.Palette.size());
          const WICColor colour = d.Palette[index];
          ASSERT_EQ(colour & 0xFF, (colour >> 8) & 0xFF);
          ASSERT_EQ(colour & 0xFF, (colour >> 16) & 0xFF);
          index = static_cast<BYTE>(colour & 0xFF);
        }
        d.Format = GUID_WICPixelFormat8bppGray;
      }
      EXPECT_EQ(d.Container, *c.container);
      EXPECT_EQ(d.Width, 5u);
      EXPECT_EQ(d.Height, 3u);
      EXPECT_EQ(Canonical(d.Format, d.Rows, d.Width, d.Height), Canonical(format, in.pixels, 5, 3))
          << "decoded as " << GuidName(d.Format);
    }
  }
}

double Psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / a.size();
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(ImagingEncode, JpegQuality) {
  // A smooth picture: gradients in each channel.
  const UINT w = 64, h = 48;
  SFrameInput in;
  in.format = GUID_WICPixelFormat24bppRGB;
  in.width = w;
  in.height = h;
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      in.pixels.push_back(static_cast<BYTE>(x * 4));
      in.pixels.push_back(static_cast<BYTE>(y * 5));
      in.pixels.push_back(static_cast<BYTE>((x + y) * 2));
    }
  auto encode = [&](double quality, Bytes* file) {
    SFrameInput q = in;
    q.options = {{u"ImageQuality", VT_R4, quality}};
    SEncoder encoder(GUID_ContainerFormatJpeg);
    ASSERT_EQ(encoder.Frame(q), S_OK);
    *file = encoder.File();
  };
  Bytes high, low;
  encode(0.9, &high);
  encode(0.2, &low);
  const SDecoded d = Decode(high);
  ASSERT_EQ(d.Hr, S_OK);
  ASSERT_EQ(d.Format, GUID_WICPixelFormat24bppBGR);
  Bytes rgb(d.Rows.size());
  for (std::size_t i = 0; i < d.Rows.size(); i += 3) {
    rgb[i] = d.Rows[i + 2];
    rgb[i + 1] = d.Rows[i + 1];
    rgb[i + 2] = d.Rows[i];
  }
  EXPECT_GE(Psnr(rgb, in.pixels), 35.0);
  // The stream keeps trailing zeros beyond the file; compare the JPEG itself.
  auto jpegLength = [](const Bytes& f) {
    for (std::size_t i = f.size(); i >= 2; --i)
      if (f[i - 2] == 0xFF && f[i - 1] == 0xD9) return i;
    return std::size_t{0};
  };
  EXPECT_LT(jpegLength(low), jpegLength(high));
}

TEST(ImagingEncode, JpegFormatsDecodeClose) {
  const GUID formats[] = {GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat24bppRGB,
                          GUID_WICPixelFormat32bppCMYK};
  for (const GUID& format : formats) {
    SCOPED_TRACE(LayoutOf(format)->name);
    // A flat picture survives any quality nearly unchanged.
    SFrameInput in = Input(format, 16, 16);
    const std::size_t pixel = PixelBytes(*LayoutOf(format));
    for (std::size_t i = 0; i < in.pixels.size(); ++i) in.pixels[i] = static_cast<BYTE>(40 + 50 * (i % pixel));
    in.options = {{u"ImageQuality", VT_R4, 1.0}};
    SEncoder encoder(GUID_ContainerFormatJpeg);
    ASSERT_EQ(encoder.Frame(in), S_OK);
    const SDecoded d = Decode(encoder.File());
    ASSERT_EQ(d.Hr, S_OK);
    const std::vector<double> got = Canonical(d.Format, d.Rows, 16, 16);
    const std::vector<double> want = Canonical(format, in.pixels, 16, 16);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 3.0) << i;
  }
}

// ---- independent readers ----

struct STiffMemory {
  Bytes data;
  toff_t position = 0;
};

TIFF* OpenTiff(STiffMemory* m) {
  return TIFFClientOpen(
      "test", "rm", m,
      [](thandle_t h, void* out, tmsize_t n) -> tmsize_t {
        auto* mm = static_cast<STiffMemory*>(h);
        const toff_t left = mm->position < mm->data.size() ? mm->data.size() - mm->position : 0;
        const toff_t k = std::min<toff_t>(left, static_cast<toff_t>(n));
        std::memcpy(out, mm->data.data() + mm->position, k);
        mm->position += k;
        return static_cast<tmsize_t>(k);
      },
      [](thandle_t, void*, tmsize_t) -> tmsize_t { return 0; },
      [](thandle_t h, toff_t off, int whence) -> toff_t {
        auto* mm = static_cast<STiffMemory*>(h);
        mm->position = (whence == SEEK_CUR ? mm->position : whence == SEEK_END ? mm->data.size() : 0) + off;
        return mm->position;
      },
      [](thandle_t) { return 0; }, [](thandle_t h) -> toff_t { return static_cast<STiffMemory*>(h)->data.size(); },
      [](thandle_t, void**, toff_t*) { return 0; }, [](thandle_t, void*, toff_t) {});
}

TEST(ImagingEncode, LibtiffReadsTheTags) {
  const struct {
    int method;
    uint16_t compression;
  } methods[] = {{1, COMPRESSION_NONE}, {4, COMPRESSION_LZW}, {5, COMPRESSION_PACKBITS}, {6, COMPRESSION_ADOBE_DEFLATE}};
  for (const auto& m : methods) {
    SCOPED_TRACE(m.method);
    SEncoder encoder(GUID_ContainerFormatTiff);
    SFrameInput first = Input(GUID_WICPixelFormat32bppBGRA, 4, 2);
    first.options = {{u"TiffCompressionMethod", VT_UI1, double(m.method)}};
    first.dpiX = 300;
    first.dpiY = 150;
    first.icc = TestProfiles::SRgb();
    SFrameInput second = Input(GUID_WICPixelFormat64bppPRGBA, 3, 3);
    second.options = first.options;
    SFrameInput third = Input(GUID_WICPixelFormat32bppCMYK, 2, 2);
    third.options = first.options;
    ASSERT_EQ(encoder.Frame(first), S_OK);
    ASSERT_EQ(encoder.Frame(second), S_OK);
    ASSERT_EQ(encoder.Frame(third), S_OK);
    STiffMemory memory{encoder.File()};
    TIFF* tiff = OpenTiff(&memory);
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tiff), 3);
    uint16_t compression = 0, photometric = 0, count = 0, unit = 0;
    uint16_t* extra = nullptr;
    float x = 0, y = 0;
    uint32_t iccSize = 0;
    void* icc = nullptr;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(compression, m.compression);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &extra));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(extra[0], EXTRASAMPLE_UNASSALPHA);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(x, 300.0f);
    EXPECT_FLOAT_EQ(y, 150.0f);
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc));
    {
      const Bytes got(static_cast<BYTE*>(icc), static_cast<BYTE*>(icc) + iccSize);
      const Bytes& want = first.icc;
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "profile byte " << i;
    }
    ASSERT_TRUE(TIFFReadDirectory(tiff));
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &extra));
    EXPECT_EQ(extra[0], EXTRASAMPLE_ASSOCALPHA);
    ASSERT_TRUE(TIFFReadDirectory(tiff));
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(photometric, PHOTOMETRIC_SEPARATED);
    TIFFClose(tiff);
    // Each directory decodes through the layer too.
    const Bytes file = encoder.File();
    const SDecoded d = Decode(file, 1);
    ASSERT_EQ(d.Hr, S_OK);
    EXPECT_EQ(d.FrameCount, 3u);
    EXPECT_EQ(Canonical(d.Format, d.Rows, 3, 3), Canonical(second.format, second.pixels, 3, 3));
  }
}

struct SPngRead {
  png_uint_32 physX = 0, physY = 0;
  int unit = -1;
  Bytes icc;
};

SPngRead ReadPng(const Bytes& file) {
  SPngRead out;
  png_image image{};
  (void)image;
  struct SInput {
    const Bytes* data;
    std::size_t position;
  } input{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &input, [](png_structp p, png_bytep o, png_size_t n) {
      auto* in = static_cast<SInput*>(png_get_io_ptr(p));
      if (n > in->data->size() - in->position) png_error(p, "short");
      std::memcpy(o, in->data->data() + in->position, n);
      in->position += n;
    });
    png_read_info(png, info);
    png_get_pHYs(png, info, &out.physX, &out.physY, &out.unit);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 size = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &size)) out.icc.assign(profile, profile + size);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

TEST(ImagingEncode, LibpngReadsDensityAndProfile) {
  SFrameInput in = Input(GUID_WICPixelFormat24bppBGR, 3, 2);
  in.dpiX = 254;
  in.dpiY = 127;
  // The profile's header carries the time it was made: take it once.
  const Bytes profile = TestProfiles::SRgb();
  in.icc = profile;
  SEncoder encoder(GUID_ContainerFormatPng);
  ASSERT_EQ(encoder.Frame(in), S_OK);
  const SPngRead r = ReadPng(encoder.File());
  EXPECT_EQ(r.unit, PNG_RESOLUTION_METER);
  EXPECT_EQ(r.physX, 10000u);
  EXPECT_EQ(r.physY, 5000u);
  EXPECT_EQ(r.icc, profile);
  // A gray profile does not fit an RGB image: libpng leaves it out, the frame stands.
  in.icc = TestProfiles::Gray();
  SEncoder second(GUID_ContainerFormatPng);
  ASSERT_EQ(second.Frame(in), S_OK);
  const SDecoded d = Decode(second.File());
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_TRUE(d.Icc.empty());
}

struct SJpegRead {
  int unit = -1;
  int x = 0, y = 0;
  Bytes icc;
  bool adobe = false;
};

struct SJpegErr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

SJpegRead ReadJpeg(const Bytes& file) {
  SJpegRead out;
  jpeg_decompress_struct cinfo{};
  SJpegErr err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<SJpegErr*>(c->err)->jump, 1); };
  err.pub.output_message = [](j_common_ptr) {};
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    out.unit = cinfo.density_unit;
    out.x = cinfo.X_density;
    out.y = cinfo.Y_density;
    out.adobe = cinfo.saw_Adobe_marker != 0;
    JOCTET* icc = nullptr;
    unsigned size = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &size)) {
      out.icc.assign(icc, icc + size);
      std::free(icc);
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return out;
}

TEST(ImagingEncode, LibjpegReadsDensityAndProfile) {
  // A profile above 64 KB must be split across APP2 segments.
  Bytes big = TestProfiles::SRgbPadded();
  ASSERT_GT(big.size(), 65535u);
  for (const Bytes& profile : {TestProfiles::SRgb(), big}) {
    SCOPED_TRACE(profile.size());
    SFrameInput in = Input(GUID_WICPixelFormat24bppRGB, 8, 8);
    in.dpiX = 300;
    in.dpiY = 200;
    in.icc = profile;
    SEncoder encoder(GUID_ContainerFormatJpeg);
    ASSERT_EQ(encoder.Frame(in), S_OK);
    const SJpegRead r = ReadJpeg(encoder.File());
    EXPECT_EQ(r.unit, 1);
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 200);
    EXPECT_EQ(r.icc, profile);
    EXPECT_EQ(Decode(encoder.File()).Icc, profile);
  }
  SEncoder cmyk(GUID_ContainerFormatJpeg);
  ASSERT_EQ(cmyk.Frame(Input(GUID_WICPixelFormat32bppCMYK, 8, 8)), S_OK);
  EXPECT_TRUE(ReadJpeg(cmyk.File()).adobe);
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t Le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

TEST(ImagingEncode, BmpHeaderByHand) {
  const struct {
    GUID format;
    std::uint32_t header, bits, compression, colours;
  } cases[] = {
      {GUID_WICPixelFormat24bppBGR, 40, 24, 0, 0},
      {GUID_WICPixelFormat32bppBGR, 40, 32, 0, 0},
      {GUID_WICPixelFormat32bppBGRA, 124, 32, 3, 0},
      {GUID_WICPixelFormat8bppGray, 40, 8, 0, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(LayoutOf(c.format)->name);
    SFrameInput in = Input(c.format, 3, 2);
    in.dpiX = 254;
    in.dpiY = 127;
    SEncoder encoder(GUID_ContainerFormatBmp);
    ASSERT_EQ(encoder.Frame(in), S_OK);
    const Bytes f = encoder.File();
    ASSERT_GE(f.size(), 54u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    const std::uint32_t total = Le32(f, 2);
    const std::uint32_t offset = Le32(f, 10);
    const std::uint32_t row = (3 * c.bits / 8 + 3) & ~3u;
    EXPECT_EQ(total, offset + 2 * row);
    EXPECT_EQ(Le32(f, 14), c.header);
    EXPECT_EQ(Le32(f, 18), 3u);
    EXPECT_EQ(Le32(f, 22), 2u);
    EXPECT_EQ(Le16(f, 26), 1);
    EXPECT_EQ(Le16(f, 28), c.bits);
    EXPECT_EQ(Le32(f, 30), c.compression);
    EXPECT_EQ(Le32(f, 38), 10000u);
    EXPECT_EQ(Le32(f, 42), 5000u);
    EXPECT_EQ(Le32(f, 46), c.colours);
    if (c.header == 124) { EXPECT_EQ(Le32(f, 14 + 52), 0xFF000000u); }  // the alpha mask
    if (c.colours == 256) { EXPECT_EQ(Le32(f, 14 + 40 + 4 * 200), 0x00C8C8C8u); }
    // The bottom row comes first.
    EXPECT_EQ(0, std::memcmp(&f[offset], &in.pixels[3 * c.bits / 8], 3 * c.bits / 8));
  }
}

// ---- refusals: each leaves the stream empty ----

TEST(ImagingEncode, Refusals) {
  struct SCase {
    const char* label;
    const GUID* container;
    SFrameInput in;
    HRESULT expected;
  };
  auto with = [](SFrameInput in, auto change) {
    change(in);
    return in;
  };
  const SFrameInput png = Input(GUID_WICPixelFormat24bppBGR, 4, 3);
  const SFrameInput jpeg = Input(GUID_WICPixelFormat24bppBGR, 4, 3);
  const SFrameInput tiff = Input(GUID_WICPixelFormat24bppBGR, 4, 3);
  const float nan = std::nanf("");
  const SCase cases[] = {
      {"unlisted format", &GUID_ContainerFormatPng,
       with(Input(GUID_WICPixelFormat32bppCMYK, 4, 3), [](SFrameInput&) {}), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
      {"BMP takes no 48-bit", &GUID_ContainerFormatBmp, Input(GUID_WICPixelFormat48bppRGB, 4, 3),
       WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
      {"short buffer", &GUID_ContainerFormatPng, with(png, [](SFrameInput& i) { i.pixels.pop_back(); }),
       E_INVALIDARG},
      {"unknown option", &GUID_ContainerFormatPng,
       with(png, [](SFrameInput& i) { i.options = {{u"ImageQuality", VT_R4, 0.5}}; }),
       WINCODEC_ERR_PROPERTYNOTFOUND},
      {"wrong type", &GUID_ContainerFormatJpeg,
       with(jpeg, [](SFrameInput& i) { i.options = {{u"ImageQuality", VT_I4, 1}}; }),
       WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE},
      {"NaN quality", &GUID_ContainerFormatJpeg,
       with(jpeg, [&](SFrameInput& i) { i.options = {{u"ImageQuality", VT_R4, nan}}; }), E_INVALIDARG},
      {"quality 1.5", &GUID_ContainerFormatJpeg,
       with(jpeg, [](SFrameInput& i) { i.options = {{u"ImageQuality", VT_R4, 1.5}}; }), E_INVALIDARG},
      {"TIFF method 2", &GUID_ContainerFormatTiff,
       with(tiff, [](SFrameInput& i) { i.options = {{u"TiffCompressionMethod", VT_UI1, 2}}; }), E_INVALIDARG},
      {"TIFF quality NaN", &GUID_ContainerFormatTiff,
       with(tiff, [&](SFrameInput& i) { i.options = {{u"CompressionQuality", VT_R4, nan}}; }), E_INVALIDARG},
      {"resolution 0", &GUID_ContainerFormatPng, with(png, [](SFrameInput& i) { i.dpiX = 0; }), E_INVALIDARG},
      {"resolution NaN", &GUID_ContainerFormatPng, with(png, [&](SFrameInput& i) { i.dpiY = nan; }),
       E_INVALIDARG},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.label);
    SEncoder encoder(*c.container);
    EXPECT_EQ(encoder.Frame(c.in), c.expected);
    EXPECT_TRUE(encoder.File().empty());
  }
}

TEST(ImagingEncode, FrameStateRefusals) {
  SEncoder encoder(GUID_ContainerFormatPng);
  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* bag = nullptr;
  ASSERT_EQ(encoder.encoder->CreateNewFrame(&frame, &bag), S_OK);
  ASSERT_EQ(frame->Initialize(bag), S_OK);
  ASSERT_EQ(frame->SetSize(4, 3), S_OK);
  GUID format = GUID_WICPixelFormat24bppBGR;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
  // A refused format is not written back.
  GUID other = GUID_WICPixelFormat128bppRGBAFloat;
  EXPECT_EQ(frame->SetPixelFormat(&other), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  EXPECT_EQ(other, GUID_WICPixelFormat128bppRGBAFloat);
  Bytes rows(12 * 3, 7);
  EXPECT_EQ(frame->WritePixels(3, 11, 36, rows.data()), E_INVALIDARG);   // stride below the row
  EXPECT_EQ(frame->WritePixels(3, 12, 35, rows.data()), E_INVALIDARG);   // one byte short
  EXPECT_EQ(frame->WritePixels(4, 12, 48, rows.data()), E_INVALIDARG);   // more rows than the height
  ASSERT_EQ(frame->WritePixels(2, 12, 24, rows.data()), S_OK);
  EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);  // one row missing
  EXPECT_TRUE(encoder.File().empty());
  ASSERT_EQ(frame->WritePixels(1, 12, 12, rows.data()), S_OK);
  ASSERT_EQ(frame->Commit(), S_OK);
  frame->Release();
  bag->Release();
  EXPECT_EQ(Decode(encoder.File()).Hr, S_OK);
  // A second frame in a single-frame container.
  EXPECT_EQ(encoder.encoder->CreateNewFrame(&frame, &bag), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(encoder.Frame(Input(GUID_WICPixelFormat24bppBGR, 2, 2)), WINCODEC_ERR_UNSUPPORTEDOPERATION);
}

TEST(ImagingEncode, DecodeLimit) {
  const ULONGLONG previous = WICGetDecodeLimit();
  WICSetDecodeLimit(1000);
  SEncoder encoder(GUID_ContainerFormatPng);
  SFrameInput in = Input(GUID_WICPixelFormat24bppBGR, 20, 20);
  EXPECT_EQ(encoder.Frame(in), WINCODEC_ERR_COMPONENTINITIALIZEFAILURE);
  WICSetDecodeLimit(previous);
  EXPECT_TRUE(encoder.File().empty());
}

TEST(ImagingEncode, NoEncoderForOtherContainers) {
  IWICImagingFactory* factory = nullptr;
  ASSERT_EQ(WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IWICBitmapEncoder* encoder = reinterpret_cast<IWICBitmapEncoder*>(1);
  EXPECT_EQ(factory->CreateEncoder(GUID_ContainerFormatGif, nullptr, &encoder), WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_EQ(encoder, nullptr);
  factory->Release();
}

// ---- the stream between frames ----

TEST(ImagingEncode, StreamAfterEachFrame) {
  SEncoder encoder(GUID_ContainerFormatTiff);
  const SFrameInput a = Input(GUID_WICPixelFormat8bppGray, 3, 2, 1);
  const SFrameInput b = Input(GUID_WICPixelFormat24bppRGB, 2, 2, 2);
  const SFrameInput c = Input(GUID_WICPixelFormat16bppGray, 4, 1, 3);
  ASSERT_EQ(encoder.Frame(a), S_OK);
  SDecoded d = Decode(encoder.File());
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_EQ(d.FrameCount, 1u);
  // Never committed: dropped when the next frame is created.
  ASSERT_EQ(encoder.Frame(b, false), S_OK);
  EXPECT_EQ(Decode(encoder.File()).FrameCount, 1u);
  // The position moved by someone else does not matter.
  ASSERT_EQ(encoder.stream->Seek(MakeLargeInteger(77), STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(encoder.Frame(c), S_OK);
  d = Decode(encoder.File(), 1);
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_EQ(d.FrameCount, 2u);
  EXPECT_EQ(Canonical(d.Format, d.Rows, 4, 1), Canonical(c.format, c.pixels, 4, 1));
  EXPECT_EQ(encoder.encoder->Commit(), S_OK);
  EXPECT_EQ(Decode(encoder.File()).FrameCount, 2u);
}

// ---- the readers over damaged encoder output ----

// Every prefix, every byte inverted and random bit flips of each encoder's
// output: the readers must fail cleanly (the sanitizers watch).
TEST(ImagingEncode, DamagedOutputFailsCleanly) {
  const ULONGLONG previous = WICGetDecodeLimit();
  WICSetDecodeLimit(16u << 20);
  struct SSource {
    GUID container;
    std::vector<SFrameInput> frames;
    std::size_t positions = 600;  // tried at most
  };
  SFrameInput tiffA = Input(GUID_WICPixelFormat32bppBGRA, 4, 3, 5);
  tiffA.options = {{u"TiffCompressionMethod", VT_UI1, 4}};
  tiffA.icc = TestProfiles::SRgb();
  SFrameInput tiffB = Input(GUID_WICPixelFormat16bppGray, 3, 2, 6);
  tiffB.options = {{u"TiffCompressionMethod", VT_UI1, 5}};
  SFrameInput png = Input(GUID_WICPixelFormat64bppRGBA, 4, 3, 7);
  SFrameInput jpeg = Input(GUID_WICPixelFormat24bppBGR, 9, 9, 8);
  SFrameInput hdPhoto = Input(GUID_WICPixelFormat32bppBGRA, 5, 3, 10);
  hdPhoto.options = {{u"Lossless", VT_BOOL, 1}};
  hdPhoto.icc = TestProfiles::SRgb();
  const SSource sources[] = {
      {GUID_ContainerFormatPng, {png}},
      {GUID_ContainerFormatBmp, {Input(GUID_WICPixelFormat32bppBGRA, 3, 3, 9)}},
      {GUID_ContainerFormatTiff, {tiffA, tiffB}},
      {GUID_ContainerFormatJpeg, {jpeg}},
      // Each HD Photo decode that passes the directory runs the child: sampled.
      {GUID_ContainerFormatWmp, {hdPhoto}, 40},
  };
  std::mt19937 random(151);
  for (const SSource& s : sources) {
    SEncoder encoder(s.container);
    for (const SFrameInput& f : s.frames) ASSERT_EQ(encoder.Frame(f), S_OK);
    Bytes file = encoder.File();
    ASSERT_EQ(Decode(file).Hr, S_OK);
    // Positions past the file hold the stream's zero tail.
    const std::size_t n = file.size();
    const std::size_t step = n / s.positions + 1;
    for (std::size_t i = 0; i < n; i += step) {
      (void)Decode(Bytes(file.begin(), file.begin() + i));
      Bytes inverted = file;
      inverted[i] = static_cast<BYTE>(~inverted[i]);
      (void)Decode(inverted);
      Bytes flipped = file;
      flipped[random() % n] ^= static_cast<BYTE>(1u << (random() % 8));
      (void)Decode(flipped, s.frames.size() > 1 ? 1 : 0);
    }
  }
  WICSetDecodeLimit(previous);
}

// ---- HD Photo (encoded in the jxrcodec child) ----

struct SHdFormat {
  const GUID* format;
  const char* name;
  UINT bits;
};

// Every format the HD Photo encoder takes, and whether "Lossless" keeps it.
const SHdFormat kHdExact[] = {
    {&GUID_WICPixelFormatBlackWhite, "BlackWhite", 1},
    {&GUID_WICPixelFormat8bppGray, "8bppGray", 8},
    {&GUID_WICPixelFormat16bppGray, "16bppGray", 16},
    {&GUID_WICPixelFormat16bppGrayFixedPoint, "16bppGrayFixedPoint", 16},
    {&GUID_WICPixelFormat16bppGrayHalf, "16bppGrayHalf", 16},
    {&GUID_WICPixelFormat16bppBGR555, "16bppBGR555", 16},
    {&GUID_WICPixelFormat16bppBGR565, "16bppBGR565", 16},
    {&GUID_WICPixelFormat24bppBGR, "24bppBGR", 24},
    {&GUID_WICPixelFormat24bppRGB, "24bppRGB", 24},
    {&GUID_WICPixelFormat32bppBGR, "32bppBGR", 32},
    {&GUID_WICPixelFormat32bppBGRA, "32bppBGRA", 32},
    {&GUID_WICPixelFormat32bppPBGRA, "32bppPBGRA", 32},
    {&GUID_WICPixelFormat32bppBGR101010, "32bppBGR101010", 32},
    {&GUID_WICPixelFormat48bppRGB, "48bppRGB", 48},
    {&GUID_WICPixelFormat48bppRGBFixedPoint, "48bppRGBFixedPoint", 48},
    {&GUID_WICPixelFormat48bppRGBHalf, "48bppRGBHalf", 48},
    {&GUID_WICPixelFormat64bppRGBFixedPoint, "64bppRGBFixedPoint", 64},
    {&GUID_WICPixelFormat64bppRGBHalf, "64bppRGBHalf", 64},
    {&GUID_WICPixelFormat64bppRGBA, "64bppRGBA", 64},
    {&GUID_WICPixelFormat64bppPRGBA, "64bppPRGBA", 64},
    {&GUID_WICPixelFormat64bppRGBAFixedPoint, "64bppRGBAFixedPoint", 64},
    {&GUID_WICPixelFormat64bppRGBAHalf, "64bppRGBAHalf", 64},
    {&GUID_WICPixelFormat32bppCMYK, "32bppCMYK", 32},
    {&GUID_WICPixelFormat64bppCMYK, "64bppCMYK", 64},
    {&GUID_WICPixelFormat40bppCMYKAlpha, "40bppCMYKAlpha", 40},
    {&GUID_WICPixelFormat80bppCMYKAlpha, "80bppCMYKAlpha", 80},
};
const SHdFormat kHdRounded[] = {
    {&GUID_WICPixelFormat32bppGrayFixedPoint, "32bppGrayFixedPoint", 32},
    {&GUID_WICPixelFormat32bppGrayFloat, "32bppGrayFloat", 32},
    {&GUID_WICPixelFormat96bppRGBFixedPoint, "96bppRGBFixedPoint", 96},
    {&GUID_WICPixelFormat128bppRGBFloat, "128bppRGBFloat", 128},
    {&GUID_WICPixelFormat128bppRGBFixedPoint, "128bppRGBFixedPoint", 128},
    {&GUID_WICPixelFormat128bppRGBAFixedPoint, "128bppRGBAFixedPoint", 128},
    {&GUID_WICPixelFormat128bppRGBAFloat, "128bppRGBAFloat", 128},
    {&GUID_WICPixelFormat128bppPRGBAFloat, "128bppPRGBAFloat", 128},
    {&GUID_WICPixelFormat32bppRGBE, "32bppRGBE", 32},
};

// Random bytes in every bit a sample holds (NaN and infinite halves included);
// bits no sample uses (padding elements, unused high bits, the tail of a
// 1-bit row) are zero, as the decoder gives them back.
Bytes HdPixels(const SHdFormat& f, UINT width, UINT height, unsigned seed) {
  std::mt19937 rng(seed);
  const std::size_t row = (std::size_t{width} * f.bits + 7) / 8;
  Bytes out(row * height);
  for (BYTE& b : out) b = static_cast<BYTE>(rng());
  const GUID& g = *f.format;
  const std::size_t pixel = f.bits / 8;
  for (std::size_t at = 0; pixel != 0 && at + pixel <= out.size(); at += pixel) {
    if (g == GUID_WICPixelFormat32bppBGR) out[at + 3] = 0;
    if (g == GUID_WICPixelFormat16bppBGR555) out[at + 1] &= 0x7F;
    if (g == GUID_WICPixelFormat32bppBGR101010) out[at + 3] &= 0x3F;
    if (g == GUID_WICPixelFormat64bppRGBFixedPoint || g == GUID_WICPixelFormat64bppRGBHalf) {
      out[at + 6] = out[at + 7] = 0;
    }
  }
  if (f.bits == 1 && width % 8 != 0) {
    for (UINT y = 0; y < height; ++y) out[y * row + row - 1] &= static_cast<BYTE>(0xFF << (8 - width % 8));
  }
  return out;
}

SFrameInput HdInput(const SHdFormat& f, UINT width, UINT height, unsigned seed, bool lossless) {
  SFrameInput in;
  in.format = *f.format;
  in.width = width;
  in.height = height;
  in.pixels = HdPixels(f, width, height, seed);
  if (lossless) in.options = {{u"Lossless", VT_BOOL, 1}};
  return in;
}

// "Lossless" gives back every byte of every format it takes, 16-bit and half
// ones included (quantization 1 keeps them: the trial the option rests on).
// The size spans a whole 16-pixel macroblock and a partial one each way.
TEST(ImagingEncode, HdPhotoLosslessRoundTrips) {
  unsigned seed = 300;
  for (const SHdFormat& f : kHdExact) {
    SCOPED_TRACE(f.name);
    const SFrameInput in = HdInput(f, 19, 17, ++seed, true);
    SEncoder encoder(GUID_ContainerFormatWmp);
    ASSERT_EQ(encoder.Hr, S_OK);
    ASSERT_EQ(encoder.Frame(in), S_OK);
    const SDecoded d = Decode(encoder.File());
    ASSERT_EQ(d.Hr, S_OK);
    EXPECT_EQ(d.Container, GUID_ContainerFormatWmp);
    EXPECT_EQ(d.Format, *f.format) << GuidName(d.Format);
    EXPECT_EQ(d.Width, 19u);
    EXPECT_EQ(d.Height, 17u);
    ASSERT_EQ(d.Rows.size(), in.pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < in.pixels.size(); ++i) differing += d.Rows[i] != in.pixels[i];
    EXPECT_EQ(differing, 0u);
  }
}

// Formats jxrlib rounds even at quantization 1: refused under "Lossless"
// rather than written lossy, whether the option comes before the format or
// after it; without the option they are written and read back close.
TEST(ImagingEncode, HdPhotoRoundedFormats) {
  for (const SHdFormat& f : kHdRounded) {
    SCOPED_TRACE(f.name);
    {
      SEncoder encoder(GUID_ContainerFormatWmp);
      EXPECT_EQ(encoder.Frame(HdInput(f, 4, 3, 1, true)), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
      EXPECT_TRUE(encoder.File().empty());
    }
    {
      SEncoder encoder(GUID_ContainerFormatWmp);
      IWICBitmapFrameEncode* frame = nullptr;
      IPropertyBag2* bag = nullptr;
      ASSERT_EQ(encoder.encoder->CreateNewFrame(&frame, &bag), S_OK);
      ASSERT_EQ(frame->Initialize(bag), S_OK);
      ASSERT_EQ(frame->SetSize(4, 3), S_OK);
      GUID format = *f.format;
      ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
      Bytes rows = HdPixels(f, 4, 3, 2);
      ASSERT_EQ(frame->WritePixels(3, f.bits / 2, static_cast<UINT>(rows.size()), rows.data()), S_OK);
      ASSERT_EQ(SEncoder::WriteOptions(bag, {{u"Lossless", VT_BOOL, 1}}), S_OK);
      EXPECT_EQ(frame->Commit(), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
      EXPECT_TRUE(encoder.File().empty());
      frame->Release();
      bag->Release();
    }
    // Without the option: a flat picture of 0.5 (or its fixed-point and
    // shared-exponent forms) comes back as itself or very near it.
    SFrameInput in = HdInput(f, 4, 3, 3, false);
    const GUID& g = *f.format;
    const bool isFloat = g == GUID_WICPixelFormat32bppGrayFloat || g == GUID_WICPixelFormat128bppRGBFloat ||
                         g == GUID_WICPixelFormat128bppRGBAFloat || g == GUID_WICPixelFormat128bppPRGBAFloat;
    const bool isRgbe = g == GUID_WICPixelFormat32bppRGBE;
    for (std::size_t at = 0; at < in.pixels.size(); at += 4) {
      if (isRgbe) {
        const BYTE rgbe[4] = {128, 128, 128, 128};  // 0.5 in each channel
        std::memcpy(&in.pixels[at], rgbe, 4);
      } else if (isFloat) {
        const float half = 0.5f;
        std::memcpy(&in.pixels[at], &half, 4);
      } else {
        const std::int32_t half = 1 << 23;  // 0.5 with 24 fraction bits
        std::memcpy(&in.pixels[at], &half, 4);
      }
    }
    SEncoder encoder(GUID_ContainerFormatWmp);
    ASSERT_EQ(encoder.Frame(in), S_OK);
    const SDecoded d = Decode(encoder.File());
    ASSERT_EQ(d.Hr, S_OK);
    EXPECT_EQ(d.Format, g) << GuidName(d.Format);
    ASSERT_EQ(d.Rows.size(), in.pixels.size());
    const bool padded = g == GUID_WICPixelFormat128bppRGBFloat || g == GUID_WICPixelFormat128bppRGBFixedPoint;
    for (std::size_t at = 0; at < in.pixels.size(); at += 4) {
      if (padded && at % 16 == 12) continue;  // the unused fourth element
      if (isRgbe) {
        EXPECT_NEAR(std::ldexp(d.Rows[at], d.Rows[at + 3] - 136), 0.5, 0.02) << at;
      } else if (isFloat) {
        float v = 0;
        std::memcpy(&v, &d.Rows[at], 4);
        EXPECT_NEAR(v, 0.5, 0.02) << at;
      } else {
        std::int32_t v = 0;
        std::memcpy(&v, &d.Rows[at], 4);
        EXPECT_NEAR(v / 16777216.0, 0.5, 0.02) << at;
      }
    }
  }
}

// Without "Lossless" the encoder quantizes lightly: a smooth 8-bit picture
// stays above 35 dB and the file is smaller than the lossless one.
TEST(ImagingEncode, HdPhotoLossyQuality) {
  SFrameInput in;
  in.format = GUID_WICPixelFormat24bppRGB;
  in.width = 48;
  in.height = 40;
  for (UINT y = 0; y < in.height; ++y)
    for (UINT x = 0; x < in.width; ++x) {
      in.pixels.push_back(static_cast<BYTE>(x * 5));
      in.pixels.push_back(static_cast<BYTE>(y * 6));
      in.pixels.push_back(static_cast<BYTE>((x + y) * 2 + 20));
    }
  SEncoder lossy(GUID_ContainerFormatWmp);
  ASSERT_EQ(lossy.Frame(in), S_OK);
  SFrameInput exact = in;
  exact.options = {{u"Lossless", VT_BOOL, 1}};
  SEncoder lossless(GUID_ContainerFormatWmp);
  ASSERT_EQ(lossless.Frame(exact), S_OK);
  const SDecoded d = Decode(lossy.File());
  ASSERT_EQ(d.Hr, S_OK);
  ASSERT_EQ(d.Format, GUID_WICPixelFormat24bppRGB);
  EXPECT_GE(Psnr(d.Rows, in.pixels), 35.0);
  EXPECT_LT(lossy.File().size(), lossless.File().size());
  // "Lossless" written false is the same as not written.
  SFrameInput off = in;
  off.options = {{u"Lossless", VT_BOOL, 0}};
  SEncoder unset(GUID_ContainerFormatWmp);
  ASSERT_EQ(unset.Frame(off), S_OK);
  EXPECT_EQ(unset.File(), lossy.File());
}

TEST(ImagingEncode, HdPhotoResolutionAndProfile) {
  SFrameInput in = HdInput(kHdExact[7], 5, 3, 9, true);  // 24bppBGR
  in.dpiX = 300;
  in.dpiY = 150.5;
  const Bytes profile = TestProfiles::SRgb();
  in.icc = profile;
  SEncoder encoder(GUID_ContainerFormatWmp);
  ASSERT_EQ(encoder.Frame(in), S_OK);
  const SDecoded d = Decode(encoder.File());
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_DOUBLE_EQ(d.DpiX, 300.0);
  EXPECT_DOUBLE_EQ(d.DpiY, 150.5);
  EXPECT_EQ(d.Icc, profile);
  EXPECT_EQ(d.Rows, in.pixels);
}

TEST(ImagingEncode, HdPhotoSingleFrameAndRefusals) {
  SEncoder encoder(GUID_ContainerFormatWmp);
  // Formats jxrlib has no coder for are refused before any pixel.
  EXPECT_EQ(encoder.Frame(Input(GUID_WICPixelFormat32bppRGBA, 4, 3)), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  EXPECT_TRUE(encoder.File().empty());
  SFrameInput bad = HdInput(kHdExact[1], 4, 3, 1, false);
  bad.options = {{u"Lossless", VT_R4, 1.0}};
  EXPECT_EQ(encoder.Frame(bad), WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
  bad.options = {{u"ImageQuality", VT_R4, 0.5}};
  EXPECT_EQ(encoder.Frame(bad), WINCODEC_ERR_PROPERTYNOTFOUND);
  EXPECT_TRUE(encoder.File().empty());
  // An uncommitted frame never reaches the stream; the committed one decodes
  // before the encoder's own Commit, from offset 0 whatever the position.
  ASSERT_EQ(encoder.Frame(HdInput(kHdExact[2], 3, 3, 2, true), false), S_OK);
  EXPECT_TRUE(encoder.File().empty());
  ASSERT_EQ(encoder.stream->Seek(MakeLargeInteger(40), STREAM_SEEK_SET, nullptr), S_OK);
  const SFrameInput in = HdInput(kHdExact[1], 4, 3, 3, true);
  ASSERT_EQ(encoder.Frame(in), S_OK);
  SDecoded d = Decode(encoder.File());
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_EQ(d.Rows, in.pixels);
  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* bag = nullptr;
  EXPECT_EQ(encoder.encoder->CreateNewFrame(&frame, &bag), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(encoder.encoder->Commit(), S_OK);
  EXPECT_EQ(Decode(encoder.File()).Rows, in.pixels);
}

// A child program stand-in: a shell script that answers with fixed bytes and
// exit status.
class CFakeChild {
 public:
  CFakeChild(const Bytes& answer, int status) {
    char folder[] = "/tmp/korv-jxr-fake-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    m_folder = folder;
    const std::string answerPath = m_folder + "/answer";
    if (FILE* f = std::fopen(answerPath.c_str(), "wb")) {
      if (!answer.empty()) std::fwrite(answer.data(), 1, answer.size(), f);
      std::fclose(f);
    }
    m_program = m_folder + "/child";
    if (FILE* f = std::fopen(m_program.c_str(), "w")) {
      std::fprintf(f, "#!/bin/sh\ncat '%s' >&4\nexit %d\n", answerPath.c_str(), status);
      std::fclose(f);
    }
    chmod(m_program.c_str(), 0700);
    setenv("KORV_JXRCODEC", m_program.c_str(), 1);
  }
  ~CFakeChild() {
    unsetenv("KORV_JXRCODEC");
    if (m_folder.empty()) return;
    std::remove((m_folder + "/answer").c_str());
    std::remove(m_program.c_str());
    rmdir(m_folder.c_str());
  }

 private:
  std::string m_folder, m_program;
};

Bytes Framed(const Bytes& file, std::uint64_t length) {
  Bytes out = {'K', 'J', 'X', 'E'};
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(length >> (8 * i)));
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// The child's answer is taken only when its lengths agree with what it wrote,
// it stays within the frame's bound and the file in it describes the frame.
TEST(ImagingEncode, HdPhotoChildAnswerChecked) {
  // A real file for an 8 x 8 gray frame, made by the real child.
  const SFrameInput gray = HdInput(kHdExact[1], 8, 8, 4, true);
  Bytes real;
  {
    SEncoder encoder(GUID_ContainerFormatWmp);
    ASSERT_EQ(encoder.Frame(gray), S_OK);
    real = encoder.File();
  }
  Bytes padded = real;
  padded.resize(real.size() + (2u << 20));
  Bytes wrongMagic = Framed(real, real.size());
  wrongMagic[1] = 'X';
  struct SCase {
    const char* label;
    Bytes answer;
    int status;
    UINT width;  // of the frame sent (8 x 8 gray, or 5 x 8)
    HRESULT expected;
  };
  const SCase cases[] = {
      {"the real answer, replayed", Framed(real, real.size()), 0, 8, S_OK},
      {"answer for another size", Framed(real, real.size()), 0, 5, E_FAIL},
      {"length beyond the answer", Framed(real, real.size() + 1), 0, 8, E_FAIL},
      {"length short of the answer", Framed(real, real.size() - 1), 0, 8, E_FAIL},
      {"length in the high word", Framed(real, real.size() + (1ull << 32)), 0, 8, E_FAIL},
      {"wrong magic", wrongMagic, 0, 8, E_FAIL},
      {"empty file", Framed({}, 0), 0, 8, E_FAIL},
      {"header cut short", Bytes{'K', 'J', 'X', 'E', 0}, 0, 8, E_FAIL},
      {"nothing at all", {}, 0, 8, E_FAIL},
      {"answer over the bound", Framed(padded, padded.size()), 0, 8, E_FAIL},
      {"not a file", Framed(Bytes(300, 0x49), 300), 0, 8, E_FAIL},
      {"failed", Framed(real, real.size()), 4, 8, E_FAIL},
      {"format refused", {}, 3, 8, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.label);
    SFrameInput in = gray;
    if (c.width != 8) {
      in.width = c.width;
      in.pixels.resize(std::size_t{c.width} * 8);
    }
    SEncoder encoder(GUID_ContainerFormatWmp);
    {
      CFakeChild child(c.answer, c.status);
      EXPECT_EQ(encoder.Frame(in), c.expected);
    }
    if (c.expected == S_OK) {
      EXPECT_EQ(Decode(encoder.File()).Rows, gray.pixels);  // by the real child
    } else {
      EXPECT_TRUE(encoder.File().empty());
    }
  }
  {
    setenv("KORV_JXRCODEC", "/nonexistent/jxrcodec", 1);
    SEncoder encoder(GUID_ContainerFormatWmp);
    EXPECT_EQ(encoder.Frame(gray), WINCODEC_ERR_COMPONENTNOTFOUND);
    EXPECT_TRUE(encoder.File().empty());
    unsetenv("KORV_JXRCODEC");
  }
}

}  // namespace
