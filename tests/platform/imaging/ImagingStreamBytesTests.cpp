// The factory over streams that lend their bytes (IStreamBytes): it decodes
// the lent bytes where they lie when they are the whole stream, and reads a
// copy otherwise; either way the frames and the errors are those of a read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CUnknownImplT.h"
#include "ImagingTestSupport.h"
#include "TestImages.h"
#include "imaging/IStreamBytes.h"
#include "imaging/Wic.h"

namespace {

using ImagingTest::Decode;
using ImagingTest::SDecoded;
using TestImages::Bytes;

enum class ELend { Whole, Fails, Short, Null };

// A memory stream that lends its bytes as `lend` says; its reads fail when
// `readsFail`. Counts reads and loans; sets *gone when it is deleted.
class CLender : public Korv::CUnknownImplT<IStreamBytes, IID_ISequentialStream, IID_IStream, IID_IStreamBytes> {
 public:
  CLender(Bytes bytes, ELend lend, bool readsFail, bool* gone)
      : m_bytes(std::move(bytes)), m_lend(lend), m_readsFail(readsFail), m_gone(gone) {}
  ~CLender() override {
    // The bytes are spoilt before they go: a view read after this shows.
    if (!m_bytes.empty()) std::memset(m_bytes.data(), 0xA5, m_bytes.size());
    *m_gone = true;
  }

  int Reads = 0;
  int Loans = 0;
  ULONGLONG Position = 0;

  HRESULT GetBytes(const BYTE** data, ULONGLONG* size) override {
    ++Loans;
    switch (m_lend) {
      case ELend::Whole: *data = m_bytes.data(); *size = m_bytes.size(); return S_OK;
      case ELend::Fails: return E_FAIL;
      case ELend::Short: *data = m_bytes.data(); *size = m_bytes.size() - 1; return S_OK;
      case ELend::Null: *data = nullptr; *size = m_bytes.size(); return S_OK;
    }
    return E_FAIL;
  }
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    ++Reads;
    if (m_readsFail) return E_FAIL;
    const ULONGLONG left = m_bytes.size() - Position;
    const ULONG n = static_cast<ULONG>(count < left ? count : left);
    std::memcpy(buffer, m_bytes.data() + Position, n);
    Position += n;
    if (read != nullptr) *read = n;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    const LONGLONG base = origin == STREAM_SEEK_SET ? 0
                          : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(Position)
                                                      : static_cast<LONGLONG>(m_bytes.size());
    Position = static_cast<ULONGLONG>(base + move.QuadPart);
    if (newPosition != nullptr) newPosition->QuadPart = Position;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  Bytes m_bytes;
  ELend m_lend;
  bool m_readsFail;
  bool* m_gone;
};

// The rows of a memory bitmap of the frame's size, without padding.
Bytes RowsOf(IWICBitmapFrameDecode* frame, IWICBitmap* bitmap, HRESULT* hr) {
  Bytes rows;
  IWICBitmapLock* lock = nullptr;
  *hr = bitmap->Lock(nullptr, WICBitmapLockRead, &lock);
  if (FAILED(*hr)) return rows;
  UINT width = 0, height = 0, stride = 0, size = 0;
  BYTE* data = nullptr;
  frame->GetSize(&width, &height);
  lock->GetStride(&stride);
  lock->GetDataPointer(&size, &data);
  const UINT rowBytes = size - (height - 1) * stride;
  for (UINT y = 0; y < height; ++y) rows.insert(rows.end(), data + y * stride, data + y * stride + rowBytes);
  lock->Release();
  return rows;
}

// Opens the stream, lets go of it, then decodes frame 0 into a memory bitmap:
// the rows without padding, or the first failure.
struct SOpened {
  HRESULT Hr = E_FAIL;
  Bytes Rows;
};
SOpened DecodeReleasing(IStream* stream) {
  SOpened out;
  IWICImagingFactory* factory = nullptr;
  out.Hr = WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(out.Hr)) return out;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICBitmap* bitmap = nullptr;
  out.Hr = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
  stream->Release();
  do {
    if (FAILED(out.Hr)) break;
    if (FAILED(out.Hr = decoder->GetFrame(0, &frame))) break;
    if (FAILED(out.Hr = factory->CreateBitmapFromSource(frame, WICBitmapCacheOnDemand, &bitmap))) break;
    out.Rows = RowsOf(frame, bitmap, &out.Hr);
  } while (false);
  for (IUnknown* p : std::initializer_list<IUnknown*>{bitmap, frame, decoder, factory}) {
    if (p != nullptr) p->Release();
  }
  return out;
}

