// Alpha extraction, setting, copying and stripping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "CBitmapConverter.h"
#include "CTestBitmap.h"
#include "TestFormats.h"

using namespace Korv;
using namespace Korv::Test;

namespace {

// Checks the alpha operations of CBitmapConverter on raw buffers and on bitmaps, over six channel
// types and several channel layouts. Expected bytes come from two places: literal codes turned
// into bytes by Bits and Code, and ConvertBuffer run between alpha-only formats, which serves as
// the reference for extraction and copying. Bitmap tests create a source, fill it through a lock,
// run the operation and read the result back through another lock, while holders release the
// references. Buffer tests keep a copy of the destination from before the call, so that bytes
// outside the alpha channel, and whole buffers after a refused call, can be compared with it.
std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Little-endian bytes of a code of `width` bytes.
std::vector<std::uint8_t> Code(std::uint64_t value, std::uint64_t width) {
  // Takes the first bytes of the 64-bit value as it lies in memory, so the width may be at most 8.
  // On a little-endian machine 0x3C00 with width 2 gives 00 3C.
  std::vector<std::uint8_t> bytes(width);
  std::memcpy(bytes.data(), &value, width);
  return bytes;
}

// The single channel is the alpha itself, so its index is 0 and a pixel is as wide as one element
// of the type.
SPixelFormat AlphaOnly(CT type) {
  return Format(1, kTypeWidth[static_cast<int>(type)], type, AM::Straight, 0, CM::AlphaOnly);
}

// A lasting descriptor of the alpha-only format of a type.
const SPixelFormat* AO(CT type) {
  // Static storage keeps the pointer valid after the return. Each type has its own slot, so two
  // calls for different types can feed one ConvertBuffer call, and a repeated call writes the same
  // value again.
  static SPixelFormat formats[6];
  formats[static_cast<int>(type)] = AlphaOnly(type);
  return &formats[static_cast<int>(type)];
}

// Owns the one reference that a creating call hands out and releases it at the end of the scope,
// also when an ASSERT leaves the test early. Fill each holder once: a second pointer written over
// the first would lose that reference.
struct SBitmapHolder {
  IBitmap* Bitmap = nullptr;
  ~SBitmapHolder() {
    if (Bitmap != nullptr) Bitmap->Release();
  }
};

// Returns a copy, because the locked pointer is not to be used after Unlock. The lock is checked
// with EXPECT, since ASSERT can't be used in a function that returns a value.
std::vector<std::uint8_t> LockedBytes(IBitmap* bitmap) {
  void* data = nullptr;
  std::uint64_t size = 0;
  EXPECT_EQ(bitmap->Lock(&data, &size), S_OK);
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  bitmap->Unlock();
  return bytes;
}

// The bytes must fill the locked size exactly, including row padding if there is some. A failed
// ASSERT leaves this helper only; the calling test goes on with the bitmap unwritten.
void WriteBytes(IBitmap* bitmap, const std::vector<std::uint8_t>& bytes) {
  void* data = nullptr;
  std::uint64_t size = 0;
  ASSERT_EQ(bitmap->Lock(&data, &size), S_OK);
  ASSERT_EQ(size, bytes.size());
  std::memcpy(data, bytes.data(), size);
  bitmap->Unlock();
}

// Release returns the count that remains, so the pair reads the current count and leaves it
// unchanged.
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// ---------------------------------------------------------------- ExtractAlpha

// A 3 x 2 four-channel source of each type with distinct alpha values: the mask
// holds exactly what ConvertBuffer makes of those values between alpha-only
// formats, with the source's size and resolution.
TEST(AlphaOpsExtract, ValuesPerTypePair) {
  // One value for each pixel of the 3 x 2 source. All lie in 0 to 1, so no type has to clamp them.
  const float alphas[6] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.1f};
  for (int s = 0; s < 6; ++s) {
    for (int m = 0; m < 6; ++m) {
      const CT sourceType = static_cast<CT>(s), maskType = static_cast<CT>(m);
      const SPixelFormat sf = Format(4, kTypeWidth[s], sourceType, AM::Straight, 1, CM::RGB);
      SBitmapHolder source;
      // The two resolutions differ, so a swap of X and Y in the mask would be noticed.
      ASSERT_EQ(CreateBitmap(sf, {3, 2}, {96, 120}, &source.Bitmap), S_OK);
      // Source alpha codes from Float values.
      CBitmapConverter converter;
      // The alphas are converted as one row of six elements, which is why size and stride are
      // equal: 24 bytes for the six floats.
      std::vector<std::uint8_t> sourceAlpha(6 * kTypeWidth[s]);
      const SPixelFormat floatAlpha = AlphaOnly(CT::Float);
      ASSERT_EQ(converter.ConvertBuffer(alphas, 24, 24, &floatAlpha, sourceAlpha.data(), sourceAlpha.size(),
                                        sourceAlpha.size(), AO(sourceType)),
                S_OK);
      std::vector<std::uint8_t> pixels = Canary(6 * 4 * kTypeWidth[s], 7);
      // Alpha is channel 1 of 4, so for a two-byte type the alpha of pixel 2 starts at byte (2 * 4
      // + 1) * 2 = 18.
      for (int p = 0; p < 6; ++p)
        std::memcpy(&pixels[(p * 4 + 1) * kTypeWidth[s]], &sourceAlpha[p * kTypeWidth[s]], kTypeWidth[s]);
      WriteBytes(source.Bitmap, pixels);

      // The reference starts from the encoded source alphas, not from the floats, so the rounding
      // of the first conversion is in both results.
      std::vector<std::uint8_t> expected(6 * kTypeWidth[m]);
      ASSERT_EQ(converter.ConvertBuffer(sourceAlpha.data(), sourceAlpha.size(), sourceAlpha.size(),
                                        AO(sourceType), expected.data(), expected.size(), expected.size(),
                                        AO(maskType)),
                S_OK);

      SBitmapHolder mask;
      ASSERT_EQ(converter.ExtractAlpha(source.Bitmap, maskType, &mask.Bitmap), S_OK) << s << ">" << m;
      SPixelFormat mf;
      mask.Bitmap->GetPixelFormat(&mf);
      EXPECT_EQ(mf, AlphaOnly(maskType));
      SBitmapSize size;
      SResolution resolution;
      mask.Bitmap->GetSize(&size);
      mask.Bitmap->GetResolution(&resolution);
      EXPECT_EQ(size.Width, 3u);
      EXPECT_EQ(size.Height, 2u);
      EXPECT_EQ(resolution.X, 96);
      EXPECT_EQ(resolution.Y, 120);
      EXPECT_EQ(LockedBytes(mask.Bitmap), expected) << s << ">" << m;
    }
  }
}

