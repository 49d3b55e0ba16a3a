// The encoding container: construction, the options it writes, round trips
// per container type, the BGR fallback, frames from memory and streams, and
// the refusals that must leave the output as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CTestBitmap.h"
#include "CUnknownImplT.h"
#include "IBitmapContainer.h"
#include "IBitmapConverter.h"
#include "ImagingTestSupport.h"
#include "TestFormats.h"
#include "TestImages.h"
#include "TestProfiles.h"
#include "com/ComClasses.h"

using namespace Korv;
using Korv::Test::CTestBitmap;
using TestImages::Bytes;

namespace {

// ---- a factory that records the options written and can lie about formats ----

struct SRecord {
  // One entry per option, in the order written. The value text starts with the variant's type, so
  // an option sent with the right number but the wrong VARTYPE still fails the comparison.
  std::vector<std::string> writes;  // "name=value"
  // Set this after an SRecording exists: its constructor resets the whole record and would clear
  // the flag.
  bool otherFormat = false;         // SetPixelFormat answers with another GUID
  int pixelsWritten = 0;
};
// Global because the class override is a plain function with no context argument. SRecording
// resets it around each use.
SRecord g_record;

// Keeps only the low byte of each character, which is enough for ASCII option names.
std::string Narrow(const WCHAR* name) {
  std::string out;
  for (; *name != 0; ++name) out += static_cast<char>(*name);
  return out;
}

// Notes each option as text in g_record, then passes the call to the real property bag. It takes
// over the caller's reference to `inner`: the constructor adds none and the destructor releases
// it. The frame, encoder and factory wrappers below follow the same ownership rule.
class CRecordingBag : public CUnknownImplT<IPropertyBag2, IID_IPropertyBag2> {
 public:
  explicit CRecordingBag(IPropertyBag2* inner) : m_inner(inner) {}
  ~CRecordingBag() override { m_inner->Release(); }
  HRESULT Read(ULONG c, PROPBAG2* p, IUnknown* e, VARIANT* v, HRESULT* r) override {
    return m_inner->Read(c, p, e, v, r);
  }
  HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) override {
    // Recorded before forwarding, so an option that the component refuses is still seen. The "JPEG
    // NaN" case depends on this: it expects both the entry and the failure.
    for (ULONG i = 0; i < count; ++i) {
      // Stays "?" for a variant type not handled below, so an unexpected type shows up as a
      // mismatch instead of being dropped.
      char text[64] = "?";
      const VARIANT& v = values[i];
      // %g drops trailing zeros: 0.25 is recorded as "R4 0.25" and 1.0 as "R4 1", the spelling the
      // expected strings use.
      if (v.vt == VT_R4) std::snprintf(text, sizeof text, "R4 %g", double(v.fltVal));
      if (v.vt == VT_UI1) std::snprintf(text, sizeof text, "UI1 %u", unsigned(v.bVal));
      // VARIANT_TRUE is -1, so a true option reads "BOOL -1", not "BOOL 1".
      if (v.vt == VT_BOOL) std::snprintf(text, sizeof text, "BOOL %d", int(v.boolVal));
      g_record.writes.push_back(Narrow(properties[i].pstrName) + "=" + text);
    }
    return m_inner->Write(count, properties, values);
  }

 private:
  IPropertyBag2* m_inner;
};

// Forwards to the real frame, with two additions: it counts WritePixels calls and, on request,
// misreports the pixel format that was granted.
class CRecordingFrame : public CUnknownImplT<IWICBitmapFrameEncode, IID_IWICBitmapFrameEncode> {
 public:
  explicit CRecordingFrame(IWICBitmapFrameEncode* inner) : m_inner(inner) {}
  ~CRecordingFrame() override { m_inner->Release(); }
  HRESULT Initialize(IPropertyBag2* o) override { return m_inner->Initialize(o); }
  HRESULT SetSize(UINT w, UINT h) override { return m_inner->SetSize(w, h); }
  HRESULT SetResolution(double x, double y) override { return m_inner->SetResolution(x, y); }
  HRESULT SetPixelFormat(WICPixelFormatGUID* f) override {
    const HRESULT hr = m_inner->SetPixelFormat(f);
    // The real frame has already been given the requested format, and its result is still
    // returned. The caller therefore sees success together with a different GUID, and can notice
    // only by comparing the GUID, not by testing the HRESULT.
    if (g_record.otherFormat) *f = GUID_WICPixelFormat8bppGray;
    return hr;
  }
  HRESULT SetColorContexts(UINT c, IWICColorContext** x) override { return m_inner->SetColorContexts(c, x); }
  HRESULT WritePixels(UINT l, UINT s, UINT n, BYTE* p) override {
    // Counts calls, not pixels, and before forwarding, so a write that fails is counted too. Zero
    // means that no pixel data was even offered.
    ++g_record.pixelsWritten;
    return m_inner->WritePixels(l, s, n, p);
  }
  HRESULT Commit() override { return m_inner->Commit(); }

 private:
  IWICBitmapFrameEncode* m_inner;
};

// Its part is CreateNewFrame, which hands out the recording frame and bag in place of the real
// ones; the other calls pass through unchanged.
class CRecordingEncoder : public CUnknownImplT<IWICBitmapEncoder, IID_IWICBitmapEncoder> {
 public:
  explicit CRecordingEncoder(IWICBitmapEncoder* inner) : m_inner(inner) {}
  ~CRecordingEncoder() override { m_inner->Release(); }
  HRESULT Initialize(IStream* s, WICBitmapEncoderCacheOption o) override { return m_inner->Initialize(s, o); }
  HRESULT GetContainerFormat(GUID* f) override { return m_inner->GetContainerFormat(f); }
  HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** bag) override {
    IWICBitmapFrameEncode* innerFrame = nullptr;
    IPropertyBag2* innerBag = nullptr;
    const HRESULT hr = m_inner->CreateNewFrame(&innerFrame, &innerBag);
    // On failure no wrappers are made and the caller's pointers stay as they were.
    if (FAILED(hr)) return hr;
    *frame = new CRecordingFrame(innerFrame);
    *bag = new CRecordingBag(innerBag);
    return hr;
  }
  HRESULT Commit() override { return m_inner->Commit(); }

 private:
  IWICBitmapEncoder* m_inner;
};

