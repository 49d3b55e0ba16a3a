// The decoding container that reads a lockable stream's content in place
// (CreateBitmapDecoderInPlace): the same containers, frames and failures as
// one over a copy, with the stream locked while anything decoded from it lives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CUnknownImplT.h"
#include "IBitmapContainer.h"
#include "ImagingTestSupport.h"
#include "TestImages.h"
#include "atl/CComPtr.h"

using namespace Korv;
using TestImages::Bytes;

namespace {

// A lockable memory stream that counts its reads, locks and unlocks.
class CCountingStream : public CUnknownImplT<ILockStream, IID_ISequentialStream, IID_IStream, IID_ILockStream> {
 public:
  // MakeStream hands over a reference, so Release here leaves m_inner holding the wrapper's own
  // one. QueryInterface writes straight into m_inner.p, which works because the smart pointer is
  // still empty at this point.
  explicit CCountingStream(const Bytes& bytes) {
    IStream* inner = ImagingTest::MakeStream(bytes);
    inner->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&m_inner.p));
    inner->Release();
  }

  int Reads = 0;
  int Locks = 0;
  int Unlocks = 0;
  // Makes Lock answer E_ACCESSDENIED. The attempt is still counted, but the inner stream is not
  // touched and the out parameters are not written.
  bool LockFails = false;

  HRESULT Lock(void** data, ULONGLONG* size) override {
    ++Locks;
    if (LockFails) return E_ACCESSDENIED;
    return m_inner->Lock(data, size);
  }
  void Unlock() override {
    ++Unlocks;
    m_inner->Unlock();
  }
  // Reads counts calls to Read alone. Bytes taken through CopyTo or a clone go straight to the
  // inner stream and do not show in the count.
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    ++Reads;
    return m_inner->Read(buffer, count, read);
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    return m_inner->Write(buffer, count, written);
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return m_inner->Seek(move, origin, position);
  }
  HRESULT SetSize(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
  HRESULT CopyTo(IStream* to, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return m_inner->CopyTo(to, count, read, written);
  }
  HRESULT Commit(DWORD flags) override { return m_inner->Commit(flags); }
  HRESULT Revert() override { return m_inner->Revert(); }
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override {
    return m_inner->LockRegion(offset, count, type);
  }
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override {
    return m_inner->UnlockRegion(offset, count, type);
  }
  HRESULT Stat(STATSTG* stat, DWORD flag) override { return m_inner->Stat(stat, flag); }
  HRESULT Clone(IStream** clone) override { return m_inner->Clone(clone); }

 private:
  CComPtr<ILockStream> m_inner;
};

// What one attempt to open and decode gave. Fields after the step that failed keep their defaults,
// so two attempts that fail at the same step compare equal field by field.
struct SOutcome {
  HRESULT Hr = E_FAIL;  // the container's, then GetBitmap's
  EBitmapContainerType Type = EBitmapContainerType::Undetected;
  UINT Frames = 0;
  SPixelFormat Format{};
  SBitmapSize Size{};
  Bytes Pixels;  // the whole locked block
  bool SameStream = false;
};

// Runs the whole path from stream to pixels through either entry point. The container, the held
// stream and the bitmap are smart pointers local to this function, so their references are dropped
// on return and the caller can then check that locks and unlocks balance. The caller keeps its own
// reference to the stream.
SOutcome Open(CCountingStream* stream, bool inPlace) {
  SOutcome out;
  CComPtr<IBitmapContainer> container;
  out.Hr = inPlace ? CreateBitmapDecoderInPlace(stream, &container) : CreateBitmapDecoder(stream, &container);
  if (FAILED(out.Hr)) return out;
  out.Type = container->GetContainerType();
  container->GetFrameCount(&out.Frames);
  CComPtr<IStream> held;
  // Both sides are compared as IStream pointers, the type GetStream hands out. SameStream stays
  // false when GetStream fails.
  if (SUCCEEDED(container->GetStream(&held))) out.SameStream = held.p == static_cast<IStream*>(stream);
  CComPtr<IBitmap> bitmap;
  // From here Hr is GetBitmap's result: a container that opened but cannot give a bitmap is
  // reported as a failure, with Type and Frames already filled in.
  out.Hr = container->GetBitmap(&bitmap);
  if (FAILED(out.Hr)) return out;
  bitmap->GetPixelFormat(&out.Format);
  bitmap->GetSize(&out.Size);
  void* data = nullptr;
  std::uint64_t size = 0;
  if (SUCCEEDED(bitmap->Lock(&data, &size))) {
    out.Pixels.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    bitmap->Unlock();
  }
  return out;
}

// Byte i is i * 5 + 1 cut to eight bits: 1, 6, 11 and so on, wrapping to 0 at i = 51 (256).
// Neighbouring bytes differ, so shifted or swapped pixels show up.
Bytes Gradient(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 5 + 1);
  return bytes;
}