// Extraction carries the alpha mode over to the mask but does not scale the values: 40 and 200
// come out as they went in.
TEST(AlphaOpsExtract, PremultipliedLabelAndOpaqueMask) {
  CBitmapConverter converter;
  SBitmapHolder premultiplied;
  SPixelFormat pf = kBGRA32;
  pf.AlphaMode = AM::Premultiplied;
  ASSERT_EQ(CreateBitmap(pf, {2, 1}, {96, 96}, &premultiplied.Bitmap), S_OK);
  WriteBytes(premultiplied.Bitmap, {1, 2, 3, 40, 5, 6, 7, 200});
  SBitmapHolder mask;
  ASSERT_EQ(converter.ExtractAlpha(premultiplied.Bitmap, CT::UInt8, &mask.Bitmap), S_OK);
  SPixelFormat mf;
  mask.Bitmap->GetPixelFormat(&mf);
  EXPECT_EQ(mf.AlphaMode, AM::Premultiplied);
  EXPECT_EQ(LockedBytes(mask.Bitmap), (std::vector<std::uint8_t>{40, 200}));

  // Without source alpha the mask is opaque in its type; 12 channels without alpha too.
  const std::uint64_t opaque[6] = {255, 65535, 0x3C00, Bits(1.0f), 0x2000, 0x01000000};
  // Neither format has alpha, so the colour bytes, which are never written here, play no part in
  // the result. The opaque codes are indexed by type: 1.0 is 0x2000 in Fixed2_13, which is 1 *
  // 8192, and 0x01000000 in Fixed7_24, which is 1 * 2^24.
  for (const SPixelFormat& sf : {kBGR24, Format(12, 1, CT::UInt8, AM::None, 0, CM::NChannel)}) {
    SBitmapHolder source;
    ASSERT_EQ(CreateBitmap(sf, {2, 2}, {96, 96}, &source.Bitmap), S_OK);
    for (int m = 0; m < 6; ++m) {
      SBitmapHolder opaqueMask;
      ASSERT_EQ(converter.ExtractAlpha(source.Bitmap, static_cast<CT>(m), &opaqueMask.Bitmap), S_OK);
      const std::vector<std::uint8_t> bytes = LockedBytes(opaqueMask.Bitmap);
      const std::vector<std::uint8_t> code = Code(opaque[m], kTypeWidth[m]);
      // Four pixels in a 2 x 2 mask, each compared with the code at its own offset.
      for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(std::equal(code.begin(), code.end(), bytes.begin() + p * kTypeWidth[m])) << m;
    }
  }
}