// Wraps the real imaging factory so that the encoders it creates are recording ones. Decoders,
// converters, palettes and bitmaps come straight from the real factory, so reading a file back is
// not affected by a recording.
class CRecordingFactory : public CUnknownImplT<IWICImagingFactory, IID_IWICImagingFactory> {
 public:
  explicit CRecordingFactory(IWICImagingFactory* inner) : m_inner(inner) {}
  ~CRecordingFactory() override { m_inner->Release(); }
  HRESULT CreateDecoderFromStream(IStream* s, const GUID* v, WICDecodeOptions o, IWICBitmapDecoder** d) override {
    return m_inner->CreateDecoderFromStream(s, v, o, d);
  }
  HRESULT CreateEncoder(REFGUID container, const GUID* v, IWICBitmapEncoder** encoder) override {
    IWICBitmapEncoder* inner = nullptr;
    const HRESULT hr = m_inner->CreateEncoder(container, v, &inner);
    if (FAILED(hr)) return hr;
    *encoder = new CRecordingEncoder(inner);
    return hr;
  }
  HRESULT CreatePalette(IWICPalette** p) override { return m_inner->CreatePalette(p); }
  HRESULT CreateFormatConverter(IWICFormatConverter** c) override { return m_inner->CreateFormatConverter(c); }
  HRESULT CreateColorContext(IWICColorContext** c) override { return m_inner->CreateColorContext(c); }
  HRESULT CreateBitmapFromSource(IWICBitmapSource* s, WICBitmapCreateCacheOption o, IWICBitmap** b) override {
    return m_inner->CreateBitmapFromSource(s, o, b);
  }

 private:
  IWICImagingFactory* m_inner;
};

// The creation function registered for CLSID_WICImagingFactory. It makes the real factory, wraps
// it, and answers the request through QueryInterface. That call adds the caller's reference, so
// the Release afterwards drops only the one held here; if the interface is refused, that Release
// destroys the wrapper and the real factory with it.
HRESULT CreateRecordingFactory(REFIID riid, void** object) {
  IWICImagingFactory* inner = nullptr;
  HRESULT hr = WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&inner));
  if (FAILED(hr)) return hr;
  auto* factory = new CRecordingFactory(inner);
  hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

// Scope guard for the override. Create it before the call under test, and read g_record while it
// is alive, since the destructor clears the record. Being a destructor, it also removes the
// override when an ASSERT leaves the test early, so later tests get the real factory.
struct SRecording {
  SRecording() {
    g_record = SRecord();
    CoSetClassOverride(CLSID_WICImagingFactory, CreateRecordingFactory);
  }
  ~SRecording() {
    CoSetClassOverride(CLSID_WICImagingFactory, nullptr);
    g_record = SRecord();
  }
};

// ---- bitmaps and comparisons ----

IBitmap* MakeBitmap(const SPixelFormat& format, UINT width, UINT height, unsigned seed,
                    SResolution resolution = {150, 75}) {
  IBitmap* bitmap = nullptr;
  EXPECT_EQ(CreateBitmap(format, SBitmapSize{width, height}, resolution, &bitmap), S_OK);
  void* data = nullptr;
  std::uint64_t size = 0;
  bitmap->Lock(&data, &size);
  // The state depends on the seed alone, so a given seed, format and size produce the same bytes
  // on each run. The unsigned arithmetic wraps at 32 bits by design.
  std::uint32_t state = seed * 2654435761u + 1;
  // Fills the whole locked size: alpha and any padding at the row ends get noise as well.
  // Comparisons therefore have to skip padding, as Canonical does.
  for (std::uint64_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of such a generator repeat with a very short
    // period.
    static_cast<BYTE*>(data)[i] = static_cast<BYTE>(state >> 16);
  }
  bitmap->Unlock();
  return bitmap;
}

// Element values in the order R, G, B (or gray), then alpha, row by row.
std::vector<std::uint32_t> Canonical(IBitmap* bitmap) {
  SPixelFormat f;
  SBitmapSize size;
  std::uint64_t stride = 0;
  EXPECT_EQ(bitmap->GetPixelFormat(&f), S_OK);
  EXPECT_EQ(bitmap->GetSize(&size), S_OK);
  EXPECT_EQ(bitmap->GetStride(&stride), S_OK);
  // The channel positions in memory, listed in output order. For kBGRA64 the colours give {0, 1,
  // 2}, the exchange makes {2, 1, 0}, and alpha comes last: {2, 1, 0, 3}. A BGR and an RGB bitmap
  // with the same colours thus yield equal vectors.
  std::vector<std::uint64_t> order;
  for (std::uint64_t k = 0; k < f.ChannelCount; ++k)
    if (f.AlphaMode == EAlphaMode::None || k != f.AlphaIndex) order.push_back(k);
  // Done while the list holds colours only, so the first and third entries are blue and red
  // wherever alpha sits in memory.
  if (f.ColorModel == EColorModel::BGR) std::swap(order[0], order[2]);
  if (f.AlphaMode != EAlphaMode::None) order.push_back(f.AlphaIndex);
  void* data = nullptr;
  std::uint64_t locked = 0;
  EXPECT_EQ(bitmap->Lock(&data, &locked), S_OK);
  std::vector<std::uint32_t> out;
  for (std::uint32_t y = 0; y < size.Height; ++y)
    for (std::uint32_t x = 0; x < size.Width; ++x)
      for (std::uint64_t k : order) {
        // Rows are found by stride, so padding is never read. In kBGR48, the red of the second
        // pixel in a row lies (1 * 3 + 2) * 2 = 10 bytes in.
        const BYTE* p = static_cast<BYTE*>(data) + y * stride + (x * f.ChannelCount + k) * f.BytesPerChannel;
        // Zeroed first, since a channel of one or two bytes fills only the low part on a
        // little-endian machine. Float channels come out as bit patterns, so equality on them is
        // exact. Channels may be at most four bytes wide.
        std::uint32_t v = 0;
        std::memcpy(&v, p, f.BytesPerChannel);
        out.push_back(v);
      }
  bitmap->Unlock();
  return out;
}

