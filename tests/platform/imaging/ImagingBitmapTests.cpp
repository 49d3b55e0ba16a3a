// Memory bitmaps, their locks and the format converter's placeholder pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "CUnknownImplT.h"
#include "ImagingTestSupport.h"
#include "imaging/IIndexedPixels.h"
#include "imaging/ImagingCommon.h"

using namespace ImagingTest;
using TestImages::Bytes;

namespace {

// A source of given rows in any format, with an optional palette.
class CRowSource : public Korv::CUnknownImplT<IWICBitmapSource, IID_IWICBitmapSource> {
 public:
  // The rows are packed without stride padding, each rounded up to whole bytes, because CopyPixels
  // derives the row length from the size of rows and the height. Neither width nor height may be
  // zero, as both are divisors there.
  CRowSource(UINT width, UINT height, GUID format, Bytes rows, std::vector<WICColor> palette = {})
      : m_width(width), m_height(height), m_format(format), m_rows(std::move(rows)), m_palette(std::move(palette)) {}
  HRESULT GetSize(UINT* w, UINT* h) override {
    *w = m_width;
    *h = m_height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* f) override {
    *f = m_format;
    return S_OK;
  }
  // The two values differ so that a test can tell x from y.
  HRESULT GetResolution(double* x, double* y) override {
    *x = 72;
    *y = 144;
    return S_OK;
  }
  // An empty palette makes this fail, which is how the case without a palette reaches the
  // converter.
  HRESULT CopyPalette(IWICPalette* p) override {
    if (m_palette.empty()) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return p->InitializeCustom(m_palette.data(), static_cast<UINT>(m_palette.size()));
  }
  // The depth is worked out from the row length, so row padding can make it too high: 3 one-bit
  // pixels in one byte give 8 / 3 = 2 bits. A full row still copies its one byte. A start inside a
  // byte is rounded down to that byte and nothing is shifted, so at 2 bits X = 4 starts exactly at
  // byte 1.
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override {
    const UINT rowBytes = static_cast<UINT>(m_rows.size() / m_height);
    const UINT bits = rowBytes * 8 / m_width;
    const WICRect r = rect != nullptr ? *rect : WICRect{0, 0, static_cast<INT>(m_width), static_cast<INT>(m_height)};
    const UINT first = r.X * bits / 8, bytes = (r.Width * bits + 7) / 8;
    // The last row needs only its own bytes, not a full stride. The product is taken in 64 bits so
    // a large stride cannot wrap; the height must be at least 1.
    if (static_cast<ULONGLONG>(r.Height - 1) * stride + bytes > size) return E_INVALIDARG;
    // Only the pixel bytes of each row are written. What lies between them and the next stride
    // keeps the content the caller gave it.
    for (INT y = 0; y < r.Height; ++y) std::memcpy(buffer + y * stride, m_rows.data() + (r.Y + y) * rowBytes + first, bytes);
    return S_OK;
  }