TEST(AlphaOpsExtract, Refusals) {
  CBitmapConverter converter;
  SBitmapHolder source;
  ASSERT_EQ(CreateBitmap(kBGRA32, {2, 2}, {96, 96}, &source.Bitmap), S_OK);
  // A marker that is never dereferenced. It stays in place through the refused calls and shows at
  // the end that none of them wrote to the output pointer.
  IBitmap* const sentinel = reinterpret_cast<IBitmap*>(0x1);
  IBitmap* out = sentinel;
  EXPECT_EQ(converter.ExtractAlpha(source.Bitmap, CT::Unset, &out), E_FAIL);
  // A value below the range of types, next to the unset one: the type must be checked before it is
  // used as an index.
  EXPECT_EQ(converter.ExtractAlpha(source.Bitmap, static_cast<CT>(-1), &out), E_FAIL);
  EXPECT_EQ(converter.ExtractAlpha(nullptr, CT::UInt8, &out), E_POINTER);
  EXPECT_EQ(converter.ExtractAlpha(source.Bitmap, CT::UInt8, nullptr), E_POINTER);
  // Twelve channels are refused once alpha has to be read from them. The same count without alpha
  // gives an opaque mask in the test above.
  SBitmapHolder twelve;
  ASSERT_EQ(CreateBitmap(Format(12, 1, CT::UInt8, AM::Straight, 11, CM::NChannel), {2, 2}, {96, 96}, &twelve.Bitmap),
            S_OK);
  EXPECT_EQ(converter.ExtractAlpha(twelve.Bitmap, CT::UInt8, &out), E_FAIL);
  EXPECT_EQ(out, sentinel);
}

// After a Gray to RGB conversion (which expands gray) the same converter
// extracts alpha through the channel map.
TEST(AlphaOpsExtract, AfterGrayExpansion) {
  CBitmapConverter converter;
  const std::uint8_t gray[2] = {10, 20};
  std::uint8_t rgb[6] = {};
  ASSERT_EQ(converter.ConvertBuffer(gray, 2, 2, &kGray8, rgb, 6, 6, &kRGB24), S_OK);
  // Makes sure the earlier conversion really left the converter in the gray-expanding state;
  // without it the extraction below would prove nothing. The same converter object has to be used
  // for both calls.
  ASSERT_TRUE(converter.GetRun().GrayExpansion);
  SBitmapHolder source, mask;
  ASSERT_EQ(CreateBitmap(kBGRA32, {2, 1}, {96, 96}, &source.Bitmap), S_OK);
  WriteBytes(source.Bitmap, {1, 2, 3, 90, 4, 5, 6, 180});
  ASSERT_EQ(converter.ExtractAlpha(source.Bitmap, CT::UInt8, &mask.Bitmap), S_OK);
  EXPECT_EQ(LockedBytes(mask.Bitmap), (std::vector<std::uint8_t>{90, 180}));
}

// ---------------------------------------------------------------- SetAlpha

TEST(AlphaOpsSet, ValuesPerType) {
  // One alpha and the code it must become in each type, indexed by the type's number.
  struct SCase {
    float Alpha;
    std::uint64_t Codes[6];
  };
  // Integer types clamp to 0 to 1 and cut off the fraction: 0.5 * 255 = 127.5 becomes 127. The
  // fixed types keep values beyond that range until they run out of bits: 1.5 * 8192 = 0x3000,
  // while 4.0 * 8192 = 32768 is held at 0x7FFF. In Fixed7_24 the 4.0 still fits.
  const SCase cases[] = {
      {0.5f, {127, 32767, 0x3800, Bits(0.5f), 0x1000, 0x00800000}},
      {1.5f, {255, 65535, 0x3E00, Bits(1.5f), 0x3000, 0x01800000}},
      {-1.0f, {0, 0, 0xBC00, Bits(-1.0f), 0xE000, 0xFF000000}},
      {4.0f, {255, 65535, 0x4400, Bits(4.0f), 0x7FFF, 0x04000000}},
  };
  CBitmapConverter converter;
  for (const SCase& c : cases) {
    for (int t = 0; t < 6; ++t) {
      const std::uint64_t w = kTypeWidth[t];
      // Two rows of two three-channel pixels, alpha in the middle, one spare byte per row.
      const SPixelFormat f = Format(3, w, static_cast<CT>(t), AM::Straight, 1, CM::NChannel);
      // The spare byte makes the stride odd for each type, so with wider types the second row
      // starts at an unaligned address: byte 25 for four-byte elements.
      const std::uint64_t stride = 6 * w + 1;
      std::vector<std::uint8_t> buffer = Canary(2 * stride, 5);
      const std::vector<std::uint8_t> before = buffer;
      ASSERT_EQ(converter.SetAlpha(c.Alpha, buffer.data(), buffer.size(), stride, &f), S_OK);
      const std::vector<std::uint8_t> code = Code(c.Codes[t], w);
      // Walks over single bytes, so the spare ones are checked too. With two-byte elements a row
      // has 13 bytes: 2, 3, 8 and 9 belong to alpha, the others, with byte 12 as the spare, must
      // be as before.
      for (std::uint64_t i = 0; i < buffer.size(); ++i) {
        const std::uint64_t inRow = i % stride;
        const bool alpha = inRow < 6 * w && (inRow / w) % 3 == 1;
        if (alpha)
          EXPECT_EQ(buffer[i], code[inRow % w]) << c.Alpha << " type " << t;
        else
          EXPECT_EQ(buffer[i], before[i]) << c.Alpha << " type " << t;
      }
    }
  }
}