// Copies any bytes into a new lockable stream, which the caller must release. Nothing here is
// specific to profiles: FramesFromStreams uses it for pixels.
ILockStream* ProfileStream(const Bytes& profile) {
  ILockStream* stream = nullptr;
  EXPECT_EQ(CreateLockStream(profile.size(), &stream), S_OK);
  void* data = nullptr;
  std::uint64_t size = 0;
  stream->Lock(&data, &size);
  std::memcpy(data, profile.data(), profile.size());
  stream->Unlock();
  return stream;
}

// Returns a copy of the container's whole stream buffer, so it can serve as a snapshot to compare
// before and after a call. The length is the locked size, which need not be the length of the
// encoded file: an encoder without frames already gives 4096 bytes.
Bytes StreamBytes(IBitmapContainer* container) {
  IStream* stream = nullptr;
  EXPECT_EQ(container->GetStream(&stream), S_OK);
  ILockStream* lockable = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&lockable)), S_OK);
  void* data = nullptr;
  std::uint64_t size = 0;
  lockable->Lock(&data, &size);
  // Copied while the lock is held, because the pointer belongs to the lock.
  Bytes out(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
  lockable->Unlock();
  lockable->Release();
  stream->Release();
  return out;
}

// The bitmap of frame `index` of a file.
IBitmap* DecodeFrame(const Bytes& file, UINT index = 0, UINT* frames = nullptr) {
  IStream* stream = ImagingTest::MakeStream(file);
  IBitmapContainer* container = nullptr;
  IBitmap* bitmap = nullptr;
  EXPECT_EQ(CreateBitmapDecoder(stream, &container), S_OK);
  // Released before any frame is read, so the decoder has to hold its own reference to the stream.
  stream->Release();
  // The failed EXPECT above does not stop the test; callers check for null before they use the
  // bitmap.
  if (container == nullptr) return nullptr;
  if (frames != nullptr) container->GetFrameCount(frames);
  EXPECT_EQ(container->GetFrame(index, &bitmap), S_OK);
  // The returned bitmap outlives its container here, and the caller owns it.
  container->Release();
  return bitmap;
}

// The values are channel count, bytes per channel, channel type, alpha mode, alpha index and
// colour model. With EAlphaMode::None the index 0 has no meaning, so test the mode before the
// index.
constexpr SPixelFormat kBGR48 = {3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::BGR};
constexpr SPixelFormat kBGRA64 = {4, 2, EChannelType::UInt16, EAlphaMode::Straight, 3, EColorModel::BGR};
constexpr SPixelFormat kGray16 = {1, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::Gray};

// ---- construction ----

TEST(BitmapEncoder, ConstructionRefusals) {
  IBitmap* bitmap = MakeBitmap(Korv::Test::kBGR24, 2, 2, 1);
  // A non-null marker that is never dereferenced. Finding it unchanged after a refusal shows that
  // the output pointer was not written, not even with null.
  IBitmapContainer* sentinel = reinterpret_cast<IBitmapContainer*>(0x10);
  // The first two rows have a type outside the enumeration and a valid compression; the others
  // have a bad compression. The last row repeats compression 4 with a different type, so the check
  // must not depend on type 3.
  const struct {
    int type;
    int compression;
  } cases[] = {{5, 0}, {-1, 0}, {3, 4}, {3, -1}, {1, 4}};
  for (const auto& c : cases) {
    IBitmapContainer* out = sentinel;
    EXPECT_EQ(CreateBitmapEncoder(bitmap, static_cast<EBitmapContainerType>(c.type), 1.0f, 1.0f,
                                  static_cast<ETiffCompression>(c.compression), nullptr, &out),
              E_INVALIDARG)
        << c.type << " " << c.compression;
    EXPECT_EQ(out, sentinel);
  }
  EXPECT_EQ(CreateBitmapEncoder(bitmap, EBitmapContainerType::PNG, 1, 1, ETiffCompression::None, nullptr, nullptr),
            E_POINTER);
  bitmap->Release();
}

// Encodes one bitmap with different settings and compares the exact list of options written.
// Qualities are clamped to 0..1: -0.2 is written as 0 and 7.0 as 1. HD Photo gets Lossless from
// quality 1 upwards and no option below that, while PNG and BMP get none even though a TIFF
// compression is passed.
TEST(BitmapEncoder, OptionsWritten) {
  const struct {
    const char* label;
    EBitmapContainerType type;
    float imageQuality, compressionQuality;
    ETiffCompression tiff;
    // Order matters: for TIFF the method comes before the quality.
    std::vector<std::string> expected;
    // NaN survives the clamping. For JPEG it reaches the property bag and the call fails; for HD
    // Photo it is not treated as lossless, so nothing is written and the call succeeds.
    HRESULT hr;
  } cases[] = {
      {"HD Photo 1.5", EBitmapContainerType::HDPhoto, 1.5f, 0.5f, ETiffCompression::None, {"Lossless=BOOL -1"}, S_OK},
      {"HD Photo 0.99", EBitmapContainerType::HDPhoto, 0.99f, 0.5f, ETiffCompression::None, {}, S_OK},
      {"JPEG -0.2", EBitmapContainerType::JPEG, -0.2f, 0.5f, ETiffCompression::None, {"ImageQuality=R4 0"}, S_OK},
      {"TIFF RLE", EBitmapContainerType::TIFF, 0.5f, 0.25f, ETiffCompression::RLE,
       {"TiffCompressionMethod=UI1 5", "CompressionQuality=R4 0.25"}, S_OK},
      {"TIFF ZIP clamped", EBitmapContainerType::TIFF, 0.5f, 7.0f, ETiffCompression::ZIP,
       {"TiffCompressionMethod=UI1 6", "CompressionQuality=R4 1"}, S_OK},
      {"PNG", EBitmapContainerType::PNG, 0.5f, 0.5f, ETiffCompression::ZIP, {}, S_OK},
      {"BMP", EBitmapContainerType::BMP, 0.5f, 0.5f, ETiffCompression::ZIP, {}, S_OK},
      {"JPEG NaN", EBitmapContainerType::JPEG, std::nanf(""), 0.5f, ETiffCompression::None, {"ImageQuality=R4 nan"},
       E_INVALIDARG},
      {"HD Photo NaN", EBitmapContainerType::HDPhoto, std::nanf(""), 0.5f, ETiffCompression::None, {}, S_OK},
  };
  IBitmap* bitmap = MakeBitmap(Korv::Test::kBGR24, 3, 2, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new recording per case, made before the encoder, so that entries from the previous case do
    // not carry over.
    SRecording recording;
    IBitmapContainer* out = nullptr;
    EXPECT_EQ(CreateBitmapEncoder(bitmap, c.type, c.imageQuality, c.compressionQuality, c.tiff, nullptr, &out), c.hr);
    EXPECT_EQ(g_record.writes, c.expected);
    if (out != nullptr) out->Release();
  }
  bitmap->Release();
}

