// The decoding container and the WIC-backed bitmap, over real files and over a
// fault-injecting imaging factory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "CFaultFactory.h"
#include "CLockHandler.h"
#include "CTransformT.h"
#include "CWICBitmap.h"
#include "SRect.h"
#include "IBitmapContainer.h"
#include "IBitmapConverter.h"
#include "ImagingTestSupport.h"
#include "TestImages.h"
#include "TestProfiles.h"

using namespace Korv;
using TestImages::Bytes;

namespace {

// A container over bytes; the stream is released by the container's holder.
struct Opened {
  HRESULT hr = E_FAIL;
  IBitmapContainer* container = nullptr;
  // Gives up the stream reference right after creation, so a container that opened lives on the
  // reference it took itself. When creation fails, container stays null and the destructor has
  // nothing to release.
  explicit Opened(const Bytes& bytes) {
    IStream* stream = ImagingTest::MakeStream(bytes);
    hr = CreateBitmapDecoder(stream, &container);
    stream->Release();
  }
  ~Opened() {
    if (container != nullptr) container->Release();
  }
};

// A bitmap's properties and pixels as plain values, which stay usable after the bitmap is
// released. hr is that of the first step that failed, or of the lock.
struct Pixels {
  HRESULT hr = E_FAIL;
  SPixelFormat format{};
  SBitmapSize size{};
  SResolution resolution{};
  std::uint64_t stride = 0, lockSize = 0;
  Bytes rows;  // rows without padding
};

// Does not take over the bitmap: the caller still releases it. When the lock fails, the properties
// are filled in and rows is empty. Since it locks the bitmap's memory, it also ends the state in
// which a palette image keeps its indexes.
Pixels Read(IBitmap* bitmap) {
  Pixels p;
  bitmap->GetPixelFormat(&p.format);
  bitmap->GetSize(&p.size);
  bitmap->GetResolution(&p.resolution);
  bitmap->GetStride(&p.stride);
  void* data = nullptr;
  p.hr = bitmap->Lock(&data, &p.lockSize);
  if (FAILED(p.hr)) return p;
  const std::size_t rowBytes = p.size.Width * p.format.ChannelCount * p.format.BytesPerChannel;
  for (std::uint32_t y = 0; y < p.size.Height; ++y) {
    // Steps by the stride but copies rowBytes, which drops the padding. For a 5 by 3 grey image
    // with a stride of 8, it takes bytes 0 to 4, 8 to 12 and 16 to 20.
    const auto* row = static_cast<const std::uint8_t*>(data) + y * p.stride;
    p.rows.insert(p.rows.end(), row, row + rowBytes);
  }
  bitmap->Unlock();
  return p;
}

// Opens, takes the current frame's bitmap and reads it in one go, for tests that need no access to
// the container. A failure in opening or in GetBitmap comes back in hr, with the other fields at
// their defaults.
Pixels ReadBitmap(const Bytes& file) {
  Opened o(file);
  Pixels p;
  p.hr = o.hr;
  if (FAILED(o.hr)) return p;
  IBitmap* bitmap = nullptr;
  p.hr = o.container->GetBitmap(&bitmap);
  if (FAILED(p.hr)) return p;
  p = Read(bitmap);
  bitmap->Release();
  return p;
}

// The colour types are PNG's own numbers: 0 is grey, 3 is palette indexes and 6 is RGBA. Depth is
// the bits per sample, so samples under 8 bits must be passed packed.
TestImages::PngOptions PngOpt(int colorType, int depth) {
  TestImages::PngOptions o;
  o.ColorType = colorType;
  o.Depth = depth;
  return o;
}

TestImages::TiffFrame Gray(std::uint32_t w, std::uint32_t h, Bytes data, Bytes icc = {}) {
  TestImages::TiffFrame f;
  f.Width = w;
  f.Height = h;
  f.Data = std::move(data);
  f.Icc = std::move(icc);
  return f;
}

// Returns an empty vector when the container reports no profile. The bytes are copied before
// Unlock because the pointer belongs to the lock, and the stream handed out carries a reference
// that is released here.
Bytes ProfileOf(IBitmapContainer* container) {
  ILockStream* stream = nullptr;
  if (FAILED(container->GetColorProfile(&stream))) return {};
  void* data = nullptr;
  ULONGLONG size = 0;
  stream->Lock(&data, &size);
  Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  stream->Unlock();
  stream->Release();
  return out;
}

// The three formats these tests expect from the decoder: palette images come out as kBgra, 1-bit
// and 4-bit grey as kRgb, and 8-bit grey stays kGray.
constexpr SPixelFormat kBgra{4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR, 0};
constexpr SPixelFormat kRgb{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB, 0};
constexpr SPixelFormat kGray{1, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::Gray, 0};

// Reads the sample from the source tree, so KORV_SOURCE_DIR must be a string literal at compile
// time. If the file cannot be opened, the result is empty and the failure shows in the test that
// decodes it.
Bytes HdPhotoFixture() {
  Bytes out;
  if (FILE* f = std::fopen(KORV_SOURCE_DIR "/tests/data/imaging/gray8_8x8.jxr", "rb")) {
    // An int, not a byte, so that EOF stays distinct from a data byte of 255.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  return out;
}

TEST(BitmapDecoder, TypePerFormat) {
  TestImages::JpegOptions jpeg;
  // The BMP is written out by hand: one 24-bit pixel whose data starts at offset 58, as three
  // colour bytes and one byte that pads the row to four. The JPEG needs 8 * 8 * 3 = 192 sample
  // bytes.
  const std::pair<Bytes, EBitmapContainerType> cases[] = {
      {TestImages::Png(1, 1, PngOpt(0, 8), {1}), EBitmapContainerType::PNG},
      {TestImages::Jpeg(8, 8, jpeg, Bytes(192, 9)), EBitmapContainerType::JPEG},
      {TestImages::Tiff({Gray(1, 1, {1})}), EBitmapContainerType::TIFF},
      {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 58, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0},
       EBitmapContainerType::BMP},
      {HdPhotoFixture(), EBitmapContainerType::HDPhoto},
  };
  for (const auto& [bytes, type] : cases) {
    Opened o(bytes);
    // Has to be an ASSERT: after a failed open the container is null and the calls below would
    // dereference it.
    ASSERT_EQ(o.hr, S_OK) << static_cast<int>(type);
    EXPECT_EQ(o.container->GetContainerType(), type);
    UINT count = 0;
    EXPECT_EQ(o.container->GetFrameCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
  }
}

TEST(BitmapDecoder, RefusedFilesHandOutNothing) {
  // The first two begin like a GIF and like an icon file, which are refused with E_NOTIMPL. The
  // third matches no known signature and gets WIC's own error for a missing decoder.
  const std::pair<Bytes, HRESULT> cases[] = {
      {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, E_NOTIMPL},
      {{0, 0, 1, 0, 1, 0, 16, 16}, E_NOTIMPL},
      {{1, 2, 3, 4, 5, 6, 7, 8}, WINCODEC_ERR_COMPONENTNOTFOUND},
  };
  for (const auto& [bytes, hr] : cases) {
    IStream* stream = ImagingTest::MakeStream(bytes);
    // A non-null marker, never dereferenced, that reveals any write to the out parameter on
    // failure.
    IBitmapContainer* container = reinterpret_cast<IBitmapContainer*>(0x1);
    EXPECT_EQ(CreateBitmapDecoder(stream, &container), hr);
    EXPECT_EQ(container, reinterpret_cast<IBitmapContainer*>(0x1));
    stream->Release();
  }
  IBitmapContainer* container = nullptr;
  EXPECT_EQ(CreateBitmapDecoder(nullptr, &container), E_POINTER);
  IStream* stream = ImagingTest::MakeStream({1});
  EXPECT_EQ(CreateBitmapDecoder(stream, nullptr), E_POINTER);
  stream->Release();
}

TEST(BitmapDecoder, StreamLeftMidwayDecodesFromStart) {
  IStream* stream = ImagingTest::MakeStream(TestImages::Png(2, 1, PngOpt(0, 8), {7, 8}));
  // Position 11 is past the 8-byte PNG signature, so decoding from here could not recognise the
  // file. The decoder has to go back to the start itself.
  stream->Seek(MakeLargeInteger(11), STREAM_SEEK_SET, nullptr);
  IBitmapContainer* container = nullptr;
  ASSERT_EQ(CreateBitmapDecoder(stream, &container), S_OK);
  IStream* same = nullptr;
  EXPECT_EQ(container->GetStream(&same), S_OK);
  // The container hands out the very stream it was given, with an added reference, which is why it
  // is released separately from the test's own.
  EXPECT_EQ(same, stream);
  same->Release();
  IBitmap* bitmap = nullptr;
  ASSERT_EQ(container->GetBitmap(&bitmap), S_OK);
  EXPECT_EQ(Read(bitmap).rows, Bytes({7, 8}));
  bitmap->Release();
  container->Release();
  stream->Release();
}

TEST(BitmapDecoder, FrameIndexChecks) {
  Opened o(TestImages::Png(1, 1, PngOpt(0, 8), {1}));
  ASSERT_EQ(o.hr, S_OK);
  IBitmap* bitmap = nullptr;
  EXPECT_EQ(o.container->GetFrame(1, &bitmap), E_INVALIDARG);
  // The index is checked before the pointer: with both wrong the answer is E_INVALIDARG, and
  // E_POINTER comes back when the index is valid.
  EXPECT_EQ(o.container->GetFrame(5, nullptr), E_INVALIDARG);
  EXPECT_EQ(o.container->GetFrame(0, nullptr), E_POINTER);
  EXPECT_EQ(o.container->GetBitmap(nullptr), E_POINTER);
  EXPECT_EQ(o.container->GetFrameCount(nullptr), E_POINTER);
  ASSERT_EQ(o.container->GetFrame(0, &bitmap), S_OK);
  IBitmap* second = nullptr;
  ASSERT_EQ(o.container->GetBitmap(&second), S_OK);
  EXPECT_NE(bitmap, second);  // a new bitmap every time
  bitmap->Release();
  second->Release();
  // A decoder takes no frames; a null list pointer is refused.
  EXPECT_EQ(o.container->AddFrame(nullptr, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(o.container->GetMetadata(nullptr), E_POINTER);
}

TEST(BitmapDecoder, TwoFramesEachWithItsOwnProfile) {
  // The sizes lie on either side of 4096. The 300-byte profile comes back filled up with zeros to
  // 4096 bytes, while the 5000-byte one keeps its exact length.
  Bytes first(300), second(5000);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 3 + 1);
  Opened o(TestImages::Tiff({Gray(1, 1, {10}, first), Gray(2, 1, {20, 30}, second)}));
  ASSERT_EQ(o.hr, S_OK);
  UINT count = 0;
  o.container->GetFrameCount(&count);
  EXPECT_EQ(count, 2u);
  IBitmap* bitmap = nullptr;
  ASSERT_EQ(o.container->GetFrame(1, &bitmap), S_OK);
  EXPECT_EQ(Read(bitmap).rows, Bytes({20, 30}));
  bitmap->Release();
  // GetColorProfile answers for the frame fetched last. Frame 1 is taken before frame 0, so a
  // profile fixed when the container was opened would fail one of the two comparisons.
  Bytes profile = ProfileOf(o.container);
  ASSERT_EQ(profile.size(), 5000u);
  EXPECT_EQ(profile, second);
  ASSERT_EQ(o.container->GetFrame(0, &bitmap), S_OK);
  EXPECT_EQ(Read(bitmap).rows, Bytes({10}));
  bitmap->Release();
  profile = ProfileOf(o.container);
  ASSERT_EQ(profile.size(), 4096u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), profile.begin()));
  EXPECT_TRUE(std::all_of(profile.begin() + 300, profile.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(BitmapDecoder, PlaceholderFormatsAreConverted) {
  auto palette = PngOpt(3, 8);
  palette.Palette = {10, 20, 30, 40, 50, 60};
  palette.TrnsAlpha = {128};
  struct Case {
    const char* name;
    Bytes file;
    SPixelFormat format;
    Bytes rows;
  };
  // Index 0 is RGB 10, 20, 30 with alpha 128, giving 30, 20, 10, 128; index 1 has no alpha entry
  // and is opaque; index 2 is past the two-entry palette and gives opaque black. 0xA0 starts with
  // bits 1, 0, 1: white, black, white. 0x3F holds the samples 3 and 15, which scale by 17 to 51
  // and 255.
  const Case cases[] = {
      {"8bpp-indexed", TestImages::Png(3, 1, palette, {0, 1, 2}), kBgra, {30, 20, 10, 128, 60, 50, 40, 255, 0, 0, 0, 255}},
      {"black-white", TestImages::Png(3, 1, PngOpt(0, 1), {0xA0}), kRgb, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
      {"4bpp-gray", TestImages::Png(2, 1, PngOpt(0, 4), {0x3F}), kRgb, {51, 51, 51, 255, 255, 255}},
      {"8bpp-gray", TestImages::Png(2, 1, PngOpt(0, 8), {3, 4}), kGray, {3, 4}},
  };
  for (const Case& c : cases) {
    const Pixels p = ReadBitmap(c.file);
    ASSERT_EQ(p.hr, S_OK) << c.name;
    EXPECT_EQ(p.format, c.format) << c.name;
    EXPECT_EQ(p.rows, c.rows) << c.name;
  }
}

TEST(BitmapDecoder, StrideLockSizeAndNestedLocks) {
  const Pixels row = ReadBitmap(TestImages::Png(5, 1, PngOpt(0, 8), {1, 2, 3, 4, 5}));
  EXPECT_EQ(row.stride, 5u);  // one row: exact
  Opened o(TestImages::Png(5, 3, PngOpt(0, 8), Bytes(15, 6)));
  IBitmap* bitmap = nullptr;
  ASSERT_EQ(o.container->GetBitmap(&bitmap), S_OK);
  std::uint64_t stride = 0;
  bitmap->GetStride(&stride);
  // With several rows, the 5-byte row is rounded up to a multiple of four.
  EXPECT_EQ(stride, 8u);
  void *first = nullptr, *second = nullptr;
  std::uint64_t size1 = 0, size2 = 0;
  ASSERT_EQ(bitmap->Lock(&first, &size1), S_OK);
  // The last row carries no padding: 2 * 8 + 5 = 21. Code that walks the locked memory must not
  // read a full stride for the last row.
  EXPECT_EQ(size1, 21u);
  ASSERT_EQ(bitmap->Lock(&second, &size2), S_OK);  // nested: the same memory
  EXPECT_EQ(first, second);
  EXPECT_EQ(size2, 21u);
  bitmap->Unlock();
  bitmap->Unlock();
  bitmap->Unlock();  // not locked: nothing happens
  // The surplus Unlock above must not upset the lock count, or this lock would fail.
  ASSERT_EQ(bitmap->Lock(&first, &size1), S_OK);
  bitmap->Unlock();
  EXPECT_EQ(bitmap->Lock(nullptr, &size1), E_POINTER);
  EXPECT_EQ(bitmap->Lock(&first, nullptr), E_POINTER);
  // Inherited: no bag and no pixel stream of its own.
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(bitmap->GetProperty(u"x", &value), E_PENDING);
  const std::uint8_t pixel = 0;
  EXPECT_EQ(bitmap->Fill(&pixel, 1), E_POINTER);
  IBitmapEx* ex = nullptr;
  ASSERT_EQ(bitmap->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(&ex)), S_OK);
  IBitmap* clone = nullptr;
  // Cloned while the bitmap is unlocked. Read compares the pixels without padding, so the clone's
  // stride plays no part.
  ASSERT_EQ(ex->Clone(&clone), S_OK);
  EXPECT_EQ(Read(clone).rows, Bytes(15, 6));
  clone->Release();
  ex->Release();
  bitmap->Release();
}

TEST(BitmapDecoder, ColorProfileStreams) {
  const Bytes srgb = TestProfiles::SRgb();
  TestImages::JpegOptions jpeg;
  jpeg.Icc = srgb;
  Opened withProfile(TestImages::Jpeg(8, 8, jpeg, Bytes(192, 1)));
  ASSERT_EQ(withProfile.hr, S_OK);
  EXPECT_TRUE(withProfile.container->HasColorProfile());
  const Bytes got = ProfileOf(withProfile.container);
  ASSERT_GE(got.size(), 4096u);
  EXPECT_TRUE(std::equal(srgb.begin(), srgb.end(), got.begin()));
  // What follows the embedded profile is zero fill, so a user of the stream has to take the
  // profile's length from its own header and not from the stream's size.
  EXPECT_TRUE(std::all_of(got.begin() + srgb.size(), got.end(), [](std::uint8_t b) { return b == 0; }));

  // 10240 bytes are above the 4096-byte minimum, so the comparison below also requires the exact
  // length, without any fill.
  Bytes tenK(10240, 0x42);
  Opened big(TestImages::Tiff({Gray(1, 1, {1}, tenK)}));
  EXPECT_EQ(ProfileOf(big.container), tenK);

  Opened none(TestImages::Png(1, 1, PngOpt(0, 8), {1}));
  EXPECT_FALSE(none.container->HasColorProfile());
  ILockStream* stream = nullptr;
  // A missing profile is an error of its own, distinct from the E_POINTER for a null out
  // parameter.
  EXPECT_EQ(none.container->GetColorProfile(&stream), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(none.container->GetColorProfile(nullptr), E_POINTER);
}

TEST(BitmapDecoder, EndToEndOpaqueRgbaToBgr24) {
  const Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255};
  Opened o(TestImages::Png(2, 2, PngOpt(6, 8), rgba));
  ASSERT_EQ(o.hr, S_OK);
  IBitmap* bitmap = nullptr;
  ASSERT_EQ(o.container->GetBitmap(&bitmap), S_OK);
  IBitmapConverter* converter = nullptr;
  ASSERT_EQ(CreateBitmapConverter(&converter), S_OK);
  IBitmap* stripped = nullptr;
  // Every alpha in the sample is 255, so the channel carries nothing and can be dropped before the
  // conversion to three channels. The first pixel, RGBA 10, 20, 30, 255, ends as 30, 20, 10.
  ASSERT_EQ(converter->StripOpaqueAlpha(bitmap, &stripped), S_OK);
  SPixelFormat bgr24{};
  GetPredefinedPixelFormat(EPredefinedPixelFormat::BGR24, &bgr24);
  IBitmap* converted = nullptr;
  ASSERT_EQ(converter->ConvertBitmap(stripped, &bgr24, &converted), S_OK);
  const Pixels p = Read(converted);
  EXPECT_EQ(p.format, bgr24);
  EXPECT_EQ(p.rows, Bytes({30, 20, 10, 60, 50, 40, 90, 80, 70, 3, 2, 1}));
  converted->Release();
  stripped->Release();
  converter->Release();
  bitmap->Release();
}

// ---- faults ----

Bytes IndexedPng() {
  auto o = PngOpt(3, 8);
  o.Palette = {1, 2, 3};
  return TestImages::Png(2, 2, o, {0, 0, 0, 0});
}

TEST(BitmapDecoderFaults, FailedDataPointerReleasesTheLock) {
  // Comes before the container so that the container is created under the fault factory. Locals
  // are destroyed in reverse order, so this object also outlives it.
  FaultFactory::Install faults;
  Opened o(TestImages::Png(2, 2, PngOpt(0, 8), {1, 2, 3, 4}));
  ASSERT_EQ(o.hr, S_OK);
  IBitmap* bitmap = nullptr;
  ASSERT_EQ(o.container->GetBitmap(&bitmap), S_OK);
  // Set after the bitmap exists, so it strikes inside Lock: the underlying lock has been obtained,
  // and then asking it for its memory fails. The fault is used up by one failure, so the second
  // Lock tests recovery.
  FaultFactory::Faults().FailDataPointer = 1;
  void* data = nullptr;
  std::uint64_t size = 0;
  EXPECT_EQ(bitmap->Lock(&data, &size), E_ABORT);
  ASSERT_EQ(bitmap->Lock(&data, &size), S_OK);  // the write lock was not kept
  EXPECT_EQ(static_cast<std::uint8_t*>(data)[0], 1);
  bitmap->Unlock();
  bitmap->Release();
}

TEST(BitmapDecoderFaults, ConversionFailures) {
  struct Case {
    const char* name;
    void (*set)(FaultFactory::SFaults&);
    HRESULT hr;
  };
  // Each lambda captures nothing, so it converts to the plain function pointer in Case. The first
  // fault is reported as an unsupported conversion, the second as a general failure because the
  // converter delivered another format than the one asked for.
  const Case cases[] = {
      {"cannot-convert", [](FaultFactory::SFaults& f) { f.CannotConvert = true; }, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
      {"wrong-format", [](FaultFactory::SFaults& f) { f.WrongConvertedFormat = true; }, E_FAIL},
  };
  for (const Case& c : cases) {
    FaultFactory::Install faults;
    Opened o(IndexedPng());
    ASSERT_EQ(o.hr, S_OK) << c.name;
    // Set after opening has succeeded: the conversion takes place in GetBitmap, so the error
    // belongs to that call.
    c.set(FaultFactory::Faults());
    IBitmap* bitmap = nullptr;
    EXPECT_EQ(o.container->GetBitmap(&bitmap), c.hr) << c.name;
    EXPECT_EQ(bitmap, nullptr) << c.name;
    EXPECT_GE(FaultFactory::Faults().FactoriesMade, 2) << c.name;  // a second factory for the conversion
  }
}

TEST(BitmapDecoderFaults, OpeningNeedsTheBlockReader) {
  FaultFactory::Install faults;
  // Must be set before Opened is constructed, since opening is the step under test. The error
  // comes back unchanged, and no container is handed out.
  FaultFactory::Faults().NoBlockReader = true;
  Opened o(TestImages::Png(1, 1, PngOpt(0, 8), {1}));
  EXPECT_EQ(o.hr, E_NOINTERFACE);
  EXPECT_EQ(o.container, nullptr);
}

TEST(BitmapDecoderFaults, ExifColorContextIsNoProfile) {
  FaultFactory::Install faults;
  // An Exif colour context names a colour space but carries no profile bytes, so the container
  // must not report it as a profile.
  FaultFactory::Faults().ExifColorContext = true;
  Opened o(TestImages::Png(1, 1, PngOpt(0, 8), {1}));
  ASSERT_EQ(o.hr, S_OK);
  EXPECT_FALSE(o.container->HasColorProfile());
}

TEST(BitmapDecoderFaults, FailedGetFrameLeavesNoFrameAndRecovers) {
  FaultFactory::Install faults;
  Opened o(TestImages::Tiff({Gray(1, 1, {10}), Gray(1, 1, {20})}));
  ASSERT_EQ(o.hr, S_OK);
  FaultFactory::Faults().FailFrameIndex = 1;
  // A single failure for frame 1, so the same request made again can succeed.
  FaultFactory::Faults().FailFrameTimes = 1;
  IBitmap* bitmap = nullptr;
  EXPECT_EQ(o.container->GetFrame(1, &bitmap), WINCODEC_ERR_BADIMAGE);
  // The failed GetFrame leaves the container without a current frame instead of falling back to
  // the previous one. GetBitmap then answers E_PENDING until a GetFrame succeeds.
  EXPECT_EQ(o.container->GetBitmap(&bitmap), E_PENDING);
  ASSERT_EQ(o.container->GetFrame(1, &bitmap), S_OK);
  EXPECT_EQ(Read(bitmap).rows, Bytes({20}));
  bitmap->Release();
}

TEST(BitmapDecoderFaults, ResolutionRule) {
  struct Case {
    double x, y, wantX, wantY;
  };
  // A resolution counts when both axes are set. With 300 by 0, both become 96, not just the
  // missing one; 300 by 150 is kept, unequal axes included.
  for (const Case& c : {Case{0, 0, 96, 96}, Case{300, 0, 96, 96}, Case{300, 150, 300, 150}}) {
    FaultFactory::Install faults;
    FaultFactory::Faults().OverrideResolution = true;
    FaultFactory::Faults().DpiX = c.x;
    FaultFactory::Faults().DpiY = c.y;
    const Pixels p = ReadBitmap(TestImages::Png(1, 1, PngOpt(0, 8), {1}));
    ASSERT_EQ(p.hr, S_OK);
    EXPECT_EQ(p.resolution.X, c.wantX);
    EXPECT_EQ(p.resolution.Y, c.wantY);
  }
}

}  // namespace

namespace {

// Images of several rows in formats that are converted as they are decoded,
// interlaced ones included: each row matches its own expansion.
TEST(BitmapDecoder, ConvertedImagesOfSeveralRows) {
  struct Case {
    const char* name;
    TestImages::PngOptions options;
    std::uint32_t width, height;
    SPixelFormat format;
  };
  // Three colours but two alpha values: the third entry has none and is therefore opaque, as the
  // alpha table below spells out.
  auto indexed = PngOpt(3, 8);
  indexed.Palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  indexed.TrnsAlpha = {128, 0};
  auto indexed4 = indexed;
  indexed4.Depth = 4;
  auto interlaced = indexed;
  interlaced.Interlace = true;
  auto gray1 = PngOpt(0, 1);
  gray1.Interlace = true;
  // The interlaced sizes are not multiples of 8, the side of PNG's interlacing tile, so some
  // passes cover partial tiles. The widths of the packed formats leave unused bits at the end of
  // each row.
  const Case cases[] = {
      {"8bpp-indexed", indexed, 5, 4, kBgra},
      {"4bpp-indexed", indexed4, 7, 3, kBgra},
      {"8bpp-indexed-interlaced", interlaced, 9, 9, kBgra},
      {"black-white-interlaced", gray1, 11, 6, kRgb},
  };
  const std::uint8_t alpha[3] = {128, 0, 255};
  for (const Case& c : cases) {
    const bool gray = c.options.ColorType == 0;
    // Packed bits rounded up to whole bytes: 7 pixels of 4 bits make 28 bits, so 4 bytes; 11
    // pixels of 1 bit make 2 bytes.
    const std::uint32_t rowBytes = (c.width * static_cast<std::uint32_t>(c.options.Depth) + 7) / 8;
    Bytes file(static_cast<std::size_t>(rowBytes) * c.height);
    Bytes expected;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::uint32_t value = gray ? (x * 7 + y * 3) % 2 : (x + 2 * y) % 3;  // 0 to 2: in the palette
        const std::uint32_t bit = x * static_cast<std::uint32_t>(c.options.Depth);
        // Packs samples from the high bits down. At 4 bits, pixel 0 shifts by 4 and pixel 1 by 0,
        // sharing a byte; at 8 bits the shift is 0. The OR relies on the buffer starting out as
        // zeros.
        file[y * rowBytes + bit / 8] |= static_cast<std::uint8_t>(value << (8 - c.options.Depth - bit % 8));
        if (gray) {
          expected.insert(expected.end(), 3, static_cast<std::uint8_t>(value * 255));
        } else {
          const std::uint8_t* rgb = &c.options.Palette[value * 3];
          expected.insert(expected.end(), {rgb[2], rgb[1], rgb[0], alpha[value]});
        }
      }
    }
    // The rows are passed in plain top-down order for the interlaced cases too, so the same
    // expected pixels apply either way.
    const Pixels p = ReadBitmap(TestImages::Png(c.width, c.height, c.options, file));
    ASSERT_EQ(p.hr, S_OK) << c.name;
    EXPECT_EQ(p.format, c.format) << c.name;
    EXPECT_EQ(p.rows, expected) << c.name;
  }
}

// An image of 8-bit palette indexes keeps them until its memory is first
// locked: its transparency and its box reductions, read from the indexes,
// are those of its widened pixels, and leave it unwidened; widened, it holds
// the colours the indexes stand for.
TEST(BitmapDecoder, KeptIndexesAnswerAsTheirColours) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::uint32_t entries;   // palette entries, indexes 0 .. entries - 1 used
    int clearEntry;          // the entry of alpha 0, -1 for none
    bool clearUsed;          // whether the pixels use it
    double sx, sy, shear;    // the reduction
  };
  // The sizes and scales vary how many source pixels fall into a target pixel, evenly or not; 600
  // * 1/300 leaves two columns. In the second case the clear entry is hit by the index formula
  // itself: x = 2, y = 6 gives 26 + 174 = 200.
  const Case cases[] = {
      {"opaque 5x4 by 2", 5, 4, 7, -1, false, 0.5, 0.5, 0.0},
      {"clear used 9x7 by 3x5", 9, 7, 256, 200, true, 1.0 / 3, 0.2, 0.0},
      {"clear unused 9x7 sheared", 9, 7, 40, 45, false, 1.0 / 7, 0.25, 0.05},
      {"last row clear 13x6", 13, 6, 256, 255, true, 0.25, 1.0 / 3, 0.0},
      {"wide 600x4 two passes", 600, 4, 256, 3, true, 1.0 / 300, 0.5, 0.0},
  };
  IBitmapConverter* converter = nullptr;
  ASSERT_EQ(CreateBitmapConverter(&converter), S_OK);
  // Applies a case's reduction to whichever bitmap it is given, so that the plain, the indexed and
  // the widened one go through identical arguments. If no bitmap comes back, the result keeps hr
  // at E_FAIL, and its rows are empty.
  const auto reduce = [&](IBitmap* bitmap, const Case& c) {
    SRasterRect rect{0, 0, static_cast<std::int32_t>(c.width), static_cast<std::int32_t>(c.height)};
    SRect bounds(0, 0, c.width, c.height);
    CTransformT<double> matrix(c.sx, c.shear, 0.0, c.sy, 0, 0);
    IBitmap* reduced = nullptr;
    EXPECT_EQ(converter->Transform(bitmap, &rect, &bounds, &matrix, EResampleFilter::Box, &reduced), S_OK);
    Pixels p;
    if (reduced != nullptr) {
      p = Read(reduced);
      reduced->Release();
    }
    return p;
  };
  // Tells whether the bitmap still holds its indexes. IBitmap does not show this, hence the cast
  // to the concrete class; a bitmap of another class counts as not kept. The pointers received are
  // dropped, since the return value is all that matters.
  const auto kept = [](IBitmap* bitmap) {
    const std::uint8_t* rows = nullptr;
    std::uint64_t stride = 0, size = 0;
    const std::uint32_t* palette = nullptr;
    auto* wic = dynamic_cast<CWICBitmap*>(bitmap);
    return wic != nullptr && wic->GetIndexedPixels(&rows, &stride, &size, &palette);
  };
  for (const Case& c : cases) {
    auto options = PngOpt(3, 8);
    // The alpha table reaches just as far as the clear entry: for entry 3 it is 255, 255, 255, 0.
    // Without a clear entry it is empty, and entries past its end are opaque.
    options.TrnsAlpha.assign(c.clearEntry >= 0 ? static_cast<std::size_t>(c.clearEntry) + 1 : 0, 255);
    if (c.clearEntry >= 0) options.TrnsAlpha[static_cast<std::size_t>(c.clearEntry)] = 0;
    for (std::uint32_t i = 0; i < c.entries; ++i) {
      // The bytes wrap at 256, and 37 is odd, so red alone differs between any two entries. Entry
      // 7 is 260 cut to 4, then 248 and 167. A wrong index therefore gives a wrong colour.
      options.Palette.insert(options.Palette.end(), {static_cast<std::uint8_t>(i * 37 + 1),
                                                     static_cast<std::uint8_t>(255 - i),
                                                     static_cast<std::uint8_t>(i * 11 + 90)});
    }
    Bytes indexes(static_cast<std::size_t>(c.width) * c.height);
    Bytes colours;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        std::uint32_t v = (x * 13 + y * 29) % c.entries;
        if (static_cast<int>(v) == c.clearEntry && !c.clearUsed) v = 0;
        // In the 13 by 6 image the formula never yields 255, so the very last pixel is set to it.
        // Its transparency is found only by a scan that reaches the end of the last row.
        if (c.clearUsed && static_cast<int>(c.clearEntry) == 255 && y == c.height - 1 && x == c.width - 1) v = 255;
        indexes[y * c.width + x] = static_cast<std::uint8_t>(v);
        const std::uint8_t* rgb = &options.Palette[v * 3];
        const std::uint8_t a = v < options.TrnsAlpha.size() ? options.TrnsAlpha[v] : 255;
        colours.insert(colours.end(), {rgb[2], rgb[1], rgb[0], a});
      }
    }
    // The widened pixels in a plain bitmap give the expected reduction.
    IBitmap* plain = nullptr;
    ASSERT_EQ(CreateBitmap(kBgra, SBitmapSize{c.width, c.height}, SResolution{96, 96}, &plain), S_OK);
    {
      // The inner scope ends the lock handler's life before the bitmap is reduced.
      CLockHandler<IBitmap> lock(plain);
      std::uint8_t* data = nullptr;
      lock.GetData(&data);
      std::uint64_t stride = 0;
      plain->GetStride(&stride);
      // Copied row by row because the bitmap sets its own stride, while the expected colours are
      // packed without gaps.
      for (std::uint32_t y = 0; y < c.height; ++y)
        std::memcpy(data + y * stride, colours.data() + y * c.width * 4, c.width * 4);
    }
    const Pixels expected = reduce(plain, c);
    ASSERT_EQ(expected.hr, S_OK) << c.name;
    plain->Release();