TEST(AlphaOpsSet, GeometryAndRefusals) {
  CBitmapConverter converter;
  std::uint8_t pixel[4] = {1, 2, 3, 4};
  // The smallest accepted buffer: one pixel, with size and stride both equal to the pixel width.
  ASSERT_EQ(converter.SetAlpha(1.0f, pixel, 4, 4, &kBGRA32), S_OK);
  EXPECT_EQ(pixel[3], 255);
  EXPECT_EQ(pixel[0], 1);

  std::vector<std::uint8_t> buffer = Canary(16, 3);
  const std::vector<std::uint8_t> before = buffer;
  // Claims one byte per element for a type that needs two.
  const SPixelFormat wrongWidth = Format(4, 1, CT::UInt16, AM::Straight, 3, CM::BGR);
  // With a stride of 8 the 16 bytes are two rows of two BGRA pixels. A size of 15 leaves 7 bytes
  // for the last row, one too few. The buffer is compared after each refusal, so the checks must
  // come before the first write.
  const struct {
    const char* Name;
    std::uint64_t Size, Stride;
    const SPixelFormat* Format;
    HRESULT Expected;
  } refusals[] = {
      {"one byte short of a pixel", 3, 4, &kBGRA32, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"stride of zero", 16, 0, &kBGRA32, E_INVALIDARG},
      {"element size unlike the type", 16, 8, &wrongWidth, E_INVALIDARG},
      {"last row cut short", 15, 8, &kBGRA32, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"null format", 16, 8, nullptr, E_POINTER},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(converter.SetAlpha(0.5f, buffer.data(), r.Size, r.Stride, r.Format), r.Expected) << r.Name;
    EXPECT_EQ(buffer, before) << r.Name;
  }
  EXPECT_EQ(converter.SetAlpha(0.5f, nullptr, 16, 8, &kBGRA32), E_POINTER);
  // An unset type inside a format is an invalid argument here, whereas ExtractAlpha answers E_FAIL
  // when it is asked for an unset mask type.
  SPixelFormat badType = kBGRA32;
  badType.DataType = CT::Unset;
  EXPECT_EQ(converter.SetAlpha(0.5f, buffer.data(), 16, 8, &badType), E_INVALIDARG);
}

// ---------------------------------------------------------------- CopyAlpha

// Alpha values per source type: edges, NaN, infinities, subnormals.
std::vector<std::uint8_t> AlphaValues(CT type, std::size_t* count) {
  // Returns the values packed without gaps and their number through count. An unlisted type gives
  // an empty vector and a count of 0.
  std::vector<std::uint8_t> bytes;
  // Appends the object's bytes as they lie in memory. The argument's type decides how many are
  // added, so the integer lists below must be cast to the element width first.
  auto add = [&](auto value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
    ++*count;
  };
  *count = 0;
  const float inf = std::numeric_limits<float>::infinity();
  switch (type) {
    case CT::UInt8:
      for (int v : {0, 1, 127, 128, 254, 255}) add(static_cast<std::uint8_t>(v));
      break;
    case CT::UInt16:
      for (int v : {0, 1, 2, 3, 256, 257, 32768, 65415, 65534, 65535}) add(static_cast<std::uint16_t>(v));
      break;
    case CT::Half:
      // Bit patterns of half floats: both zeros, the smallest and largest subnormal (0x0001,
      // 0x03FF), the smallest normal (0x0400), the largest finite value (0x7BFF), both infinities
      // and several NaNs.
      for (int v : {0x0000, 0x8000, 0x0001, 0x03FF, 0x0400, 0x3800, 0x3C00, 0x3C01, 0x7BFF, 0x7C00, 0xFC00, 0x7C01,
                    0x7E00, 0xFE00, 0xBC00, 0x5800})
        add(static_cast<std::uint16_t>(v));
      break;
    case CT::Float: {
      // A signalling NaN has the quiet bit clear and a fraction that is not zero. It is built from
      // its bits because arithmetic would quieten it.
      std::uint32_t snan = 0x7F800001;
      float signalling;
      std::memcpy(&signalling, &snan, 4);
      // 1e-40 is subnormal and 70000 is above the largest finite half, 65504. In Fixed7_24, -128
      // is the lowest value that fits and 128 is just too large.
      for (float v : {0.0f, -0.0f, 1.5f, -0.25f, 0.5f, 1e-40f, 1e-6f, 70000.0f, inf, -inf, std::nanf(""), signalling,
                      128.0f, -128.0f, 1.0f})
        add(v);
      break;
    }
    case CT::Fixed2_13:
      // With 0x2000 as 1.0, the list holds the neighbour just above one and both ends of the
      // range, about 4 and exactly -4.
      for (int v : {0, 1, -1, 0x1000, 0x2000, 0x7FFF, -0x8000, 0x2001}) add(static_cast<std::int16_t>(v));
      break;
    case CT::Fixed7_24:
      for (std::int32_t v : {0, 1, 0x3FF, 0x00800000, 0x01000000, 0x01000001, 0x7FFFFFFF, INT32_MIN, -1})
        add(v);
      break;
    default: break;
  }
  return bytes;
}

