// Hostile and broken images through the whole decoding path: every prefix and
// many single-byte changes of small fixtures, size bombs, and the image parts of
// the third-party corpus. Each file decodes or fails with a failure HRESULT,
// with no sanitizer report, no hang and nothing on stderr.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "CXPSReadArchive.h"
#include "CXPSReadFile.h"
#include "IBitmapContainer.h"
#include "IBitmapConverter.h"
#include "ImagingTestSupport.h"
#include "TestImages.h"
#include "TestProfiles.h"
#include "XpsTestSupport.h"
#include "atl/CComPtr.h"

#if defined(__SANITIZE_ADDRESS__)
// Any single allocation over 64 MB is a failure here: the size rule must refuse
// such files before anything is allocated.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }
#endif

using namespace Korv;
using TestImages::Bytes;

namespace {

// Holds a decode limit for one scope. The destructor puts the old limit back even when an ASSERT
// leaves the test early, so one test's limit does not reach the next.
struct LimitGuard {
  // The initializer reads the old limit before the body sets the new one; in the other order the
  // destructor would restore the wrong value.
  explicit LimitGuard(ULONGLONG limit) : previous(WICGetDecodeLimit()) { WICSetDecodeLimit(limit); }
  ~LimitGuard() { WICSetDecodeLimit(previous); }
  ULONGLONG previous;
};

// Sends stderr to a temporary file for the guard's life; Text() is what arrived.
class StderrCapture {
 public:
  // Redirects descriptor 2 rather than the stderr object, so text written straight to the
  // descriptor, or by a child process that inherits it, is caught too.
  StderrCapture() {
    // Leaving here keeps m_file null and m_saved at -1, so Restore() does nothing and Text()
    // returns an empty string: with the variable set, the checks for silence pass whatever is
    // printed.
    if (std::getenv("KORV_KEEP_STDERR") != nullptr) return;  // to see a sanitizer report
    // Text still buffered from before the capture must go to the old target, not to the temporary
    // file.
    std::fflush(stderr);
    m_file = std::tmpfile();
    // dup2 closes what descriptor 2 referred to, so this duplicate is the one way back to the real
    // stderr.
    m_saved = dup(2);
    dup2(fileno(m_file), 2);
  }
  ~StderrCapture() {
    Restore();
    if (m_file != nullptr) std::fclose(m_file);
  }
  // Ends the capture as well as reading it: Restore() runs first, so anything printed afterwards
  // goes to the real stderr.
  std::string Text() {
    Restore();
    std::string text;
    if (m_file == nullptr) return text;
    // The writes left the shared file offset at the end, so reading has to start over from the
    // beginning.
    std::rewind(m_file);
    // c is an int so that EOF stays distinct from a 0xFF byte.
    for (int c; (c = std::fgetc(m_file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  void Restore() {
    // m_saved doubles as the "still redirected" flag. Setting it to -1 makes the destructor's call
    // harmless after Text() has already restored.
    if (m_saved >= 0) {
      // Must come before dup2, while descriptor 2 still points at the temporary file; otherwise
      // buffered text would escape the capture.
      std::fflush(stderr);
      dup2(m_saved, 2);
      close(m_saved);
      m_saved = -1;
    }
  }
  std::FILE* m_file = nullptr;
  int m_saved = -1;
};

// Opens, decodes every frame, reads every pixel, converts to BGR24, takes the
// profile and walks the metadata. Returns the first failure of opening or of a
// frame's bitmap; any answer that is not S_OK must be a failure.
HRESULT Exercise(const Bytes& bytes, std::uint64_t* checksum) {
  // The same stream serves the container here and the imaging factory further down, so it is
  // released only at the very end.
  IStream* stream = ImagingTest::MakeStream(bytes);
  IBitmapContainer* container = nullptr;
  HRESULT hr = CreateBitmapDecoder(stream, &container);
  EXPECT_TRUE(hr == S_OK || FAILED(hr)) << std::hex << hr;
  if (SUCCEEDED(hr)) {
    UINT frames = 0;
    container->GetFrameCount(&frames);
    CComPtr<IBitmapConverter> converter;
    CreateBitmapConverter(&converter);
    SPixelFormat bgr24{};
    GetPredefinedPixelFormat(EPredefinedPixelFormat::BGR24, &bgr24);
    // At most four frames are decoded, so a file that claims a huge frame count cannot stretch the
    // run.
    for (UINT i = 0; i < frames && i < 4; ++i) {
      IBitmap* bitmap = nullptr;
      const HRESULT frame = container->GetFrame(i, &bitmap);
      EXPECT_TRUE(frame == S_OK || FAILED(frame)) << std::hex << frame;
      if (FAILED(frame)) {
        // A bad frame does not end the loop. Later frames are still exercised, and their success
        // does not reset hr, so the failure reaches the caller.
        hr = frame;
        continue;
      }
      SPixelFormat format{};
      SBitmapSize size{};
      std::uint64_t stride = 0;
      bitmap->GetPixelFormat(&format);
      bitmap->GetSize(&size);
      bitmap->GetStride(&stride);
      void* data = nullptr;
      std::uint64_t locked = 0;
      if (SUCCEEDED(bitmap->Lock(&data, &locked))) {
        const std::uint64_t rowBytes = size.Width * format.ChannelCount * format.BytesPerChannel;
        // The last row needs only its pixels, not a full stride. With 8 rows, a stride of 32 and
        // 24 bytes per row, the buffer must hold at least 7 * 32 + 24 = 248 bytes.
        EXPECT_GE(locked, (size.Height - 1) * stride + rowBytes);
        for (std::uint32_t y = 0; y < size.Height; ++y) {
          const auto* row = static_cast<const std::uint8_t*>(data) + y * stride;
          // Touching each pixel byte lets the address sanitizer notice a buffer shorter than the
          // size, format and stride promise. Padding between rows is not read.
          for (std::uint64_t x = 0; x < rowBytes; ++x) *checksum += row[x];
        }
        bitmap->Unlock();
      }
      IBitmap* converted = nullptr;
      // Conversion and the profile below may fail without changing the result; they are called to
      // run their code on damaged input.
      if (SUCCEEDED(converter->ConvertBitmap(bitmap, &bgr24, &converted))) converted->Release();
      ILockStream* profile = nullptr;
      if (SUCCEEDED(container->GetColorProfile(&profile))) profile->Release();
      bitmap->Release();
    }
    container->Release();
  }
  // The metadata walk, through the imaging layer.
  IWICImagingFactory* factory = nullptr;
  // This pass runs even when the container could not be opened, and its failures are not reported
  // through hr. It is here for the sanitizers and the stderr check.
  if (SUCCEEDED(WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)))) {
    IWICBitmapDecoder* decoder = nullptr;
    // With on-demand caching, metadata is read when it is asked for, so WalkMetadata is what
    // drives the parsing.
    if (SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder))) {
      UINT frames = 0;
      decoder->GetFrameCount(&frames);
      for (UINT i = 0; i < frames && i < 4; ++i) {
        IWICBitmapFrameDecode* frame = nullptr;
        if (SUCCEEDED(decoder->GetFrame(i, &frame))) {
          *checksum += ImagingTest::WalkMetadata(frame).size();
          frame->Release();
        }
      }
      decoder->Release();
    }
    factory->Release();
  }
  stream->Release();
  return hr;
}

// Takes the PNG standard's colour type numbers: 0 is gray, 3 palette and 6 RGBA. Depth is bits per
// sample.
TestImages::PngOptions PngOpt(int colorType, int depth) {
  TestImages::PngOptions o;
  o.ColorType = colorType;
  o.Depth = depth;
  return o;
}

// Fills w * h * channels * bytesPerSample bytes with i * 37 + 11 modulo 256: 11, 48, 85 and so on,
// with i = 7 giving 270, stored as 14. As 37 is odd, the values repeat only after 256 bytes.
Bytes Gradient(std::uint32_t w, std::uint32_t h, int channels, int bytesPerSample = 1) {
  Bytes out;
  for (std::uint32_t i = 0; i < w * h * channels * bytesPerSample; ++i) out.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  return out;
}

Bytes ReadFixture(const std::string& name) { return KorvTest::ReadFileBytes(KORV_SOURCE_DIR "/tests/data/imaging/" + name); }

// One valid image from which the mutants are made; the name appears in failure messages.
struct Fixture {
  std::string name;
  Bytes bytes;
  bool sampleOnly;  // decoded in a child program: a sample of the mutants only
};

// Builds the images anew on each call, without randomness, so FixturesDecode and Mutants work on
// the same bytes.
std::vector<Fixture> Fixtures() {
  std::vector<Fixture> out;
  auto palette = PngOpt(3, 4);
  palette.Palette = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  palette.TrnsAlpha = {0, 200};
  palette.Text = {{"Title", "mutant"}};
  // Eight pixels at 4 bits take 4 bytes, so 8 rows need 32. Each 0x12 byte holds the indexes 1 and
  // 2, both inside the three-colour palette. The two alpha values cover indexes 0 and 1; index 2
  // stays opaque.
  out.push_back({"png-palette", TestImages::Png(8, 8, palette, Bytes(32, 0x12)), false});
  auto rgba16 = PngOpt(6, 16);
  rgba16.Interlace = true;
  out.push_back({"png-rgba16-interlaced", TestImages::Png(4, 4, rgba16, Gradient(4, 4, 4, 2)), false});
  TestImages::JpegOptions jpeg;
  out.push_back({"jpeg", TestImages::Jpeg(8, 8, jpeg, Gradient(8, 8, 3)), false});
  // The options object is reused, so these changes must follow the baseline image built above.
  jpeg.Progressive = true;
  jpeg.Components = 1;
  jpeg.DensityUnit = 1;
  out.push_back({"jpeg-progressive-gray", TestImages::Jpeg(8, 8, jpeg, Gradient(8, 8, 1)), false});
  TestImages::TiffFrame rgb;
  rgb.Width = rgb.Height = 8;
  rgb.SamplesPerPixel = 3;
  rgb.Photometric = 2;
  rgb.Compression = 5;  // LZW
  rgb.Data = Gradient(8, 8, 3);
  TestImages::TiffFrame bw;
  bw.Width = bw.Height = 8;
  bw.BitsPerSample = 1;
  bw.Photometric = 0;
  // One bit per pixel makes each 8-pixel row a single byte, so 8 bytes cover the frame.
  bw.Data = Bytes(8, 0x5A);
  // The two frames differ in depth, photometric and compression, so changed bytes reach two
  // different decoding paths in one file.
  out.push_back({"tiff-two-frames", TestImages::Tiff({rgb, bw}), false});
  Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 1, 0,
               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0,
               2, 1, 0, 2, 0, 2, 2, 0, 0, 0, 0, 1};
  out.push_back({"bmp-rle8", bmp, false});
  out.push_back({"hdphoto", ReadFixture("gray8_8x8.jxr"), true});
  return out;
}