 private:
  UINT m_width, m_height;
  GUID m_format;
  Bytes m_rows;
  std::vector<WICColor> m_palette;
};

// Runs the conversion through a memory bitmap and then copies it out in rows without padding. hr
// holds the result of the last step tried, and out stays empty if the converter or the bitmap
// could not be set up. The caller keeps its own reference to source.
Bytes Convert(IWICBitmapSource* source, REFGUID to, HRESULT* hr) {
  IWICFormatConverter* converter = nullptr;
  Imaging::CreateFormatConverterObject(&converter);
  Bytes out;
  *hr = converter->Initialize(source, to, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(*hr)) {
    IWICBitmap* bitmap = nullptr;
    *hr = Imaging::CreateMemoryBitmap(converter, &bitmap);
    if (SUCCEEDED(*hr)) {
      UINT w = 0, h = 0;
      bitmap->GetSize(&w, &h);
      const UINT rowBytes = (w * Imaging::BitsPerPixel(to) + 7) / 8;
      out.resize(static_cast<std::size_t>(rowBytes) * h);
      *hr = bitmap->CopyPixels(nullptr, rowBytes, static_cast<UINT>(out.size()), out.data());
      bitmap->Release();
    }
  }
  converter->Release();
  return out;
}

// Low byte first, 16 bits of each value: 32800 is 0x8020 and becomes 0x20, 0x80.
Bytes Le16s(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// Each case is a single row, converted by Convert and compared byte for byte, so the expected
// bytes fix channel order, rounding and the treatment of indexes without a palette entry.
TEST(ImagingConverter, PlaceholderPairsGiveKnownAnswers) {
  struct Case {
    const char* name;
    UINT width;
    GUID from, to;
    Bytes in;
    Bytes expected;
    std::vector<WICColor> palette;
  };
  // Colours are 0xAARRGGBB while BGRA bytes run blue, green, red, alpha, so entry 0 is expected as
  // 33 22 11 80. Indexes are read from the high bits down: 0x40 holds 0, 1, 0 at one bit, and 0x70
  // holds 1 and 3 at two bits. With two entries, index 3 gives opaque black.
  const std::vector<WICColor> palette = {0x80112233u, 0xFF445566u};
  // Narrow channels stretch to the full range: two-bit gray steps by 85, four-bit by 17, and 16 of
  // 31 becomes 132. At ten bits 512 becomes 512 * 64 + 512 / 16 = 32800. In RGBE, mantissa 128
  // with exponent 129 is 128 / 256 * 2 = 1.0, which is 8192 in fixed point; exponent 200 saturates
  // at 32767, and exponent 0 gives zero whatever the mantissas.
  const Case cases[] = {
      {"1bpp-indexed", 3, GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat32bppBGRA, {0x40},
       {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF, 0x33, 0x22, 0x11, 0x80}, palette},
      {"2bpp-index-past-palette", 2, GUID_WICPixelFormat2bppIndexed, GUID_WICPixelFormat32bppBGRA, {0x70},
       {0x66, 0x55, 0x44, 0xFF, 0, 0, 0, 0xFF}, palette},
      {"4bpp-indexed", 2, GUID_WICPixelFormat4bppIndexed, GUID_WICPixelFormat32bppBGRA, {0x1F},
       {0x66, 0x55, 0x44, 0xFF, 0, 0, 0, 0xFF}, palette},
      {"8bpp-indexed", 1, GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat32bppBGRA, {0}, {0x33, 0x22, 0x11, 0x80},
       palette},
      {"8bpp-index-past-palette", 4, GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat32bppBGRA, {1, 2, 255, 0},
       {0x66, 0x55, 0x44, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x33, 0x22, 0x11, 0x80}, palette},
      {"8bpp-without-palette", 2, GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat32bppBGRA, {0, 7},
       {0, 0, 0, 0xFF, 0, 0, 0, 0xFF}, {}},
      {"black-white", 3, GUID_WICPixelFormatBlackWhite, GUID_WICPixelFormat24bppRGB, {0xA0},
       {255, 255, 255, 0, 0, 0, 255, 255, 255}, {}},
      {"2bpp-gray", 4, GUID_WICPixelFormat2bppGray, GUID_WICPixelFormat24bppRGB, {0x1B},
       {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}, {}},
      {"4bpp-gray", 2, GUID_WICPixelFormat4bppGray, GUID_WICPixelFormat24bppRGB, {0x3F}, {51, 51, 51, 255, 255, 255}, {}},
      {"bgr555", 2, GUID_WICPixelFormat16bppBGR555, GUID_WICPixelFormat24bppRGB, Le16s({(31 << 10) | (1 << 5) | 16, 0x7FFF}),
       {255, 8, 132, 255, 255, 255}, {}},
      {"bgr565", 1, GUID_WICPixelFormat16bppBGR565, GUID_WICPixelFormat24bppRGB, Le16s({(1 << 11) | (63 << 5) | 2}),
       {8, 255, 16}, {}},
      {"bgr101010", 1, GUID_WICPixelFormat32bppBGR101010, GUID_WICPixelFormat48bppRGB,
       TestImages::U32({(1023u << 20) | (512u << 10) | 1u}), Le16s({65535, 32800, 64}), {}},
      {"rgbe", 3, GUID_WICPixelFormat32bppRGBE, GUID_WICPixelFormat48bppRGBFixedPoint,
       {128, 64, 0, 129, 255, 255, 255, 200, 9, 9, 9, 0},
       Le16s({8192, 4096, 0, 32767, 32767, 32767, 0, 0, 0}), {}},
  };
  for (const Case& c : cases) {
    CRowSource* source = new CRowSource(c.width, 1, c.from, c.in, c.palette);
    // Starts as a failure so that a result never written cannot pass for success.
    HRESULT hr = E_FAIL;
    const Bytes out = Convert(source, c.to, &hr);
    EXPECT_EQ(hr, S_OK) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
    source->Release();
  }
}

// A rectangle of a converted row, at its place in a wider buffer: from a
// sub-byte source whose first pixel sits inside a byte, and from whole bytes.
TEST(ImagingConverter, RectanglesConvertFromTheirFirstPixel) {
  struct Case {
    const char* name;
    UINT width;
    GUID from;
    Bytes in;
    WICRect rect;
    Bytes expected;  // the rectangle's row, then the four untouched bytes after it
  };
  // Three entries, so index 3 in the first case and index 9 in the second fall past the palette
  // and are expected as opaque black.
  const std::vector<WICColor> palette = {0x80112233u, 0xFF445566u, 0xFF778899u};
  // Pixel 3 of the two-bit row sits in the lowest two bits of 0x1B, so the rectangle crosses into
  // 0x90 and yields indexes 3, 2, 1. The eight-bit case starts at its third byte and yields 2 and
  // 9.
  const Case cases[] = {
      // 2 bits a pixel: 0, 1, 2, 3, 2, 1, 0.
      {"2bpp-from-pixel-3", 7, GUID_WICPixelFormat2bppIndexed, {0x1B, 0x90}, {3, 0, 3, 1},
       {0, 0, 0, 0xFF, 0x99, 0x88, 0x77, 0xFF, 0x66, 0x55, 0x44, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"8bpp-from-pixel-2", 5, GUID_WICPixelFormat8bppIndexed, {0, 1, 2, 9, 1}, {2, 0, 2, 1},
       {0x99, 0x88, 0x77, 0xFF, 0, 0, 0, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    CRowSource* source = new CRowSource(c.width, 1, c.from, c.in, palette);
    IWICFormatConverter* converter = nullptr;
    ASSERT_EQ(Imaging::CreateFormatConverterObject(&converter), S_OK);
    ASSERT_EQ(converter->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              S_OK)
        << c.name;
    // The buffer is four bytes longer than the size passed to CopyPixels. The 0xEE fill shows
    // whether the converter wrote beyond the rectangle's row.
    Bytes out(c.expected.size(), 0xEE);
    const UINT rowBytes = static_cast<UINT>(c.rect.Width) * 4;
    EXPECT_EQ(converter->CopyPixels(&c.rect, rowBytes, rowBytes, out.data()), S_OK) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
    converter->Release();
    source->Release();
  }
}

TEST(ImagingConverter, OnlyThePlaceholderPairsConvert) {
  IWICFormatConverter* converter = nullptr;
  ASSERT_EQ(Imaging::CreateFormatConverterObject(&converter), S_OK);
  BOOL can = FALSE;
  converter->CanConvert(GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat32bppBGRA, &can);
  EXPECT_TRUE(can);
  converter->CanConvert(GUID_WICPixelFormat32bppRGBE, GUID_WICPixelFormat48bppRGBFixedPoint, &can);
  EXPECT_TRUE(can);
  // can is still TRUE from the accepted pair above, so the call has to write FALSE itself for this
  // check to pass.
  converter->CanConvert(GUID_WICPixelFormatDontCare, GUID_WICPixelFormat32bppBGRA, &can);
  EXPECT_FALSE(can);
  converter->CanConvert(GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat24bppRGB, &can);
  EXPECT_FALSE(can);
  // The same source format was accepted above with 32bppBGRA: it is the pair that counts, not each
  // format alone.
  converter->CanConvert(GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat24bppRGB, &can);
  EXPECT_FALSE(can);
  converter->Release();
}

TEST(ImagingBitmap, StrideLockSizeAndPaddingZeroed) {
  // 5 gray pixels: row bytes 5, stride 8.
  CRowSource* source = new CRowSource(5, 3, GUID_WICPixelFormat8bppGray, Bytes(15, 0xEE));
  IWICBitmap* bitmap = nullptr;
  ASSERT_EQ(Imaging::CreateMemoryBitmap(source, &bitmap), S_OK);
  // The test gives up its reference here, so the pixel and resolution checks below rely on the
  // bitmap alone.
  source->Release();
  IWICBitmapLock* lock = nullptr;
  ASSERT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, &lock), S_OK);
  UINT stride = 0, size = 0;
  BYTE* data = nullptr;
  lock->GetStride(&stride);
  lock->GetDataPointer(&size, &data);
  EXPECT_EQ(stride, 8u);
  // Two full strides and the last row's pixels, without its padding: 2 * 8 + 5 = 21.
  EXPECT_EQ(size, 21u);
  // Offset 4 is the last pixel of row 0, 5 to 7 are its padding, and 20 is the last pixel of row
  // 2. The source never writes the padding, so the zeros must come from the bitmap.
  EXPECT_EQ(data[4], 0xEE);
  EXPECT_EQ(data[5], 0);
  EXPECT_EQ(data[7], 0);
  EXPECT_EQ(data[20], 0xEE);
  double x = 0, y = 0;
  bitmap->GetResolution(&x, &y);
  // The values CRowSource reports, carried over to the bitmap in the same order.
  EXPECT_EQ(x, 72.0);
  EXPECT_EQ(y, 144.0);
  // A part: the lock starts at the rectangle.
  IWICBitmapLock* part = nullptr;
  WICRect rect{1, 1, 2, 2};
  ASSERT_EQ(bitmap->Lock(&rect, WICBitmapLockRead, &part), S_OK);
  BYTE* partData = nullptr;
  part->GetDataPointer(&size, &partData);
  // Row 1, column 1 at one byte a pixel: 1 * 8 + 1 = 9. The part keeps the bitmap's stride, so its
  // size is 8 + 2 = 10.
  EXPECT_EQ(partData, data + 9);
  EXPECT_EQ(size, 10u);
  part->Release();
  // Columns 4 and 5 of a bitmap 5 wide: a rectangle partly outside is refused rather than clipped.
  WICRect outside{4, 0, 2, 1};
  EXPECT_EQ(bitmap->Lock(&outside, WICBitmapLockRead, &part), E_INVALIDARG);
  lock->Release();
  bitmap->Release();
}

// Read locks may overlap, but a write lock needs the bitmap to itself, and while it is held new
// read locks fail as well.
TEST(ImagingBitmap, WriteLocksAreExclusiveAndKeepTheBitmapAlive) {
  CRowSource* source = new CRowSource(2, 2, GUID_WICPixelFormat8bppGray, Bytes(4, 1));
  IWICBitmap* bitmap = nullptr;
  ASSERT_EQ(Imaging::CreateMemoryBitmap(source, &bitmap), S_OK);
  source->Release();
  IWICBitmapLock *read1 = nullptr, *read2 = nullptr, *write = nullptr;
  ASSERT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, &read1), S_OK);
  ASSERT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, &read2), S_OK);
  EXPECT_EQ(bitmap->Lock(nullptr, WICBitmapLockWrite, &write), WINCODEC_ERR_ALREADYLOCKED);
  // Both readers have to go before the write lock can succeed.
  read1->Release();
  read2->Release();
  ASSERT_EQ(bitmap->Lock(nullptr, WICBitmapLockWrite, &write), S_OK);
  // This lock fails, so read1 gets no new lock to release.
  EXPECT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, &read1), WINCODEC_ERR_ALREADYLOCKED);
  bitmap->Release();  // the lock still holds it
  UINT size = 0;
  BYTE* data = nullptr;
  ASSERT_EQ(write->GetDataPointer(&size, &data), S_OK);
  data[0] = 9;  // still valid memory
  GUID format{};
  write->GetPixelFormat(&format);
  EXPECT_EQ(format, GUID_WICPixelFormat8bppGray);
  // The lock is the last thing the test holds; releasing it also drops the lock's hold on the
  // bitmap.
  write->Release();
}