// For all 36 pairs, CopyAlpha from a gray-with-alpha source into a BGRA
// destination writes what ConvertBuffer writes between alpha-only formats,
// and nothing else.
TEST(AlphaOpsCopy, AllPairsMatchConversion) {
  CBitmapConverter converter;
  for (int s = 0; s < 6; ++s) {
    std::size_t n = 0;
    const std::vector<std::uint8_t> values = AlphaValues(static_cast<CT>(s), &n);
    const std::uint64_t sw = kTypeWidth[s];
    for (int d = 0; d < 6; ++d) {
      const std::uint64_t dw = kTypeWidth[d];
      std::vector<std::uint8_t> expected(n * dw);
      ASSERT_EQ(converter.ConvertBuffer(values.data(), values.size(), values.size(), AO(static_cast<CT>(s)),
                                        expected.data(), expected.size(), expected.size(),
                                        AO(static_cast<CT>(d))),
                S_OK);
      // Alpha sits last in the source pixel and first in the destination pixel, so both offsets
      // matter. The alpha modes differ as well, yet the expected codes come from straight formats:
      // copying must not scale by the label.
      const SPixelFormat sf = Format(2, sw, static_cast<CT>(s), AM::Straight, 1, CM::Gray);
      const SPixelFormat df = Format(4, dw, static_cast<CT>(d), AM::Premultiplied, 0, CM::BGR);
      std::vector<std::uint8_t> source = Canary(n * 2 * sw, 1);
      for (std::size_t i = 0; i < n; ++i) std::memcpy(&source[(2 * i + 1) * sw], &values[i * sw], sw);
      std::vector<std::uint8_t> destination = Canary(n * 4 * dw, 2);
      const std::vector<std::uint8_t> before = destination;
      ASSERT_EQ(converter.CopyAlpha(source.data(), source.size(), source.size(), &sf, destination.data(),
                                    destination.size(), destination.size(), &df),
                S_OK);
      // Compares bytes, not numbers, so equal NaN patterns match and the two zeros stay distinct.
      // The alpha element is the first of the pixel; the three after it must be unchanged.
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* pixel = &destination[i * 4 * dw];
        EXPECT_EQ(std::memcmp(pixel, &expected[i * dw], dw), 0) << s << ">" << d << " value " << i;
        EXPECT_EQ(std::memcmp(pixel + dw, &before[i * 4 * dw + dw], 3 * dw), 0) << s << ">" << d;
      }
    }
  }
}