// The frame reports success but answers with 8bppGray for a BGR24 bitmap. Writing on would store
// colour bytes under a gray format, so the encoder has to compare the GUID and stop before the
// first WritePixels.
TEST(BitmapEncoder, AnotherFormatGrantedWritesNothing) {
  SRecording recording;
  g_record.otherFormat = true;
  IBitmap* bitmap = MakeBitmap(Korv::Test::kBGR24, 3, 2, 2);
  IBitmapContainer* out = nullptr;
  EXPECT_EQ(CreateBitmapEncoder(bitmap, EBitmapContainerType::PNG, 1, 1, ETiffCompression::None, nullptr, &out),
            WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_record.pixelsWritten, 0);
  bitmap->Release();
}

// ---- per type ----

TEST(BitmapEncoder, EachTypeReadsBack) {
  const struct {
    EBitmapContainerType type;
    float quality;
    // Whether the pixels must match exactly. JPEG, and HD Photo below quality 1, change them, so
    // for those only the container's properties are checked.
    bool lossless;
    // Whether a profile is supplied, and so expected back. Rows with false also check that no
    // profile is reported when none was given.
    bool profile;
  } cases[] = {
      {EBitmapContainerType::PNG, 0.9f, true, true},
      {EBitmapContainerType::TIFF, 0.9f, true, true},
      {EBitmapContainerType::BMP, 0.9f, true, false},
      {EBitmapContainerType::JPEG, 0.9f, false, true},
      {EBitmapContainerType::HDPhoto, 1.0f, true, true},
      {EBitmapContainerType::HDPhoto, 0.9f, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " " + std::to_string(c.quality));
    IBitmap* bitmap = MakeBitmap(Korv::Test::kBGR24, 5, 3, 3);
    // The profile's header carries the time it was made: take it once.
    const Bytes expected = TestProfiles::SRgb();
    ILockStream* profile = c.profile ? ProfileStream(expected) : nullptr;
    IBitmapContainer* container = nullptr;
    ASSERT_EQ(CreateBitmapEncoder(bitmap, c.type, c.quality, 1.0f, ETiffCompression::LZW, profile, &container), S_OK);
    EXPECT_EQ(container->GetContainerType(), c.type);
    UINT frames = 0;
    EXPECT_EQ(container->GetFrameCount(&frames), S_OK);
    EXPECT_EQ(frames, 1u);
    IBitmap* decoded = nullptr;
    ASSERT_EQ(container->GetBitmap(&decoded), S_OK);
    SResolution resolution;
    decoded->GetResolution(&resolution);
    // A tolerance is needed because PNG and BMP store whole pixels per metre: 150 dpi is 5905.5,
    // stored as 5906, which reads back as about 150.01.
    EXPECT_NEAR(resolution.X, 150, 0.5);
    EXPECT_NEAR(resolution.Y, 75, 0.5);
    if (c.lossless) { EXPECT_EQ(Canonical(decoded), Canonical(bitmap)); }
    decoded->Release();
    if (c.lossless) {
      // Decodes a copy of the bytes with a separate decoder. This shows that the stream holds a
      // complete file, beyond what the encoder's own view returned above.
      IBitmap* again = DecodeFrame(StreamBytes(container));
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(Canonical(again), Canonical(bitmap));
      again->Release();
    }
    EXPECT_EQ(container->HasColorProfile(), c.profile ? TRUE : FALSE);
    if (c.profile) {
      ILockStream* read = nullptr;
      ASSERT_EQ(container->GetColorProfile(&read), S_OK);
      void* data = nullptr;
      std::uint64_t size = 0;
      read->Lock(&data, &size);
      // The returned stream may be longer than the profile, so only the leading bytes are
      // compared, after checking that there are enough of them.
      ASSERT_GE(size, expected.size());
      EXPECT_EQ(0, std::memcmp(data, expected.data(), expected.size()));
      read->Unlock();
      read->Release();
      profile->Release();
    }
    container->Release();
    bitmap->Release();
  }
}