// Every test here decodes with the limit lowered to 16 MB, under the 64 MB
// allocation cap.
constexpr ULONGLONG kLimit = 16u << 20;

// The control for Mutants: if an untouched fixture failed to decode, its mutants would stop at the
// same point and test little behind it.
TEST(ImagingRobust, FixturesDecode) {
  LimitGuard limit(kLimit);
  for (const Fixture& f : Fixtures()) {
    ASSERT_FALSE(f.bytes.empty()) << f.name;
    std::uint64_t sum = 0;
    EXPECT_EQ(Exercise(f.bytes, &sum), S_OK) << f.name;
  }
}

TEST(ImagingRobust, Mutants) {
  // The fixtures are 8 x 8: a mutant that claims a large size is refused by the
  // size rule at once (the bombs test the large sizes).
  LimitGuard limit(64u << 10);
  // The fixed seed gives the same mutants on each run, so a failure can be repeated.
  std::mt19937 random(20261216);
  // One capture spans all fixtures, so the check at the end tells that something was printed, not
  // which mutant caused it.
  StderrCapture capture;
  for (const Fixture& f : Fixtures()) {
    const std::size_t n = f.bytes.size();
    std::vector<std::size_t> positions;
    if (f.sampleOnly) {
      // Twelve draws, possibly with repeats, give 36 decodes in place of three for each byte of
      // the file.
      for (int i = 0; i < 12; ++i) positions.push_back(random() % n);
    } else {
      for (std::size_t i = 0; i < n; ++i) positions.push_back(i);
    }
    std::uint64_t sum = 0;
    for (std::size_t i : positions) {
      // Lengths run from 0, the empty file, to n - 1, so the whole file is not among the prefixes.
      // The result is ignored here and below: a mutant may decode or fail, and the EXPECTs inside
      // Exercise judge the HRESULT.
      Exercise(Bytes(f.bytes.begin(), f.bytes.begin() + i), &sum);  // a prefix
      Bytes inverted = f.bytes;
      // Inverts all eight bits at position i, so 0x28 becomes 0xD7.
      inverted[i] = static_cast<std::uint8_t>(~inverted[i]);
      Exercise(inverted, &sum);
      Bytes flipped = f.bytes;
      // Flips one random bit at a random position unrelated to i, a smaller change than the
      // inversion and more likely to leave a plausible value.
      flipped[random() % n] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      Exercise(flipped, &sum);
    }
  }
  EXPECT_EQ(capture.Text(), "");
}