TEST(AlphaOpsCopy, Geometry) {
  CBitmapConverter converter;
  const SPixelFormat source4 = kBGRA32;                                               // 4-byte pixels
  const SPixelFormat dest6 = Format(3, 2, CT::UInt16, AM::Straight, 2, CM::NChannel);  // 6-byte pixels
  std::vector<std::uint8_t> source(32, 128);
  // Larger than the largest size claimed below, 72 bytes, so the refused cases still describe
  // memory that exists.
  std::vector<std::uint8_t> destination = Canary(90, 6);
  const std::vector<std::uint8_t> before = destination;
  // 16 / 4 and 24 / 6: four pixels per row on both sides.
  ASSERT_EQ(converter.CopyAlpha(source.data(), 32, 16, &source4, destination.data(), 48, 24, &dest6), S_OK);
  // Alpha is the third two-byte element, at byte 4 of each pixel. The 8-bit value 128 widens to
  // 128 * 257 = 32896.
  for (int p = 0; p < 8; ++p) {
    std::uint16_t alpha;
    std::memcpy(&alpha, &destination[p * 6 + 4], 2);
    EXPECT_EQ(alpha, 32896);
  }
  destination = before;
  // Each case breaks one rule. The pixels per row must agree: 30 / 6 = 5 against 16 / 4 = 4. So
  // must the rows: 72 / 24 = 3 against 32 / 16 = 2. A size of 47 leaves the second row with 23 of
  // its 24 bytes.
  const struct {
    const char* Name;
    std::uint64_t SourceSize, SourceStride, DestinationSize, DestinationStride;
    HRESULT Expected;
  } refusals[] = {
      {"five pixels per row against four", 32, 16, 60, 30, E_INVALIDARG},
      {"two rows against three", 32, 16, 72, 24, E_INVALIDARG},
      {"source stride of zero", 32, 0, 48, 24, E_INVALIDARG},
      {"destination last row short", 32, 16, 47, 24, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"source below one pixel", 3, 16, 48, 24, STRSAFE_E_INSUFFICIENT_BUFFER},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(converter.CopyAlpha(source.data(), r.SourceSize, r.SourceStride, &source4, destination.data(),
                                  r.DestinationSize, r.DestinationStride, &dest6),
              r.Expected)
        << r.Name;
    EXPECT_EQ(destination, before) << r.Name;
  }
  // Here the element is wider than its type: two bytes claimed for UInt8.
  const SPixelFormat wrongWidth = Format(4, 2, CT::UInt8, AM::Straight, 3, CM::BGR);
  EXPECT_EQ(converter.CopyAlpha(source.data(), 32, 16, &wrongWidth, destination.data(), 48, 24, &dest6),
            E_INVALIDARG);
  EXPECT_EQ(destination, before);
}

// Which pointers are required depends on the two formats: a buffer may be null when its alpha is
// not needed.
TEST(AlphaOpsCopy, NullBuffersWhereNotRead) {
  CBitmapConverter converter;
  // No destination alpha: nothing is read or written.
  EXPECT_EQ(converter.CopyAlpha(nullptr, 4, 4, &kBGRA32, nullptr, 3, 3, &kBGR24), S_OK);
  // No source alpha: the destination becomes opaque and the source is not read.
  std::uint8_t destination[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(converter.CopyAlpha(nullptr, 3, 3, &kBGR24, destination, 8, 8, &kBGRA32), S_OK);
  EXPECT_EQ(destination[3], 255);
  EXPECT_EQ(destination[7], 255);
  EXPECT_EQ(destination[2], 3);
  // Both with alpha: a null source is refused.
  EXPECT_EQ(converter.CopyAlpha(nullptr, 4, 4, &kBGRA32, destination, 8, 8, &kBGRA32), E_POINTER);
  // One BGRA pixel into one Float alpha element.
  const std::uint8_t colour[4] = {9, 9, 9, 255};
  // The destination pixel is one float, so the 8-bit 255 must arrive as exactly 1.0 and fill the
  // whole buffer.
  float alpha = 0;
  const SPixelFormat floatMask = AlphaOnly(CT::Float);
  EXPECT_EQ(converter.CopyAlpha(colour, 4, 4, &kBGRA32, &alpha, 4, 4, &floatMask), S_OK);
  EXPECT_EQ(alpha, 1.0f);
}

// ---------------------------------------------------------------- StripOpaqueAlpha

TEST(AlphaOpsStrip, OpaqueBecomesAlphaFree) {
  // The result is a new bitmap with the alpha channel removed, the colour order kept and the
  // resolution carried over.
  CBitmapConverter converter;
  SBitmapHolder source, result;
  ASSERT_EQ(CreateBitmap(kBGRA32, {2, 1}, {72, 96}, &source.Bitmap), S_OK);
  WriteBytes(source.Bitmap, {1, 2, 3, 255, 4, 5, 6, 255});
  ASSERT_EQ(converter.StripOpaqueAlpha(source.Bitmap, &result.Bitmap), S_OK);
  ASSERT_NE(result.Bitmap, source.Bitmap);
  SPixelFormat f;
  result.Bitmap->GetPixelFormat(&f);
  EXPECT_EQ(f, kBGR24);
  EXPECT_EQ(LockedBytes(result.Bitmap), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  SResolution r;
  result.Bitmap->GetResolution(&r);
  EXPECT_EQ(r.X, 72);
  EXPECT_EQ(r.Y, 96);

  // The same with two channels: gray with opaque alpha shrinks to plain gray.
  SBitmapHolder grayAlpha, gray;
  ASSERT_EQ(CreateBitmap(Format(2, 1, CT::UInt8, AM::Straight, 1, CM::Gray), {2, 1}, {96, 96}, &grayAlpha.Bitmap),
            S_OK);
  WriteBytes(grayAlpha.Bitmap, {7, 255, 8, 255});
  ASSERT_EQ(converter.StripOpaqueAlpha(grayAlpha.Bitmap, &gray.Bitmap), S_OK);
  gray.Bitmap->GetPixelFormat(&f);
  EXPECT_EQ(f, kGray8);
  EXPECT_EQ(LockedBytes(gray.Bitmap), (std::vector<std::uint8_t>{7, 8}));
}

TEST(AlphaOpsStrip, SameObjectReturned) {
  CBitmapConverter converter;
  // Reasons to hand back the source itself. One alpha below 255 is enough to keep the channel. The
  // half pixels are opaque too, as the bytes 00 3C are 1.0, but that format is returned unchanged.
  // An alpha-only mask would have no channel left.
  const struct {
    const char* Name;
    SPixelFormat Format;
    std::vector<std::uint8_t> Pixels;
  } cases[] = {
      {"one alpha of 254", kBGRA32, {1, 2, 3, 255, 4, 5, 6, 254}},
      {"no alpha", kBGR24, {1, 2, 3, 4, 5, 6}},
      {"half with alpha", Format(4, 2, CT::Half, AM::Straight, 3, CM::RGB),
       {0, 0, 0, 0, 0, 0, 0, 0x3C, 0, 0, 0, 0, 0, 0, 0, 0x3C}},
      {"opaque alpha-only mask", Format(1, 1, CT::UInt8, AM::Straight, 0, CM::AlphaOnly), {255, 255}},
  };
  for (const auto& c : cases) {
    SBitmapHolder source;
    ASSERT_EQ(CreateBitmap(c.Format, {2, 1}, {96, 96}, &source.Bitmap), S_OK);
    WriteBytes(source.Bitmap, c.Pixels);
    // Taken before the call, so that the reference added for the caller shows up as exactly one
    // more.
    const ULONG count = References(source.Bitmap);
    IBitmap* result = nullptr;
    ASSERT_EQ(converter.StripOpaqueAlpha(source.Bitmap, &result), S_OK) << c.Name;
    EXPECT_EQ(result, source.Bitmap) << c.Name;
    EXPECT_EQ(References(source.Bitmap), count + 1) << c.Name;
    // Gives back the caller's reference; the holder still owns the first one.
    if (result != nullptr) result->Release();
  }
}

// A source whose rows are padded (as decoded images may be): the stripped
// bitmap holds the right pixels.
TEST(AlphaOpsStrip, PaddedRows) {
  CBitmapConverter converter;
  // Two BGRA pixels use 8 bytes of a 12-byte row, which leaves 4 bytes of padding, and two rows
  // make 24.
  CTestBitmap* source = new CTestBitmap(kBGRA32, {2, 2}, 12, 24);
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 4; ++c)
        source->Pixels[row * 12 + x * 4 + c] = c == 3 ? 255 : static_cast<std::uint8_t>(10 * row + 3 * x + c);
  SBitmapHolder result;
  ASSERT_EQ(converter.StripOpaqueAlpha(source, &result.Bitmap), S_OK);
  // The result has no padding: 2 * 2 * 3 = 12 bytes. The last one comes from row 1, pixel 1,
  // channel 2: 10 + 3 + 2 = 15.
  EXPECT_EQ(LockedBytes(result.Bitmap), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}));
  // Each lock taken during the call must have been released again, whichever path the converter
  // took.
  EXPECT_EQ(source->Locks, 0);
  source->Release();
}