// The page parser's request on systems older than Vista: linear float RGB,
// with and without straight alpha, made sRGB in 16 bits, then written as a
// lossless HD Photo. The file read back holds exactly the 16-bit bitmap.
TEST(BitmapEncoder, PreVistaHdPhotoRequest) {
  IBitmapConverter* converter = nullptr;
  ASSERT_EQ(CreateBitmapConverter(&converter), S_OK);
  const SPixelFormat sources[] = {
      {3, 4, EChannelType::Float, EAlphaMode::None, 0, EColorModel::RGB},
      {4, 4, EChannelType::Float, EAlphaMode::Straight, 3, EColorModel::RGB},
  };
  for (const SPixelFormat& format : sources) {
    SCOPED_TRACE(format.ChannelCount);
    IBitmap* linear = nullptr;
    // Neither 19 nor 17 is a multiple of 16, the macroblock size of HD Photo, so the right and
    // bottom edges fall in partly filled blocks.
    ASSERT_EQ(CreateBitmap(format, SBitmapSize{19, 17}, SResolution{96, 96}, &linear), S_OK);
    void* data = nullptr;
    std::uint64_t size = 0;
    ASSERT_EQ(linear->Lock(&data, &size), S_OK);
    for (std::uint64_t i = 0; i < size / 4; ++i) {
      // The product is 64-bit, and the remainder spreads the values over 0 to 1 inclusive: i = 1
      // leaves 978, giving 0.978, and i = 2 leaves 955, giving 0.955. Alpha samples are filled the
      // same way.
      const float v = static_cast<float>((i * 2654435761u) % 1001) / 1000.0f;  // 0 to 1
      std::memcpy(static_cast<BYTE*>(data) + i * 4, &v, 4);
    }
    linear->Unlock();
    IBitmap* wide = nullptr;
    ASSERT_EQ(converter->LinearToSRGBBitmap(linear, EChannelType::UInt16, EColorModel::RGB, &wide), S_OK);
    SPixelFormat wideFormat;
    wide->GetPixelFormat(&wideFormat);
    // The exact comparison below relies on integer samples of 16 bits, so stop here if the
    // converter returned another depth.
    ASSERT_EQ(wideFormat.BytesPerChannel, 2u);
    IBitmapContainer* container = nullptr;
    ASSERT_EQ(CreateBitmapEncoder(wide, EBitmapContainerType::HDPhoto, 1.0f, 1.0f, ETiffCompression::None, nullptr,
                                  &container),
              S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(container->GetStream(&stream), S_OK);
    // The encoder goes away before decoding, so the stream must stay valid through this reference
    // alone.
    container->Release();
    IBitmapContainer* decoder = nullptr;
    ASSERT_EQ(CreateBitmapDecoder(stream, &decoder), S_OK);
    EXPECT_EQ(decoder->GetContainerType(), EBitmapContainerType::HDPhoto);
    IBitmap* decoded = nullptr;
    ASSERT_EQ(decoder->GetBitmap(&decoded), S_OK);
    SPixelFormat decodedFormat;
    decoded->GetPixelFormat(&decodedFormat);
    // Compared apart from the pixels: Canonical hides the channel order, so only this check would
    // notice a change of colour model.
    EXPECT_EQ(decodedFormat, wideFormat);
    EXPECT_EQ(Canonical(decoded), Canonical(wide));
    decoded->Release();
    decoder->Release();
    stream->Release();
    wide->Release();
    linear->Release();
  }
  converter->Release();
}

// Float samples are rounded by the HD Photo coder even at its finest step: at
// quality 1 (lossless) such a bitmap is refused rather than written lossy; below
// it the file is written and reads back close.
TEST(BitmapEncoder, HdPhotoLosslessRefusesFloat) {
  const SPixelFormat format = {4, 4, EChannelType::Float, EAlphaMode::Straight, 3, EColorModel::RGB};
  IBitmap* bitmap = nullptr;
  ASSERT_EQ(CreateBitmap(format, SBitmapSize{4, 3}, SResolution{96, 96}, &bitmap), S_OK);
  void* data = nullptr;
  std::uint64_t size = 0;
  ASSERT_EQ(bitmap->Lock(&data, &size), S_OK);
  for (std::uint64_t i = 0; i < size / 4; ++i) {
    // Cycles through 0.25, 0.5 and 0.75, all exactly representable as floats.
    const float v = 0.25f + 0.5f * static_cast<float>(i % 3) / 2.0f;
    std::memcpy(static_cast<BYTE*>(data) + i * 4, &v, 4);
  }
  bitmap->Unlock();
  IBitmapContainer* container = reinterpret_cast<IBitmapContainer*>(0x10);
  EXPECT_EQ(CreateBitmapEncoder(bitmap, EBitmapContainerType::HDPhoto, 1.0f, 1.0f, ETiffCompression::None, nullptr,
                                &container),
            WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  EXPECT_EQ(container, reinterpret_cast<IBitmapContainer*>(0x10));  // untouched
  // Clear the marker, so that a later mistake cannot use 0x10 as an object.
  container = nullptr;
  ASSERT_EQ(CreateBitmapEncoder(bitmap, EBitmapContainerType::HDPhoto, 0.9f, 1.0f, ETiffCompression::None, nullptr,
                                &container),
            S_OK);
  IBitmap* decoded = nullptr;
  ASSERT_EQ(container->GetBitmap(&decoded), S_OK);
  SPixelFormat decodedFormat;
  decoded->GetPixelFormat(&decodedFormat);
  EXPECT_EQ(decodedFormat, format);
  void* back = nullptr;
  std::uint64_t backSize = 0;
  ASSERT_EQ(decoded->Lock(&back, &backSize), S_OK);
  ASSERT_GE(backSize, size);
  // Both buffers are read at the same offsets without regard to stride. This needs equal strides
  // in the two bitmaps; a row of pixels takes 4 * 4 * 4 = 64 bytes.
  for (std::uint64_t i = 0; i < size / 4; ++i) {
    float want = 0, got = 0;
    std::memcpy(&want, static_cast<BYTE*>(data) + i * 4, 4);
    std::memcpy(&got, static_cast<BYTE*>(back) + i * 4, 4);
    // Quality 0.9 is lossy, so the samples are close but not equal.
    EXPECT_NEAR(got, want, 0.02) << i;
  }
  decoded->Unlock();
  decoded->Release();
  container->Release();
  bitmap->Release();
}

// BGR formats without a row of their own are written as RGB with red and blue
// exchanged, so the file holds the bitmap's colours.
TEST(BitmapEncoder, BgrFallbackKeepsColours) {
  for (const SPixelFormat& format : {kBGR48, kBGRA64}) {
    for (EBitmapContainerType type : {EBitmapContainerType::PNG, EBitmapContainerType::TIFF}) {
      SCOPED_TRACE(std::to_string(format.ChannelCount) + " " + std::to_string(static_cast<int>(type)));
      IBitmap* bitmap = MakeBitmap(format, 4, 3, 5);
      // Taken before encoding, so it serves both as the expected content of the file and as proof
      // that the source was not exchanged in place.
      const std::vector<std::uint32_t> before = Canonical(bitmap);
      IBitmapContainer* container = nullptr;
      ASSERT_EQ(CreateBitmapEncoder(bitmap, type, 1, 1, ETiffCompression::None, nullptr, &container), S_OK);
      IBitmap* decoded = DecodeFrame(StreamBytes(container));
      ASSERT_NE(decoded, nullptr);
      EXPECT_EQ(Canonical(decoded), before);
      // The caller's pixels are not touched.
      EXPECT_EQ(Canonical(bitmap), before);
      decoded->Release();
      container->Release();
      bitmap->Release();
    }
  }
  // From memory there is no fallback.
  IBitmapContainer* container = nullptr;
  // Created without a bitmap, so that the refusal below comes from AddFrameFromMemory and not from
  // construction.
  ASSERT_EQ(CreateBitmapEncoder(nullptr, EBitmapContainerType::PNG, 1, 1, ETiffCompression::None, nullptr,
                                &container),
            S_OK);
  // 6 bytes per pixel, 4 pixels per row, 3 rows: 72 bytes with a stride of 24. The geometry is
  // exact, which leaves the format as the reason for the refusal.
  const std::vector<BYTE> pixels(6 * 4 * 3);
  const SBitmapSize size{4, 3};
  const SResolution resolution{96, 96};
  EXPECT_EQ(container->AddFrameFromMemory(&kBGR48, &size, pixels.data(), pixels.size(), 24, &resolution, nullptr),
            E_INVALIDARG);
  container->Release();
}

// ---- an encoder without a first bitmap ----

TEST(BitmapEncoder, EmptyEncoderTakesFrames) {
  IBitmapContainer* container = nullptr;
  ASSERT_EQ(CreateBitmapEncoder(nullptr, EBitmapContainerType::TIFF, 1, 1, ETiffCompression::ZIP, nullptr,
                                &container),
            S_OK);
  // The stream has this size before any frame is added. Later tests compare against 4096 zero
  // bytes to show that nothing was written.
  EXPECT_EQ(StreamBytes(container).size(), 4096u);
  // Starts at a value other than zero, so the check passes only if the call really stores 0.
  UINT frames = 7;
  EXPECT_EQ(container->GetFrameCount(&frames), S_OK);
  EXPECT_EQ(frames, 0u);
  IBitmap* none = nullptr;
  EXPECT_EQ(container->GetBitmap(&none), E_PENDING);
  IEnumUnknown* list = nullptr;
  EXPECT_EQ(container->GetMetadata(&list), E_PENDING);
  // The frames differ in size, channel count and depth, so each must be written with its own
  // format and not that of the first frame.
  std::vector<IBitmap*> bitmaps = {MakeBitmap(Korv::Test::kBGR24, 3, 2, 1), MakeBitmap(kGray16, 2, 5, 2),
                                   MakeBitmap(Korv::Test::kBGRA32, 4, 4, 3)};
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    ASSERT_EQ(container->AddFrame(bitmaps[i], nullptr), S_OK);
    // The snapshot is taken after each frame, because the stream must be a complete file every
    // time and not only at the end. After the second frame, i is 1: the file has 2 frames, and the
    // one at index 1 is the gray bitmap.
    const Bytes file = StreamBytes(container);
    UINT count = 0;
    IBitmap* decoded = DecodeFrame(file, static_cast<UINT>(i), &count);
    EXPECT_EQ(count, i + 1);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Canonical(decoded), Canonical(bitmaps[i]));
    decoded->Release();
  }
  // The view opened at construction is not refreshed.
  EXPECT_EQ(container->GetFrameCount(&frames), S_OK);
  EXPECT_EQ(frames, 0u);
  for (IBitmap* b : bitmaps) b->Release();
  container->Release();
}