TEST(BitmapDecoder, InPlaceDecodesAsACopyDoes) {
  TestImages::PngOptions rgb;
  TestImages::PngOptions palette;
  palette.ColorType = 3;
  palette.Palette = {1, 2, 3, 200, 100, 50};
  palette.TrnsAlpha = {0, 255};
  // One byte per pixel, alternating between entry 0 (alpha 0) and entry 1 (alpha 255), so each row
  // of six has both a clear and an opaque pixel.
  Bytes indexes(6 * 2);
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<std::uint8_t>(i & 1);
  TestImages::TiffFrame gray;
  gray.Width = 4;
  gray.Height = 3;
  gray.Data = Gradient(12);
  const Bytes png = TestImages::Png(5, 3, rgb, Gradient(5 * 3 * 3));
  // No result code is asserted for any row; both ways must merely agree. The broken PNG keeps 40
  // bytes: the 8-byte signature, the 25-byte header chunk and 7 bytes of what follows.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"png", png},
      {"png-palette", TestImages::Png(6, 2, palette, indexes)},
      {"tiff-two-frames", TestImages::Tiff({gray, gray})},
      {"jpeg", TestImages::Jpeg(8, 4, TestImages::JpegOptions{}, Gradient(8 * 4 * 3))},
      {"garbage", Gradient(40)},
      {"broken-png", Bytes(png.begin(), png.begin() + 40)},
      {"empty", Bytes()},
  };
  for (const auto& [name, bytes] : files) {
    // Each way gets a stream of its own, so the counters of one do not mix with those of the
    // other.
    auto* copied = new CCountingStream(bytes);
    auto* inPlace = new CCountingStream(bytes);
    const SOutcome a = Open(copied, false);
    const SOutcome b = Open(inPlace, true);
    EXPECT_EQ(b.Hr, a.Hr) << name;
    EXPECT_EQ(b.Type, a.Type) << name;
    EXPECT_EQ(b.Frames, a.Frames) << name;
    EXPECT_EQ(b.SameStream, a.SameStream) << name;
    EXPECT_TRUE(b.Format == a.Format) << name;
    EXPECT_EQ(b.Size.Width, a.Size.Width) << name;
    EXPECT_EQ(b.Size.Height, a.Size.Height) << name;
    EXPECT_EQ(b.Pixels, a.Pixels) << name;
    // A container that opened hands out its own stream, not the one decoded.
    if (SUCCEEDED(a.Hr)) {
      EXPECT_TRUE(b.SameStream) << name;
    }
    // Decoded in place, nothing is read from a stream that has bytes; every
    // lock is undone once the container and its bitmaps are gone.
    if (!bytes.empty()) {
      EXPECT_EQ(inPlace->Reads, 0) << name;
      EXPECT_GT(copied->Reads, 0) << name;
    }
    // These counts hold for the failing rows too: a stream whose content cannot be decoded, or
    // that is empty, is still locked once and unlocked once.
    EXPECT_EQ(inPlace->Locks, 1) << name;
    EXPECT_EQ(inPlace->Unlocks, 1) << name;
    EXPECT_EQ(copied->Locks, 0) << name;
    // The counters live in the streams, so the test's references are given up after the last
    // check.
    copied->Release();
    inPlace->Release();
  }
}

TEST(BitmapDecoder, InPlaceNeedsAStreamAndAnOut) {
  auto* stream = new CCountingStream(Gradient(8));
  // A marker that is never dereferenced. Finding it unchanged after the call shows that a refused
  // call does not write to the out parameter, not even null.
  IBitmapContainer* untouched = reinterpret_cast<IBitmapContainer*>(0x1);
  EXPECT_EQ(CreateBitmapDecoderInPlace(nullptr, &untouched), E_POINTER);
  EXPECT_EQ(untouched, reinterpret_cast<IBitmapContainer*>(0x1));
  EXPECT_EQ(CreateBitmapDecoderInPlace(stream, nullptr), E_POINTER);
  // The missing out parameter is noticed before the stream is locked, so there is nothing to undo.
  EXPECT_EQ(stream->Locks, 0);
  stream->Release();
}

TEST(BitmapDecoder, InPlaceReadsAStreamThatCannotLock) {
  TestImages::PngOptions rgb;
  const Bytes png = TestImages::Png(3, 2, rgb, Gradient(3 * 2 * 3));
  auto* copied = new CCountingStream(png);
  auto* locked = new CCountingStream(png);
  // The refusal must not surface as an error: the decoder tries the lock once, then falls back to
  // reading, and ends with the same pixels as the copying decoder.
  locked->LockFails = true;
  const SOutcome a = Open(copied, false);
  const SOutcome b = Open(locked, true);
  EXPECT_EQ(a.Hr, S_OK);
  EXPECT_EQ(b.Hr, S_OK);
  EXPECT_EQ(b.Pixels, a.Pixels);
  EXPECT_EQ(locked->Locks, 1);
  EXPECT_EQ(locked->Unlocks, 0);  // a lock that failed is not undone
  EXPECT_GT(locked->Reads, 0);
  copied->Release();
  locked->Release();
}

}  // namespace