Bytes Gradient(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// One small file of each decoded container.
std::vector<std::pair<std::string, Bytes>> Files() {
  TestImages::PngOptions png;
  TestImages::PngOptions palette;
  palette.ColorType = 3;
  palette.Palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  palette.TrnsAlpha = {255, 0, 128};
  Bytes indexes(5 * 4);
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<std::uint8_t>(i % 3);
  TestImages::TiffFrame tiff;
  tiff.Width = 5;
  tiff.Height = 3;
  tiff.SamplesPerPixel = 3;
  tiff.Photometric = 2;
  tiff.Data = Gradient(5 * 3 * 3);
  TestImages::JpegOptions jpeg;
  const Bytes bmp = [] {
    // A 2 x 2, 24-bit bottom-up file.
    Bytes file = {'B', 'M'};
    const auto u32 = [&file](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&file](std::uint16_t v) {
      file.push_back(static_cast<std::uint8_t>(v));
      file.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    u32(54 + 16);
    u32(0);
    u32(54);
    u32(40);
    u32(2);
    u32(2);
    u16(1);
    u16(24);
    for (int i = 0; i < 6; ++i) u32(0);
    const Bytes rows = Gradient(16);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
  }();
  return {
      {"png", TestImages::Png(7, 3, png, Gradient(7 * 3 * 3))},
      {"png-palette", TestImages::Png(5, 4, palette, indexes)},
      {"tiff", TestImages::Tiff({tiff})},
      {"jpeg", TestImages::Jpeg(8, 8, jpeg, Gradient(8 * 8 * 3))},
      {"bmp", bmp},
  };
}

TEST(ImagingStreamBytes, FramesAreThoseOfARead) {
  struct Case {
    ELend lend;
    bool readsFail;
    bool decodes;    // (else the read's failure)
    bool lent;       // the lent bytes are decoded: no read
  };
  const Case cases[] = {
      {ELend::Whole, false, true, true},
      {ELend::Whole, true, true, true},
      {ELend::Fails, false, true, false},
      {ELend::Short, false, true, false},
      {ELend::Null, false, true, false},
      {ELend::Fails, true, false, false},
      {ELend::Short, true, false, false},
  };
  for (const auto& [name, bytes] : Files()) {
    const SDecoded copied = Decode(bytes);
    ASSERT_EQ(copied.Hr, S_OK) << name;
    for (const Case& c : cases) {
      const std::string label = name + " lend " + std::to_string(static_cast<int>(c.lend)) + " readsFail " +
                                std::to_string(c.readsFail);
      bool gone = false;
      auto* lender = new CLender(bytes, c.lend, c.readsFail, &gone);
      lender->AddRef();  // ours, to look at it after the decode
      const SOpened opened = DecodeReleasing(lender);
      if (c.decodes) {
        EXPECT_EQ(opened.Hr, S_OK) << label;
        EXPECT_EQ(opened.Rows, copied.Rows) << label;
      } else {
        EXPECT_EQ(opened.Hr, E_FAIL) << label;
      }
      EXPECT_EQ(lender->Loans, 1) << label;
      EXPECT_EQ(lender->Reads == 0, c.lent) << label;
      // A read leaves the stream at its end; so does a loan.
      if (c.decodes) {
        EXPECT_EQ(lender->Position, bytes.size()) << label;
      }
      // The decoder let go of the stream.
      EXPECT_FALSE(gone) << label;
      lender->Release();
      EXPECT_TRUE(gone) << label;
    }
  }
}

TEST(ImagingStreamBytes, LimitAndEmptyStreamsComeBeforeTheLoan) {
  struct Case {
    std::size_t size;
    ULONGLONG limit;
    HRESULT expected;
    int loans;
  };
  const Case cases[] = {
      {65, 64, WINCODEC_ERR_COMPONENTINITIALIZEFAILURE, 0},
      {64, 64, WINCODEC_ERR_COMPONENTNOTFOUND, 1},
      {0, 64, WINCODEC_ERR_COMPONENTNOTFOUND, 1},
  };
  for (const Case& c : cases) {
    const ULONGLONG previous = WICGetDecodeLimit();
    WICSetDecodeLimit(c.limit);
    bool gone = false;
    auto* lender = new CLender(Gradient(c.size), c.size == 0 ? ELend::Null : ELend::Whole, true, &gone);
    lender->AddRef();
    EXPECT_EQ(DecodeReleasing(lender).Hr, c.expected) << c.size;
    EXPECT_EQ(lender->Loans, c.loans) << c.size;
    EXPECT_EQ(lender->Reads, 0) << c.size;
    lender->Release();
    EXPECT_TRUE(gone);
    WICSetDecodeLimit(previous);
  }
}

TEST(ImagingStreamBytes, LentBytesOutliveTheCallersStream) {
  // The frame decodes after everyone else let go of the stream: the decoder
  // keeps it, and so its bytes, until the decoder goes.
  const Bytes file = Files()[0].second;
  bool gone = false;
  auto* lender = new CLender(file, ELend::Whole, true, &gone);
  IWICImagingFactory* factory = nullptr;
  ASSERT_EQ(WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IWICBitmapDecoder* decoder = nullptr;
  ASSERT_EQ(factory->CreateDecoderFromStream(lender, nullptr, WICDecodeMetadataCacheOnDemand, &decoder), S_OK);
  lender->Release();
  EXPECT_FALSE(gone);
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  decoder->Release();
  EXPECT_FALSE(gone);  // the frame holds the bytes too
  IWICBitmap* bitmap = nullptr;
  ASSERT_EQ(factory->CreateBitmapFromSource(frame, WICBitmapCacheOnDemand, &bitmap), S_OK);
  HRESULT hr = E_FAIL;
  const Bytes rows = RowsOf(frame, bitmap, &hr);
  EXPECT_EQ(hr, S_OK);
  frame->Release();
  EXPECT_TRUE(gone);
  const SDecoded copied = Decode(file);
  ASSERT_EQ(copied.Hr, S_OK);
  EXPECT_EQ(rows, copied.Rows);
  bitmap->Release();
  factory->Release();
}

}  // namespace