// ---- frames from streams and memory ----

// A plain stream (no ILockStream) over bytes; it may yield fewer than it holds.
class CPlainStream : public CUnknownImplT<IStream, IID_IStream> {
 public:
  // `shortBy` is held back from each Read, not just from the first.
  CPlainStream(Bytes bytes, std::size_t shortBy = 0) : m_bytes(std::move(bytes)), m_shortBy(shortBy) {}
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    // The position must not lie past the end, or this unsigned subtraction wraps.
    std::size_t n = std::min<std::size_t>(count, m_bytes.size() - m_position);
    // With 24 bytes and shortBy 1, a read of 24 yields 23 and still returns S_OK. A retry for the
    // last byte yields 0, so a reader that loops cannot complete either; the shortage shows only
    // in the returned count.
    n = n > m_shortBy ? n - m_shortBy : 0;
    std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    if (read != nullptr) *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    const std::size_t base = origin == STREAM_SEEK_END ? m_bytes.size() : origin == STREAM_SEEK_CUR ? m_position : 0;
    // A negative move wraps when cast, and the addition wraps back: -4 from the end of 24 bytes
    // gives 20. Bounds are not checked.
    m_position = base + static_cast<std::size_t>(move.QuadPart);
    if (position != nullptr) position->QuadPart = m_position;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  Bytes m_bytes;
  std::size_t m_shortBy;
  std::size_t m_position = 0;
};