// The limit is inclusive: 1000 * 1000 one-byte pixels just fit a limit of 1,000,000, and one more
// column does not. In the last case the size is about 2^31 * 2^31 * 16 = 2^66 bytes, which
// overflows even 64 bits and must still be refused.
TEST(ImagingBitmap, DecodeLimitRefusesBeforeAllocating) {
  struct Case {
    UINT width, height;
    GUID format;
    ULONGLONG limit;
    HRESULT hr;
  };
  const Case cases[] = {
      {1000, 1000, GUID_WICPixelFormat8bppGray, 1000ull * 1000, S_OK},
      {1001, 1000, GUID_WICPixelFormat8bppGray, 1000ull * 1000, WINCODEC_ERR_COMPONENTINITIALIZEFAILURE},
      {0x7FFFFFFF, 0x7FFFFFFF, GUID_WICPixelFormat128bppRGBAFloat, 1ull << 40, WINCODEC_ERR_COMPONENTINITIALIZEFAILURE},
  };
  // The limit outlives the test, so it is put back at the end. The loop uses EXPECT checks only,
  // since a failing ASSERT would return before that.
  const ULONGLONG previous = WICGetDecodeLimit();
  for (const Case& c : cases) {
    WICSetDecodeLimit(c.limit);
    // The limit reads back within 32 bits even after 1 << 40 was set.
    EXPECT_LE(WICGetDecodeLimit(), 0xFFFFFFFFull);
    UINT row = 0, stride = 0;
    EXPECT_EQ(Imaging::FrameLayout(c.width, c.height, c.format, &row, &stride), c.hr);
  }
  WICSetDecodeLimit(previous);
}

}  // namespace