// A missing source and a missing output pointer are both refused with E_POINTER.
TEST(AlphaOpsStrip, Refusals) {
  CBitmapConverter converter;
  IBitmap* out = nullptr;
  EXPECT_EQ(converter.StripOpaqueAlpha(nullptr, &out), E_POINTER);
  SBitmapHolder source;
  ASSERT_EQ(CreateBitmap(kBGRA32, {1, 1}, {96, 96}, &source.Bitmap), S_OK);
  EXPECT_EQ(converter.StripOpaqueAlpha(source.Bitmap, nullptr), E_POINTER);
}

}  // namespace

namespace {

// Locks nest: extraction and stripping work on a bitmap its caller holds locked.
TEST(AlphaOpsLocks, SourceHeldLocked) {
  CBitmapConverter converter;
  SBitmapHolder source, mask, stripped;
  ASSERT_EQ(CreateBitmap(kBGRA32, {2, 1}, {96, 96}, &source.Bitmap), S_OK);
  WriteBytes(source.Bitmap, {1, 2, 3, 255, 4, 5, 6, 255});
  void* data = nullptr;
  std::uint64_t size = 0;
  // This outer lock stays open across both calls, which lock the same bitmap again and must not
  // end it.
  ASSERT_EQ(source.Bitmap->Lock(&data, &size), S_OK);
  ASSERT_EQ(converter.ExtractAlpha(source.Bitmap, CT::UInt8, &mask.Bitmap), S_OK);
  ASSERT_EQ(converter.StripOpaqueAlpha(source.Bitmap, &stripped.Bitmap), S_OK);
  // Reads through the outer pointer to show that it still leads to the pixels after the inner
  // locks are gone.
  EXPECT_EQ(static_cast<std::uint8_t*>(data)[3], 255);
  source.Bitmap->Unlock();
  EXPECT_EQ(LockedBytes(mask.Bitmap), (std::vector<std::uint8_t>{255, 255}));
  EXPECT_EQ(LockedBytes(stripped.Bitmap), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

// Alpha set on and copied into one pixel of an 8-bit RGB or BGR layout is what
// the same pixel gets inside a run of two: every layout pair, alpha absent,
// straight or premultiplied at each index, alpha values in and out of range.
TEST(AlphaOps, OnePixelMatchesThePixelOfALongerRun) {
  const std::vector<SPixelFormat> layouts = EightBitColourLayouts();
  // Two pixels of up to four bytes. The second half is the pixel under test; the first half only
  // precedes it in the longer run.
  const std::uint8_t colour[8] = {0x11, 0x22, 0x33, 0x44, 0x12, 0x9C, 0xE7, 0x40};
  for (const SPixelFormat& d : layouts) {
    // With one byte per channel the channel count is also the pixel size.
    const std::uint64_t dp = d.ChannelCount;
    // The expected code is not stated, even for the NaN; the test asks only that the short and the
    // long run agree.
    for (const float alpha : {0.0f, 0.25f, 1.0f, -3.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()}) {
      CBitmapConverter converter;
      std::vector<std::uint8_t> one(colour + 4, colour + 4 + dp);
      std::vector<std::uint8_t> two(colour, colour + dp);
      two.insert(two.end(), colour + 4, colour + 4 + dp);
      ASSERT_EQ(converter.SetAlpha(alpha, one.data(), dp, dp, &d), S_OK);
      ASSERT_EQ(converter.SetAlpha(alpha, two.data(), 2 * dp, 2 * dp, &d), S_OK);
      EXPECT_EQ(one, std::vector<std::uint8_t>(two.begin() + static_cast<std::ptrdiff_t>(dp), two.end()))
          << alpha << " into " << static_cast<int>(d.AlphaMode) << "/" << d.AlphaIndex;
    }
    for (const SPixelFormat& s : layouts) {
      const std::uint64_t sp = s.ChannelCount;
      CBitmapConverter converter;
      // Both destinations start with the same filler, so bytes that the copy leaves alone compare
      // equal as well.
      std::vector<std::uint8_t> one(dp, 0x5A);
      std::vector<std::uint8_t> two(2 * dp, 0x5A);
      std::vector<std::uint8_t> source(colour, colour + sp);
      source.insert(source.end(), colour + 4, colour + 4 + sp);
      ASSERT_EQ(converter.CopyAlpha(colour + 4, sp, sp, &s, one.data(), dp, dp, &d), S_OK);
      ASSERT_EQ(converter.CopyAlpha(source.data(), 2 * sp, 2 * sp, &s, two.data(), 2 * dp, 2 * dp, &d), S_OK);
      // Compares with the second pixel of the run, the one made from the same source bytes.
      EXPECT_EQ(one, std::vector<std::uint8_t>(two.begin() + static_cast<std::ptrdiff_t>(dp), two.end()))
          << static_cast<int>(s.AlphaMode) << "/" << s.AlphaIndex << " > " << static_cast<int>(d.AlphaMode) << "/"
          << d.AlphaIndex;
    }
  }
  // The page colour's alpha byte into a BGRA pixel, and opaque from a colour without one.
  CBitmapConverter converter;
  std::uint8_t bgra[4] = {1, 2, 3, 4};
  const std::uint8_t argb[4] = {0x40, 0x12, 0x9C, 0xE7};
  const SPixelFormat argbFormat = Format(4, 1, CT::UInt8, AM::Straight, 0, CM::RGB);
  ASSERT_EQ(converter.CopyAlpha(argb, 4, 4, &argbFormat, bgra, 4, 4, &kBGRA32), S_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(bgra, bgra + 4), (std::vector<std::uint8_t>{1, 2, 3, 0x40}));
  // Starting one byte later skips the alpha and leaves three colour bytes, read as RGB without
  // alpha, so the destination becomes opaque.
  ASSERT_EQ(converter.CopyAlpha(argb + 1, 3, 3, &kRGB24, bgra, 4, 4, &kBGRA32), S_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(bgra, bgra + 4), (std::vector<std::uint8_t>{1, 2, 3, 0xFF}));
  // 0.5 * 255 = 127.5 is cut to 127, which is 0x7F, in the single-pixel case too.
  ASSERT_EQ(converter.SetAlpha(0.5f, bgra, 4, 4, &kBGRA32), S_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(bgra, bgra + 4), (std::vector<std::uint8_t>{1, 2, 3, 0x7F}));
}

}  // namespace