// The same pixels are added from a lockable and from a plain stream, and both files must decode to
// the same bitmap. Then come a stream that delivers too little and a null stream, which must fail
// and leave the container usable.
TEST(BitmapEncoder, FramesFromStreams) {
  Bytes pixels(3 * 4 * 2);
  // The largest value is 23 * 9 = 207, so no two bytes are equal and a shifted or swapped read is
  // detected.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 9);
  const SBitmapSize size{4, 2};
  const SResolution resolution{96, 96};
  IBitmap* expected = nullptr;
  ASSERT_EQ(CreateBitmap(Korv::Test::kBGR24, size, resolution, &expected), S_OK);
  void* data = nullptr;
  std::uint64_t locked = 0;
  expected->Lock(&data, &locked);
  // Copied as one block, which requires the bitmap's rows to be 12 bytes apart, like those of the
  // streams.
  std::memcpy(data, pixels.data(), pixels.size());
  expected->Unlock();

  ILockStream* lockable = ProfileStream(pixels);
  auto* plain = new CPlainStream(pixels);
  // The frame must still contain all 24 bytes, so the encoder has to rewind the stream before it
  // reads.
  ASSERT_EQ(plain->Seek(MakeLargeInteger(5), STREAM_SEEK_SET, nullptr), S_OK);  // left mid-way
  for (IStream* stream : {static_cast<IStream*>(lockable), static_cast<IStream*>(plain)}) {
    IBitmapContainer* container = nullptr;
    ASSERT_EQ(CreateBitmapEncoder(nullptr, EBitmapContainerType::PNG, 1, 1, ETiffCompression::None, nullptr,
                                  &container),
              S_OK);
    ASSERT_EQ(container->AddFrameFromStream(stream, &Korv::Test::kBGR24, &size, 12, &resolution, nullptr), S_OK);
    IBitmap* decoded = DecodeFrame(StreamBytes(container));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Canonical(decoded), Canonical(expected));
    decoded->Release();
    container->Release();
  }
  lockable->Release();
  plain->Release();

  // Yields 23 of the 24 bytes needed while reporting success, so the encoder has to check the
  // count it gets back.
  auto* shortStream = new CPlainStream(pixels, 1);
  IBitmapContainer* container = nullptr;
  ASSERT_EQ(CreateBitmapEncoder(nullptr, EBitmapContainerType::PNG, 1, 1, ETiffCompression::None, nullptr,
                                &container),
            S_OK);
  EXPECT_EQ(container->AddFrameFromStream(shortStream, &Korv::Test::kBGR24, &size, 12, &resolution, nullptr),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(container->AddFrameFromStream(nullptr, &Korv::Test::kBGR24, &size, 12, &resolution, nullptr), E_POINTER);
  // Nothing reached the output, which still takes a frame.
  EXPECT_EQ(StreamBytes(container), Bytes(4096, 0));
  // Reuses the container that has just refused two frames; a refusal must not leave it in a failed
  // state.
  EXPECT_EQ(container->AddFrame(expected, nullptr), S_OK);
  shortStream->Release();
  container->Release();
  expected->Release();
}