// A whole image converts to what its rows give one at a time, for every pair
// and at widths whose source rows end in padding or in part of a byte: through
// a memory bitmap (padded rows, converted where the source wrote them) and into
// tight rows (too tight, for the narrow sub-byte ones, to hold the source's).
TEST(ImagingConverter, WholeImagesMatchTheirRowsOneByOne) {
  struct Case {
    GUID from, to;
    UINT width;
  };
  const Case cases[] = {
      {GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat32bppBGRA, 1},
      {GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat32bppBGRA, 13},
      {GUID_WICPixelFormat2bppIndexed, GUID_WICPixelFormat32bppBGRA, 7},
      {GUID_WICPixelFormat4bppIndexed, GUID_WICPixelFormat32bppBGRA, 5},
      {GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat32bppBGRA, 3},
      {GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat32bppBGRA, 8},
      {GUID_WICPixelFormatBlackWhite, GUID_WICPixelFormat24bppRGB, 1},
      {GUID_WICPixelFormatBlackWhite, GUID_WICPixelFormat24bppRGB, 11},
      {GUID_WICPixelFormat2bppGray, GUID_WICPixelFormat24bppRGB, 6},
      {GUID_WICPixelFormat4bppGray, GUID_WICPixelFormat24bppRGB, 3},
      {GUID_WICPixelFormat16bppBGR555, GUID_WICPixelFormat24bppRGB, 3},
      {GUID_WICPixelFormat16bppBGR565, GUID_WICPixelFormat24bppRGB, 2},
      {GUID_WICPixelFormat32bppBGR101010, GUID_WICPixelFormat48bppRGB, 3},
      {GUID_WICPixelFormat32bppRGBE, GUID_WICPixelFormat48bppRGBFixedPoint, 2},
  };
  const UINT height = 5;
  // Alpha in the palette, and fewer entries than some indexes reach.
  const std::vector<WICColor> palette = {0x80112233u, 0xFF445566u, 0x00778899u, 0x7FAABBCCu, 0xFFDDEEF0u};
  for (const Case& c : cases) {
    const UINT bits = Imaging::BitsPerPixel(c.from);
    const UINT inRow = (c.width * bits + 7) / 8;
    Bytes in(static_cast<std::size_t>(inRow) * height);
    // The fill reaches the unused bits at the end of a row too. At one pixel of one bit, byte 7 is
    // index 0 followed by set bits that must not show up as pixels.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 53 + 7);
    const std::string name = std::to_string(bits) + "bpp x" + std::to_string(c.width);
    CRowSource* source = new CRowSource(c.width, height, c.from, in, palette);
    IWICFormatConverter* converter = nullptr;
    ASSERT_EQ(Imaging::CreateFormatConverterObject(&converter), S_OK);
    ASSERT_EQ(converter->Initialize(source, c.to, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom),
              S_OK)
        << name;
    // No rounding up is needed: the target formats here have 24, 32 or 48 bits a pixel.
    const UINT outRow = c.width * Imaging::BitsPerPixel(c.to) / 8;
    Bytes rows(static_cast<std::size_t>(outRow) * height);
    // Single-row rectangles build the reference that both whole-image paths below are compared
    // with.
    for (UINT y = 0; y < height; ++y) {
      const WICRect line{0, static_cast<INT>(y), static_cast<INT>(c.width), 1};
      ASSERT_EQ(converter->CopyPixels(&line, outRow, outRow, rows.data() + y * outRow), S_OK) << name;
    }
    Bytes tight(rows.size(), 0xEE);
    EXPECT_EQ(converter->CopyPixels(nullptr, outRow, static_cast<UINT>(tight.size()), tight.data()), S_OK) << name;
    EXPECT_EQ(tight, rows) << name;
    HRESULT hr = E_FAIL;
    // The second path uses a new converter on the same source and goes through a memory bitmap.
    EXPECT_EQ(Convert(source, c.to, &hr), rows) << name;
    EXPECT_EQ(hr, S_OK) << name;
    converter->Release();
    source->Release();
  }
}