    Opened o(TestImages::Png(c.width, c.height, options, indexes));
    ASSERT_EQ(o.hr, S_OK) << c.name;
    IBitmap* bitmap = nullptr;
    ASSERT_EQ(o.container->GetBitmap(&bitmap), S_OK) << c.name;
    IBitmapEx* extended = nullptr;
    ASSERT_EQ(bitmap->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(&extended)), S_OK);
    // Checked before anything else is asked of the bitmap, and again after the reduction, so that
    // both the transparency answer and the reduction are shown to work from the indexes.
    EXPECT_TRUE(kept(bitmap)) << c.name;
    EXPECT_EQ(extended->HasTransparency(), c.clearUsed ? TRUE : FALSE) << c.name;
    const Pixels fromIndexes = reduce(bitmap, c);
    EXPECT_EQ(fromIndexes.rows, expected.rows) << c.name;
    EXPECT_EQ(fromIndexes.size.Width, expected.size.Width) << c.name;
    EXPECT_EQ(fromIndexes.size.Height, expected.size.Height) << c.name;
    EXPECT_TRUE(kept(bitmap)) << c.name;

    // The turning point of the test: Read locks the memory, which widens the pixels. Checks that
    // need the indexes have to stand above this line.
    const Pixels widened = Read(bitmap);
    EXPECT_EQ(widened.rows, colours) << c.name;
    // Four bytes per pixel are already a multiple of four, so there is no padding: 5 pixels give
    // 20.
    EXPECT_EQ(widened.stride, c.width * 4u) << c.name;
    // Widening is not reversed by Unlock: Read has already unlocked, and the indexes are still
    // gone.
    EXPECT_FALSE(kept(bitmap)) << c.name;
    EXPECT_EQ(extended->HasTransparency(), c.clearUsed ? TRUE : FALSE) << c.name;
    // The same reduction, now computed from the widened pixels, must match the one made from the
    // indexes, so callers cannot tell from the result which state the bitmap was in.
    EXPECT_EQ(reduce(bitmap, c).rows, expected.rows) << c.name;
    extended->Release();
    bitmap->Release();
  }
  converter->Release();
}

}  // namespace