// ---- bombs ----

void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Overwrites four existing bytes, highest first, so b must already reach at + 4. For 1000000
  // (0x000F4240) it writes 00 0F 42 40.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Lays out length, type, data and CRC as PNG requires. The length counts the data alone, while the
// CRC covers type and data but not the length.
Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes out(4);
  PutBe32(out, 0, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  Bytes tail(4);
  PutBe32(tail, 0, static_cast<std::uint32_t>(crc));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// A PNG whose iCCP chunk inflates to 100 MB.
Bytes IccpBomb() {
  // Deflated a megabyte at a time, so the test itself stays under the cap.
  Bytes zeros(1u << 20, 0), packed, window(1u << 16);
  // Zeroing also clears the allocator fields, which tells zlib to use its default allocator.
  z_stream z{};
  deflateInit(&z, 9);
  for (int i = 0; i < 100; ++i) {
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    // Only the last of the 100 rounds finishes the stream; the others leave it open, so all the
    // zeros form one zlib stream.
    const int flush = i == 99 ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled window may mean that more output is waiting, so deflate runs again.
    // Space left over means this round's input has been taken in.
    do {
      z.next_out = window.data();
      z.avail_out = static_cast<uInt>(window.size());
      deflate(&z, flush);
      packed.insert(packed.end(), window.data(), window.data() + (window.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  const Bytes png = TestImages::Png(1, 1, PngOpt(0, 8), {1});
  // An iCCP chunk starts with a profile name, its zero terminator and a zero for the deflate
  // method; the compressed data follows directly.
  Bytes iccp = {'i', 'c', 'c', 0, 0};
  iccp.insert(iccp.end(), packed.begin(), packed.end());
  // The signature is 8 bytes and the IHDR chunk 25: 4 length, 4 type, 13 data and 4 CRC. iCCP has
  // to come before the image data, so it goes in right here.
  Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
  const Bytes chunk = PngChunk("iCCP", iccp);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// Finds a JPEG marker; returns its offset or npos.
std::size_t FindMarker(const Bytes& b, std::uint8_t marker, std::size_t from = 0) {
  // Compares neighbouring bytes without walking the segments. Writing the bound as i + 1 < size,
  // not i < size - 1, keeps an empty buffer from wrapping around.
  for (std::size_t i = from; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == marker) return i;
  }
  return std::string::npos;
}

// Encodes a real 8 x 8 image and then patches only the size in its frame header, so the rest of
// the file stays well formed. 0xC2 marks a progressive frame.
Bytes ProgressiveHuge() {
  TestImages::JpegOptions o;
  o.Progressive = true;
  Bytes jpeg = TestImages::Jpeg(8, 8, o, Gradient(8, 8, 3));
  const std::size_t sof = FindMarker(jpeg, 0xC2);
  // SOF: marker, length (2), precision (1), height (2), width (2).
  jpeg[sof + 5] = 0xFF, jpeg[sof + 6] = 0xDC;
  // 0xFFDC is 65500. At three bytes per pixel that square would take about 12.9 billion bytes, far
  // above the 16 MB limit.
  jpeg[sof + 7] = 0xFF, jpeg[sof + 8] = 0xDC;
  return jpeg;
}

// A progressive JPEG whose last scan is repeated until there are 10,000 scans.
Bytes ManyScans() {
  TestImages::JpegOptions o;
  o.Progressive = true;
  o.Components = 1;
  const Bytes jpeg = TestImages::Jpeg(8, 8, o, Gradient(8, 8, 1));
  std::size_t last = 0;
  // Restarting at + 2 steps past the marker just found; when the loop ends, last is the offset of
  // the final start-of-scan marker.
  for (std::size_t at = FindMarker(jpeg, 0xDA); at != std::string::npos; at = FindMarker(jpeg, 0xDA, at + 2)) last = at;
  const std::size_t end = jpeg.size() - 2;  // before EOI
  Bytes out(jpeg.begin(), jpeg.begin() + end);
  // Runs from the last start-of-scan marker up to the end marker. The copies are added after the
  // scans already present, and the end marker is written again once they are in place.
  const Bytes scan(jpeg.begin() + last, jpeg.begin() + end);
  for (int i = 0; i < 10000; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Width and height (tags 256 and 257) are both 2^31. Their product, 2^62, fits in 64 bits but
// would wrap to 0 in 32, so a size check done in 32 bits would let this file through.
Bytes TiffHuge() {
  TestImages::IfdBuilder b;
  b.SetPrefix(Bytes(16, 0));
  const int d = b.Begin();
  b.Add(d, 256, 4, 1, TestImages::U32({0x80000000u}));
  b.Add(d, 257, 4, 1, TestImages::U32({0x80000000u}));
  b.Add(d, 258, 3, 1, TestImages::U16({8}));
  b.Add(d, 262, 3, 1, TestImages::U16({1}));
  b.Add(d, 273, 4, 1, TestImages::U32({8}));
  b.Add(d, 278, 4, 1, TestImages::U32({0x80000000u}));
  b.Add(d, 279, 4, 1, TestImages::U32({0xFFFFFFFFu}));
  return b.Build();
}

// Writes a 14-byte file header and a 40-byte info header, which is why the pixel offset reads 54,
// then 64 zero bytes as a small body. put() stores the lowest byte first.
Bytes BmpWith(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t colors) {
  Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(width), 4);
  // The cast keeps the bit pattern of a negative height, so INT32_MIN is stored as 00 00 00 80.
  put(static_cast<std::uint32_t>(height), 4);
  put(1, 2);
  put(bits, 2);
  put(0, 4);
  put(0, 4);
  put(0, 4);
  put(0, 4);
  put(colors, 4);
  put(0, 4);
  b.resize(b.size() + 64, 0);
  return b;
}

Bytes HdPhotoHuge() {
  Bytes file = ReadFixture("gray8_8x8.jxr");
  // An empty result makes the ASSERT in BombsFailQuickly fail, so a fixture that cannot be read
  // does not go unnoticed.
  if (file.size() < 8) return {};
  // The file is laid out like a little-endian TIFF: bytes 4 to 7 hold the directory offset, and
  // there a 2-byte count is followed by 12-byte entries.
  const std::uint32_t offset = file[4] | (file[5] << 8) | (file[6] << 16) | (file[7] << 24);
  const unsigned count = file[offset] | (file[offset + 1] << 8);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t e = offset + 2 + 12 * i;
    const unsigned tag = file[e] | (file[e + 1] << 8);
    // These two tags hold the image width and height. Each entry keeps its 2-byte tag, and the
    // other 10 bytes are replaced.
    if (tag == 0xBC80 || tag == 0xBC81) {
      const Bytes entry = {4, 0, 1, 0, 0, 0, 0, 0, 0, 0x80};  // LONG, count 1, 2^31
      std::copy(entry.begin(), entry.end(), file.begin() + e + 2);
    }
  }
  return file;
}

// Returns an empty buffer when the package or the part cannot be read, which the caller takes as a
// reason to skip.
Bytes CorpusPart(const std::string& package, const std::string& part) {
  const Bytes zip = KorvTest::ReadFileBytes(package);
  if (zip.empty()) return {};
  CXPSReadArchive archive;
  if (FAILED(archive.SetStream(KorvTest::MakeReadStream(zip)))) return {};
  CComPtr<IXPSReadFile> file;
  file.p = new CXPSReadFile();
  if (FAILED(archive.ReadPart(file, part.c_str())) || file->IsEmpty() || FAILED(file->LoadAll())) return {};
  void* data = nullptr;
  ULONG size = 0;
  if (FAILED(file->GetBuffer(&data, &size)) || data == nullptr) return {};
  // Copies the data, since file and archive are both gone once the function returns.
  return Bytes(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
}

std::filesystem::path CorpusDir() {
  // A variable that is set but empty counts as unset, and the directory next to the source tree is
  // used.
  if (const char* env = std::getenv("KORV_CORPUS_DIR"); env != nullptr && *env != 0) return env;
  return KORV_SOURCE_DIR "/../shared/corpus";
}

TEST(ImagingRobust, BombsFailQuickly) {
  LimitGuard limit(kLimit);
  Bytes pngMillion = TestImages::Png(1, 1, PngOpt(0, 8), {1});
  // Width and height sit at offsets 16 and 20, after the 8-byte signature and the chunk's length
  // and type.
  PutBe32(pngMillion, 16, 1000000);
  PutBe32(pngMillion, 20, 1000000);
  const Bytes corpusPng = CorpusPart((CorpusDir() / "conformance/XPS/M2.18a.xps").string(),
                                     "/Documents/1/Resources/Images/BadApplesbyAnthonyPresley.png");
  struct Case {
    const char* name;
    Bytes bytes;
    HRESULT hr;  // S_OK: any failure (or a decode) will do
  };
  // Sizes over the limit expect the initialize failure, while broken structure expects the bad
  // image error. INT32_MIN belongs to the second group: its absolute value does not fit in 32
  // signed bits.
  const Case cases[] = {
      {"png-1000000-square", pngMillion, WINCODEC_ERR_COMPONENTINITIALIZEFAILURE},
      {"jpeg-progressive-65500-square", ProgressiveHuge(), WINCODEC_ERR_COMPONENTINITIALIZEFAILURE},
      {"jpeg-10000-scans", ManyScans(), WINCODEC_ERR_BADIMAGE},
      {"tiff-2^31-square", TiffHuge(), WINCODEC_ERR_COMPONENTINITIALIZEFAILURE},
      {"bmp-width-2^30", BmpWith(1 << 30, 1, 24, 0), WINCODEC_ERR_COMPONENTINITIALIZEFAILURE},
      {"bmp-height-int-min", BmpWith(1, INT32_MIN, 24, 0), WINCODEC_ERR_BADIMAGE},
      {"bmp-palette-2^31", BmpWith(1, 1, 8, 0x80000000u), WINCODEC_ERR_BADIMAGE},
      {"hdphoto-2^31-square", HdPhotoHuge(), WINCODEC_ERR_COMPONENTINITIALIZEFAILURE},
      {"png-iccp-100mb", IccpBomb(), S_OK},
  };
  // Starts after the bombs are built, so only output from decoding them counts.
  StderrCapture capture;
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    std::uint64_t sum = 0;
    const HRESULT hr = Exercise(c.bytes, &sum);
    if (c.hr != S_OK) {
      EXPECT_EQ(hr, c.hr) << c.name;
    }
  }
  // The corpus is optional, so this image is checked only when it could be read.
  if (!corpusPng.empty()) {
    std::uint64_t sum = 0;
    EXPECT_EQ(Exercise(corpusPng, &sum), WINCODEC_ERR_COMPONENTINITIALIZEFAILURE);
  }
  EXPECT_EQ(capture.Text(), "");
}

// ---- corpus ----

bool LooksLikeImage(const Bytes& b) {
  // A loose filter by leading bytes. Two letters are enough for BMP, so a part that is no image
  // may pass; the decoder then has to refuse it properly.
  static const std::vector<Bytes> signatures = {
      {0x89, 'P', 'N', 'G'}, {0xFF, 0xD8, 0xFF}, {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 0xBC}, {'B', 'M'}};
  for (const Bytes& s : signatures) {
    // The size test comes first, so std::equal does not read past the end of a short part.
    if (b.size() >= s.size() && std::equal(s.begin(), s.end(), b.begin())) return true;
  }
  return false;
}

// Calls visit(part name, bytes) for every part of the package that starts with
// an image signature, reading the archive once.
template <class F>
void ForEachImagePart(const std::filesystem::path& package, F&& visit) {
  const Bytes zip = KorvTest::ReadFileBytes(package.string());
  CXPSReadArchive archive;
  if (zip.empty() || FAILED(archive.SetStream(KorvTest::MakeReadStream(zip)))) return;
  std::vector<std::string> names;
  // The names are all collected before the first part is read, so the enumeration is not mixed
  // with reads. The cap ends the loop even if the archive keeps returning names.
  for (int i = 0; i < 10000; ++i) {
    CStringA name;
    if (FAILED(archive.NextPartName(&name)) || name.IsEmpty()) break;
    names.emplace_back(name.GetString());
  }
  for (const std::string& name : names) {
    CComPtr<IXPSReadFile> file;
    file.p = new CXPSReadFile();
    // An unreadable part is skipped and the remaining ones are still visited.
    if (FAILED(archive.ReadPart(file, name.c_str())) || file->IsEmpty() || FAILED(file->LoadAll())) continue;
    void* data = nullptr;
    ULONG size = 0;
    if (FAILED(file->GetBuffer(&data, &size)) || data == nullptr) continue;
    const Bytes bytes(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
    if (LooksLikeImage(bytes)) visit(name, bytes);
  }
}

TEST(ImagingRobust, CorpusImageParts) {
  const std::filesystem::path root = CorpusDir();
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  LimitGuard limit(kLimit);
  int images = 0, decoded = 0;
  StderrCapture capture;
  std::vector<std::filesystem::path> packages;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".xps") packages.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting gives the same sequence of packages on
  // each run.
  std::sort(packages.begin(), packages.end());
  for (const auto& package : packages) {
    ForEachImagePart(package, [&](const std::string&, const Bytes& bytes) {
      ++images;
      std::uint64_t sum = 0;
      // A failed decode is only counted, not reported, since the corpus may hold images that are
      // refused.
      if (SUCCEEDED(Exercise(bytes, &sum))) ++decoded;
    });
  }
  EXPECT_EQ(capture.Text(), "");
  // Catches a corpus directory that exists but yields no images, where the test would otherwise
  // pass without decoding anything.
  EXPECT_GT(images, 0);
  RecordProperty("images", images);
  RecordProperty("decoded", decoded);
  std::printf("corpus: %d image parts, %d decoded\n", images, decoded);
}

// hr belongs to the last step tried, so S_OK means that both opening and decoding worked. The type
// stays Undetected if opening fails, and the size stays 0 x 0 unless a bitmap was produced.
struct SCorpusImage {
  std::string part;
  HRESULT hr;
  EBitmapContainerType type;
  SBitmapSize size;
};

// Every image part of one package, decoded to a bitmap.
std::vector<SCorpusImage> DecodePackage(const std::filesystem::path& package) {
  std::vector<SCorpusImage> out;
  ForEachImagePart(package, [&](const std::string& name, const Bytes& bytes) {
    SCorpusImage image{name, E_FAIL, EBitmapContainerType::Undetected, {0, 0}};
    IStream* stream = ImagingTest::MakeStream(bytes);
    IBitmapContainer* container = nullptr;
    image.hr = CreateBitmapDecoder(stream, &container);
    if (SUCCEEDED(image.hr)) {
      image.type = container->GetContainerType();
      IBitmap* bitmap = nullptr;
      image.hr = container->GetBitmap(&bitmap);
      if (SUCCEEDED(image.hr)) {
        bitmap->GetSize(&image.size);
        bitmap->Release();
      }
      container->Release();
    }
    stream->Release();
    out.push_back(image);
  });
  return out;
}

TEST(ImagingRobust, NamedCorpusImagesDecode) {
  const std::filesystem::path root = CorpusDir();
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  LimitGuard limit(kLimit);
  // M2.37a's CCITT G4 TIFF and its baseline JPEG (584 x 713, three components).
  bool g4 = false;
  int jpegs = 0;
  for (const SCorpusImage& image : DecodePackage(root / "conformance/XPS/M2.37a.xps")) {
    // Found by type and size, not by name. As the size is known only after a successful decode, a
    // broken TIFF matches nothing and g4 stays false.
    if (image.type == EBitmapContainerType::TIFF && image.size.Width == 256 && image.size.Height == 170) {
      g4 = image.hr == S_OK;
    }
    // Found by name, so a decode failure shows up as a wrong hr, while a missing part shows up in
    // the count below.
    if (image.part == "/Documents/1/Resources/Images/Leaf.JPG") {
      ++jpegs;
      EXPECT_EQ(image.hr, S_OK) << image.part;
      EXPECT_EQ(image.type, EBitmapContainerType::JPEG) << image.part;
      EXPECT_EQ(image.size.Width, 584u) << image.part;
      EXPECT_EQ(image.size.Height, 713u) << image.part;
    }
  }
  EXPECT_TRUE(g4);
  EXPECT_EQ(jpegs, 1) << "M2.37a's JPEG was not found";
  // The minbar files: the large palette PNG and the RGB TIFF decode.
  bool png = false, tiff = false;
  for (const auto& entry : std::filesystem::directory_iterator(root / "minbar")) {
    if (entry.path().extension() != ".xps") continue;
    for (const SCorpusImage& image : DecodePackage(entry.path())) {
      // Once true, the flag stays true, so one matching image in one of the minbar packages is
      // enough; the same holds for the TIFF.
      if (image.hr == S_OK && image.size.Width == 1600 && image.size.Height == 1200) png = png || image.type == EBitmapContainerType::PNG;
      if (image.hr == S_OK && image.size.Width == 808 && image.size.Height == 178) tiff = tiff || image.type == EBitmapContainerType::TIFF;
    }
  }
  EXPECT_TRUE(png);
  EXPECT_TRUE(tiff);
}

}  // namespace