// A memory bitmap made from a converter of 8-bit indexes keeps the indexes
// until a lock hands out its memory: copies (whole or in part) give the
// converted colours before and after, a lock's stride alone widens nothing,
// and the memory it then hands out holds the converted rows. Narrower
// indexes are converted at once.
TEST(ImagingBitmap, EightBitIndexesAreKeptUntilTheMemoryIsHandedOut) {
  struct Case {
    GUID from;
    UINT width, height;
    std::size_t entries;  // fewer than 256: the rest read opaque black
    // Whether the new bitmap still offers its indexes; only the eight-bit sources do.
    bool keeps;
  };
  const Case cases[] = {
      {GUID_WICPixelFormat8bppIndexed, 1, 1, 256, true},   {GUID_WICPixelFormat8bppIndexed, 3, 4, 5, true},
      {GUID_WICPixelFormat8bppIndexed, 5, 3, 256, true},   {GUID_WICPixelFormat8bppIndexed, 8, 2, 200, true},
      {GUID_WICPixelFormat8bppIndexed, 11, 6, 256, true},  {GUID_WICPixelFormat4bppIndexed, 5, 3, 16, false},
  };
  for (const Case& c : cases) {
    const UINT bits = Imaging::BitsPerPixel(c.from);
    const std::string name = std::to_string(bits) + "bpp " + std::to_string(c.width) + "x" + std::to_string(c.height);
    std::vector<WICColor> palette(c.entries);
    // Entry 0 is 0x10203040 and entry 1 is 0x11233547, so alpha varies as well. The odd multiplier
    // keeps all entries different, and a wrong index shows as a wrong colour.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<WICColor>(i * 0x01030507u + 0x10203040u);
    const UINT inRow = (c.width * bits + 7) / 8;
    Bytes in(static_cast<std::size_t>(inRow) * c.height);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 97 + 3);
    // The converter's rows, one at a time, are what every copy must give.
    CRowSource* source = new CRowSource(c.width, c.height, c.from, in, palette);
    IWICFormatConverter* converter = nullptr;
    ASSERT_EQ(Imaging::CreateFormatConverterObject(&converter), S_OK);
    ASSERT_EQ(converter->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              S_OK);
    const UINT outRow = c.width * 4;
    Bytes rows(static_cast<std::size_t>(outRow) * c.height);
    for (UINT y = 0; y < c.height; ++y) {
      const WICRect line{0, static_cast<INT>(y), static_cast<INT>(c.width), 1};
      ASSERT_EQ(converter->CopyPixels(&line, outRow, outRow, rows.data() + y * outRow), S_OK) << name;
    }
    IWICBitmap* bitmap = nullptr;
    ASSERT_EQ(Imaging::CreateMemoryBitmap(converter, &bitmap), S_OK) << name;
    // The bitmap gets no further help from the test's converter or source: later widening must
    // work from what it took at creation.
    converter->Release();
    source->Release();
    // The cast adds no reference, so indexed is not released and may be used only while bitmap
    // lives. It must succeed for the four-bit case too, where GetIndexedPixels then returns false.
    auto* indexed = dynamic_cast<IIndexedPixels*>(bitmap);
    ASSERT_NE(indexed, nullptr) << name;
    const BYTE* kept = nullptr;
    UINT keptStride = 0, keptSize = 0;
    const WICColor* colors = nullptr;
    EXPECT_EQ(indexed->GetIndexedPixels(&kept, &keptStride, &keptSize, &colors), c.keeps) << name;
    if (c.keeps) {
      // Rows of indexes are padded to a multiple of four: width 5 gives stride 8. The size leaves
      // out the last row's padding, so 3 by 4 gives 3 * 4 + 3 = 15.
      EXPECT_EQ(keptStride, (c.width + 3) / 4 * 4) << name;
      EXPECT_EQ(keptSize, (c.height - 1) * keptStride + c.width) << name;
      for (UINT y = 0; y < c.height; ++y)
        EXPECT_EQ(Bytes(kept + y * keptStride, kept + y * keptStride + c.width),
                  Bytes(in.begin() + y * inRow, in.begin() + (y + 1) * inRow))
            << name;
      // The colour table has 256 entries whatever the palette's length, so any byte can index it;
      // with 5 entries, 5 to 255 are opaque black.
      for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(colors[i], i < c.entries ? palette[i] : 0xFF000000u) << name;
    }
    // A part, from its own first pixel, and the whole.
    const auto copies = [&](const char* when) {
      // The lower right part from the middle on: 5 by 3 gives X 2, Y 1, width 3, height 2. A 1 by
      // 1 image gives the whole image.
      const WICRect part{static_cast<INT>(c.width / 2), static_cast<INT>(c.height / 2),
                         static_cast<INT>(c.width - c.width / 2), static_cast<INT>(c.height - c.height / 2)};
      // The stride passed is four bytes more than the part's row, so the copy must honour a stride
      // unlike the bitmap's own. The comparison skips that gap.
      const UINT partRow = static_cast<UINT>(part.Width) * 4;
      Bytes got(static_cast<std::size_t>(partRow + 4) * static_cast<std::size_t>(part.Height), 0xEE);
      ASSERT_EQ(bitmap->CopyPixels(&part, partRow + 4, static_cast<UINT>(got.size()), got.data()), S_OK) << name;
      for (INT y = 0; y < part.Height; ++y) {
        const auto* want = rows.data() + (part.Y + y) * outRow + part.X * 4;
        EXPECT_EQ(Bytes(got.begin() + y * (partRow + 4), got.begin() + y * (partRow + 4) + partRow),
                  Bytes(want, want + partRow))
            << name << " " << when;
      }
      Bytes whole(rows.size(), 0xEE);
      ASSERT_EQ(bitmap->CopyPixels(nullptr, outRow, static_cast<UINT>(whole.size()), whole.data()), S_OK) << name;
      EXPECT_EQ(whole, rows) << name << " " << when;
    };
    copies("kept");
    IWICBitmapLock* lock = nullptr;
    // Taking the lock and asking for its stride must leave the indexes in place; the stride
    // already describes the converted 32-bit rows.
    ASSERT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, &lock), S_OK) << name;
    UINT stride = 0;
    lock->GetStride(&stride);
    EXPECT_EQ(stride, outRow) << name;
    EXPECT_EQ(indexed->GetIndexedPixels(&kept, &keptStride, &keptSize, &colors), c.keeps) << name;
    UINT size = 0;
    BYTE* data = nullptr;
    // This call is what widens the indexes. From here on GetIndexedPixels returns false, even
    // though the lock is only for reading.
    ASSERT_EQ(lock->GetDataPointer(&size, &data), S_OK) << name;
    EXPECT_EQ(size, static_cast<UINT>(rows.size())) << name;
    EXPECT_EQ(Bytes(data, data + size), rows) << name;
    EXPECT_FALSE(indexed->GetIndexedPixels(&kept, &keptStride, &keptSize, &colors)) << name;
    lock->Release();
    // The copies must not change now that they come from converted memory, with the lock already
    // released.
    copies("widened");
    bitmap->Release();
  }
}