// A plain stream of 4 GiB or more cannot be read in one 32-bit count: it is
// refused before anything is allocated or read.
TEST(BitmapEncoder, HugePlainStreamRefused) {
  class CHugeStream : public CPlainStream {
   public:
    CHugeStream() : CPlainStream(Bytes(16, 0)) {}
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
      // Claims a length of 2^32 for a seek to the end, without moving the position. Cast to 32
      // bits, that length would become 0.
      if (origin == STREAM_SEEK_END) {
        if (position != nullptr) position->QuadPart = std::uint64_t{1} << 32;
        return S_OK;
      }
      return CPlainStream::Seek(move, origin, position);
    }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
      ++Reads;
      return CPlainStream::Read(buffer, count, read);
    }
    // Stays 0 only if the refusal came before any attempt to read.
    int Reads = 0;
  };
  auto* stream = new CHugeStream();
  IBitmapContainer* container = nullptr;
  ASSERT_EQ(CreateBitmapEncoder(nullptr, EBitmapContainerType::TIFF, 1, 1, ETiffCompression::None, nullptr,
                                &container),
            S_OK);
  // 65536 pixels of 4 bytes make the stride 262144, and 16384 such rows make exactly 2^32 bytes.
  // The claimed length fits the geometry, so the size itself is the reason for the refusal.
  const SBitmapSize size{65536, 16384};
  const SResolution resolution{96, 96};
  EXPECT_EQ(container->AddFrameFromStream(stream, &Korv::Test::kBGRA32, &size, 262144, &resolution, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(stream->Reads, 0);
  EXPECT_EQ(StreamBytes(container), Bytes(4096, 0));
  container->Release();
  stream->Release();
}

TEST(BitmapEncoder, DecoderRefusesFrames) {
  IBitmap* bitmap = MakeBitmap(Korv::Test::kBGR24, 2, 2, 1);
  IBitmapContainer* encoder = nullptr;
  ASSERT_EQ(CreateBitmapEncoder(bitmap, EBitmapContainerType::PNG, 1, 1, ETiffCompression::None, nullptr, &encoder),
            S_OK);
  const Bytes file = StreamBytes(encoder);
  IStream* stream = ImagingTest::MakeStream(file);
  IBitmapContainer* decoder = nullptr;
  ASSERT_EQ(CreateBitmapDecoder(stream, &decoder), S_OK);
  const SBitmapSize size{2, 2};
  const SResolution resolution{96, 96};
  // 2 rows of 6 bytes. The arguments describe a valid frame, so E_ACCESSDENIED comes from the
  // container being a decoder and not from the input.
  const Bytes pixels(12);
  EXPECT_EQ(decoder->AddFrame(bitmap, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(decoder->AddFrameFromMemory(&Korv::Test::kBGR24, &size, pixels.data(), 12, 6, &resolution, nullptr),
            E_ACCESSDENIED);
  EXPECT_EQ(decoder->AddFrameFromStream(stream, &Korv::Test::kBGR24, &size, 6, &resolution, nullptr), E_ACCESSDENIED);
  decoder->Release();
  stream->Release();
  encoder->Release();
  bitmap->Release();
}

// Strides and sizes that would take the encoder past the caller's pixels.
TEST(BitmapEncoder, BadGeometryWritesNothing) {
  const SPixelFormat format = Korv::Test::kBGRA32;
  // A row is 4 * 4 = 16 bytes and there are 4 rows, so a stride of 16 needs 64 bytes. The cases
  // break one limit each: a stride of 100 reaches past 64 bytes, 15 is less than a row, and 63 is
  // one byte short. In the last case the size is exactly 3 strides plus one row, so only the
  // stride is wrong: it does not fit the 32-bit argument of WritePixels.
  const struct {
    const char* label;
    std::uint64_t stride;
    std::uint64_t lockSize;
  } cases[] = {
      {"stride above the locked size", 100, 64},
      {"stride one byte below the row", 15, 64},
      {"size one byte short", 16, 63},
      {"stride of 2^32", std::uint64_t{1} << 32, (std::uint64_t{3} << 32) + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SRecording recording;
    IBitmapContainer* container = nullptr;
    ASSERT_EQ(CreateBitmapEncoder(nullptr, EBitmapContainerType::TIFF, 1, 1, ETiffCompression::None, nullptr,
                                  &container),
              S_OK);
    // The 2^32 case only looks at the lock size, so no memory backs it.
    auto* bitmap = new CTestBitmap(format, SBitmapSize{4, 4}, c.stride, c.lockSize > 4096 ? 64 : c.lockSize);
    if (c.lockSize > 4096) {
      // Locks a real buffer of 64 bytes but reports HugeSize. The frame must be refused by
      // arithmetic alone, since reading at the claimed stride would leave the buffer.
      struct CHuge : CTestBitmap {
        using CTestBitmap::CTestBitmap;
        std::uint64_t HugeSize = 0;
        HRESULT Lock(void** data, std::uint64_t* size) override {
          HRESULT hr = CTestBitmap::Lock(data, size);
          *size = HugeSize;
          return hr;
        }
      };
      // The plain bitmap is replaced by the huge one, so release it before the pointer is
      // overwritten.
      bitmap->Release();
      auto* huge = new CHuge(format, SBitmapSize{4, 4}, c.stride, 64);
      huge->HugeSize = c.lockSize;
      bitmap = huge;
    }
    EXPECT_EQ(container->AddFrame(bitmap, nullptr), E_INVALIDARG);
    EXPECT_EQ(g_record.pixelsWritten, 0);
    EXPECT_EQ(bitmap->Locks, 0);
    EXPECT_EQ(StreamBytes(container), Bytes(4096, 0));
    bitmap->Release();
    container->Release();
  }
  // From memory: a stream of 4 GiB or more is refused before anything is read.
}

// A failed frame leaves the frames before it in the stream.
TEST(BitmapEncoder, FailedFrameLeavesFileAsItWas) {
  IBitmap* first = MakeBitmap(Korv::Test::kBGR24, 3, 3, 1);
  IBitmapContainer* container = nullptr;
  ASSERT_EQ(CreateBitmapEncoder(first, EBitmapContainerType::TIFF, 1, 1, ETiffCompression::None, nullptr, &container),
            S_OK);
  // Holds the file with its first frame; the comparison at the end requires every byte of the
  // buffer to be the same.
  const Bytes before = StreamBytes(container);
  const SBitmapSize size{3, 3};
  const SResolution resolution{96, 96};
  const Bytes pixels(27);
  // 3 rows of 9 bytes need 27, so 26 is one byte short.
  EXPECT_EQ(container->AddFrameFromMemory(&Korv::Test::kBGR24, &size, pixels.data(), 26, 9, &resolution, nullptr),
            E_INVALIDARG);
  // With the size now correct, the horizontal resolution of 0 is the only fault left.
  const SResolution bad{0, 96};
  EXPECT_EQ(container->AddFrameFromMemory(&Korv::Test::kBGR24, &size, pixels.data(), 27, 9, &bad, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(StreamBytes(container), before);
  container->Release();
  first->Release();
}

// A bitmap decoded through the imaging component serves as the image to
// flatten: its stride is the component's, its lock count returns to zero.
TEST(BlendOnColor, DecodedImage) {
  const SPixelFormat format = Korv::Test::kBGRA32;
  // The noise covers alpha as well, so the pixels blend with many different opacities.
  IBitmap* source = MakeBitmap(format, 5, 3, 4, SResolution{120, 60});
  IBitmapContainer* container = nullptr;
  ASSERT_EQ(CreateBitmapEncoder(source, EBitmapContainerType::PNG, 1, 1, ETiffCompression::None, nullptr,
                                &container),
            S_OK);
  IBitmap* decoded = nullptr;
  ASSERT_EQ(container->GetBitmap(&decoded), S_OK);
  IBitmapConverter* converter = nullptr;
  ASSERT_EQ(CreateBitmapConverter(&converter), S_OK);
  // One pixel in the layout of `output`, three bytes long, which is the length passed with it.
  const BYTE white[3] = {255, 255, 255};
  const SPixelFormat output = Korv::Test::kBGR24;
  IBitmap* flat = nullptr;
  ASSERT_EQ(converter->BlendOnColor(decoded, white, 3, &output, 1.0, FALSE, &output, &flat), S_OK);
  SBitmapSize size;
  SResolution resolution;
  flat->GetSize(&size);
  flat->GetResolution(&resolution);
  EXPECT_EQ(size.Width, 5u);
  EXPECT_EQ(size.Height, 3u);
  EXPECT_NEAR(resolution.X, 120, 0.5);
  // Each pixel: colour x alpha + white x (1 - alpha), within one step.
  const std::vector<std::uint32_t> in = Canonical(source);
  const std::vector<std::uint32_t> out = Canonical(flat);
  ASSERT_EQ(out.size(), 15u * 3);
  for (std::size_t p = 0; p < 15; ++p) {
    // `in` has four values per pixel with alpha last, `out` has three. A colour of 100 with alpha
    // 51 gives a = 0.2, so the result should be 100 * 0.2 + 255 * 0.8 = 224.
    const double a = in[p * 4 + 3] / 255.0;
    for (int c = 0; c < 3; ++c) {
      const double want = in[p * 4 + c] * a + 255.0 * (1 - a);
      EXPECT_NEAR(out[p * 3 + c], want, 1.0) << p << " " << c;
    }
  }
  // The decoded bitmap can be locked again: no lock was left behind.
  void* data = nullptr;
  std::uint64_t locked = 0;
  EXPECT_EQ(decoded->Lock(&data, &locked), S_OK);
  decoded->Unlock();
  flat->Release();
  converter->Release();
  decoded->Release();
  container->Release();
  source->Release();
}

}  // namespace
