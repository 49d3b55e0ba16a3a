// Raster images over caller memory: what SetBuffer records, the inner row
// accessor it hands out, and the buffers it refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CRasterImage.h"
#include "TestImage.h"

namespace KorvTest {
namespace {

using Korv::CRasterImage;
using Korv::IAGGImage;
using Korv::IRasterImage;
using Korv::SBitmapSize;

// Differs from the 0 that fills fresh pixel memory and from the 0xEE the tests write, so a stray
// write of either value changes a guard byte.
constexpr std::uint8_t kGuard = 0x5C;

// Pixel memory with guard bytes on both sides, checked after each call.
class CGuardedBuffer {
 public:
  // Fills everything with the guard value first, then clears the middle. For a size of 60 the
  // vector holds 92 bytes: 0 to 15 are guard, 16 to 75 are pixels and 76 to 91 are guard.
  explicit CGuardedBuffer(std::size_t size) : m_bytes(size + 2 * kPad, kGuard) {
    std::memset(Data(), 0, size);
    m_size = size;
  }
  // The vector is not resized after construction, so this address stays the same and can be
  // compared with the row pointers an image reports.
  std::uint8_t* Data() { return m_bytes.data() + kPad; }
  // Walks both pads in step: byte i of the front pad and byte i after the pixels. It sees a stray
  // write that lands within kPad bytes of either end, provided the value differs from kGuard.
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kPad; ++i) {
      if (m_bytes[i] != kGuard || m_bytes[kPad + m_size + i] != kGuard) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kPad = 16;
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_size = 0;
};

// Holds the one reference that comes with new and gives it back at the end of the test. Don't copy
// it: each copy would release that same reference.
struct SImage {
  IRasterImage* image = nullptr;
  explicit SImage(const Korv::SPixelFormat& format) { image = new CRasterImage(&format); }
  ~SImage() { image->Release(); }
};

// Returns the row accessor with a reference that the caller must release, or null when the image
// refuses the interface, as it does before the first SetBuffer. The cast from void* relies on
// QueryInterface having stored an IAGGImage pointer.
IAGGImage* Inner(IRasterImage* image) {
  void* out = nullptr;
  if (image->QueryInterface(Korv::IID_IAGGImage, &out) != S_OK) return nullptr;
  return static_cast<IAGGImage*>(out);
}

// Each out-variable starts with a value other than the expected one, so the checks prove that the
// getters write their results.
TEST(RasterImage, GettersBeforeSetBuffer) {
  SImage s(Format("Bgra8"));
  void* data = reinterpret_cast<void*>(1);
  std::uint64_t size = 7;
  SBitmapSize extent{3, 4};
  std::uint64_t stride = 9;
  // An image without a buffer is not an error for the getters: they succeed and report a null
  // pointer and zeros.
  EXPECT_EQ(s.image->GetBuffer(&data, &size), S_OK);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(s.image->GetSize(&extent), S_OK);
  EXPECT_EQ(extent.Width, 0u);
  EXPECT_EQ(extent.Height, 0u);
  EXPECT_EQ(s.image->GetStride(&stride), S_OK);
  EXPECT_EQ(stride, 0u);
  // No inner object yet: no interface, and the out-pointer is null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(s.image->QueryInterface(Korv::IID_IAGGImage, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(s.image->GetBuffer(nullptr, &size), E_POINTER);
  EXPECT_EQ(s.image->GetSize(nullptr), E_POINTER);
  EXPECT_EQ(s.image->GetStride(nullptr), E_POINTER);
  EXPECT_EQ(s.image->GetPixelFormat(nullptr), E_POINTER);
}

TEST(RasterImage, RowAccessorOverTopDownBuffer) {
  const Korv::SPixelFormat format = Format("Bgra8");
  SImage s(format);
  // Three full strides of 16 plus 12 bytes for the last row, 60 in all. The last row needs just
  // its 3 pixels of 4 bytes and no padding up to the stride.
  CGuardedBuffer memory(3 * 16 + 12);
  const SBitmapSize size{3, 4};
  ASSERT_EQ(s.image->SetBuffer(memory.Data(), 3 * 16 + 12, &size, 16, &format), S_OK);
  IAGGImage* inner = Inner(s.image);
  ASSERT_NE(inner, nullptr);
  agg::rendering_buffer* rows = nullptr;
  ASSERT_EQ(inner->GetRenderingBuffer(&rows), S_OK);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->width(), 3u);
  EXPECT_EQ(rows->height(), 4u);
  EXPECT_EQ(rows->stride(), 16);
  EXPECT_EQ(rows->row_ptr(0), memory.Data());
  // Row 3 starts at 3 * 16 = 48, and its 12 bytes end exactly at 60, the size of the buffer.
  EXPECT_EQ(rows->row_ptr(3), memory.Data() + 48);
  // Every pixel of every row written through the accessor stays in the buffer.
  for (unsigned y = 0; y < 4; ++y) std::memset(rows->row_ptr(y), 0xEE, 12);
  EXPECT_TRUE(memory.GuardsIntact());
  inner->Release();
}

TEST(RasterImage, NegativeStrideStartsAtLastRow) {
  const Korv::SPixelFormat format = Format("Gray8");
  SImage s(format);
  CGuardedBuffer memory(3 * 8 + 5);
  const SBitmapSize size{5, 4};
  // The stride parameter is unsigned, so -8 travels as 2^64 - 8. GetStride must return that same
  // bit pattern, while the rendering buffer shows it as a signed -8.
  const std::uint64_t stride = static_cast<std::uint64_t>(-8);
  ASSERT_EQ(s.image->SetBuffer(memory.Data(), 3 * 8 + 5, &size, stride, &format), S_OK);
  std::uint64_t recorded = 0;
  EXPECT_EQ(s.image->GetStride(&recorded), S_OK);
  EXPECT_EQ(recorded, stride);
  IAGGImage* inner = Inner(s.image);
  ASSERT_NE(inner, nullptr);
  agg::rendering_buffer* rows = nullptr;
  ASSERT_EQ(inner->GetRenderingBuffer(&rows), S_OK);
  EXPECT_EQ(rows->stride(), -8);
  // Row 0 is the last row in memory; row 1 lies |stride| before it.
  EXPECT_EQ(rows->row_ptr(0), memory.Data() + 24);
  // Row y lies at 24 - 8 * y, so rows 0 to 3 start at 24, 16, 8 and 0. The caller passes the
  // lowest address of the memory, not the address of row 0.
  EXPECT_EQ(rows->row_ptr(1), memory.Data() + 16);
  EXPECT_EQ(rows->row_ptr(3), memory.Data());
  for (unsigned y = 0; y < 4; ++y) std::memset(rows->row_ptr(y), 0xEE, 5);
  EXPECT_TRUE(memory.GuardsIntact());
  inner->Release();
}

TEST(RasterImage, KeepsCreationFormat) {
  const Korv::SPixelFormat created = Format("Bgra8");
  const Korv::SPixelFormat other = Format("Gray8");
  SImage s(created);
  CGuardedBuffer memory(64);
  const SBitmapSize size{2, 2};
  // The format passed to SetBuffer differs from the creation format on purpose. The call succeeds,
  // yet GetPixelFormat goes on reporting Bgra8. Two rows of 8 bytes fit the 64 bytes under either
  // format.
  ASSERT_EQ(s.image->SetBuffer(memory.Data(), 64, &size, 8, &other), S_OK);
  Korv::SPixelFormat reported;
  ASSERT_EQ(s.image->GetPixelFormat(&reported), S_OK);
  EXPECT_EQ(reported, created);
  EXPECT_EQ(reported.ChannelCount, 4u);
}

TEST(RasterImage, ZeroDataSizeGivesInnerWithoutRows) {
  const Korv::SPixelFormat format = Format("Bgra8");
  SImage s(format);
  // A 100 by 100 image at stride 400 would need 40000 bytes, and only 4 are here, so the accepted
  // call shows that a size of 0 skips the fit check.
  CGuardedBuffer memory(4);
  const SBitmapSize size{100, 100};
  // Nothing is checked without a size; nothing can be drawn either.
  ASSERT_EQ(s.image->SetBuffer(memory.Data(), 0, &size, 400, &format), S_OK);
  IAGGImage* inner = Inner(s.image);
  ASSERT_NE(inner, nullptr);
  // Starts non-null, so the null found afterwards was written by GetRenderingBuffer.
  agg::rendering_buffer* rows = reinterpret_cast<agg::rendering_buffer*>(1);
  ASSERT_EQ(inner->GetRenderingBuffer(&rows), S_OK);
  EXPECT_EQ(rows, nullptr);
  inner->Release();
}

TEST(RasterImage, HolderOfFirstInnerKeepsItsRows) {
  const Korv::SPixelFormat format = Format("Gray8");
  SImage s(format);
  CGuardedBuffer first(16);
  CGuardedBuffer second(16);
  const SBitmapSize size{4, 4};
  ASSERT_EQ(s.image->SetBuffer(first.Data(), 16, &size, 4, &format), S_OK);
  // This reference keeps the first accessor alive after the image moves on to its second buffer.
  IAGGImage* held = Inner(s.image);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(s.image->SetBuffer(second.Data(), 16, &size, 4, &format), S_OK);
  agg::rendering_buffer* rows = nullptr;
  ASSERT_EQ(held->GetRenderingBuffer(&rows), S_OK);
  EXPECT_EQ(rows->row_ptr(0), first.Data());
  IAGGImage* current = Inner(s.image);
  // Comparing addresses is meaningful because the first accessor is still held: its memory can't
  // have been reused for the new one.
  ASSERT_NE(current, held);
  ASSERT_EQ(current->GetRenderingBuffer(&rows), S_OK);
  EXPECT_EQ(rows->row_ptr(0), second.Data());
  // The inner objects do not lead back to the image.
  void* out = nullptr;
  EXPECT_EQ(held->QueryInterface(Korv::IID_IRasterImage, &out), E_NOINTERFACE);
  current->Release();
  // A count of 0 shows that the image gave up its own reference to the first accessor when it took
  // the second buffer.
  EXPECT_EQ(held->Release(), 0u);
}

// One SetBuffer call and its expected result; accepted calls are in the table too. The bytes
// needed are (height - 1) * |stride| + width * 4, so Exact needs 3 * 12 + 12 = 48 and WidthZero 3
// * 12 + 0 = 36. Strides up to 0x7FFFFFFF pass and 0x80000000 does not. A stride of 2^32 + 12
// would look like 12 if it were cut to 32 bits.
struct SRefusal {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t stride;
  std::uint64_t dataSize;
  HRESULT hr;
};

void PrintTo(const SRefusal& c, std::ostream* os) { *os << c.name; }

// Bgra8 (4 bytes a pixel) over a buffer of dataSize bytes.
const SRefusal kRefusals[] = {
    {"Exact", 3, 4, 12, 48, S_OK},
    {"ExactNegative", 3, 4, static_cast<std::uint64_t>(-12), 48, S_OK},
    {"WidthZero", 0, 4, 12, 36, S_OK},
    {"HeightZero", 3, 0, 12, 1, S_OK},
    {"OneByteShort", 3, 4, 12, 47, E_INVALIDARG},
    {"StrideShorterThanRow", 3, 4, 11, 48, E_INVALIDARG},
    {"NegativeStrideShorterThanRow", 3, 4, static_cast<std::uint64_t>(-11), 48, E_INVALIDARG},
    {"Stride2Pow31", 3, 4, 0x80000000u, 1ull << 40, E_INVALIDARG},
    {"StrideAbove32Bits", 3, 4, (1ull << 32) + 12, 1ull << 40, E_INVALIDARG},
    {"RowBytesOverflowStride", 0xFFFFFFFFu, 1, 0x7FFFFFFF, 1ull << 40, E_INVALIDARG},
    {"LargestRowsFitLargestSize", 1, 0xFFFFFFFFu, 0x7FFFFFFF, 0xFFFFFFFFFFFFFFFFull, S_OK},
    {"RowsTimesStridePastSize", 1, 0xFFFFFFFFu, 0x7FFFFFFF, 1ull << 40, E_INVALIDARG},
};

class RasterImageRefusal : public ::testing::TestWithParam<SRefusal> {};

// Sets a small valid buffer first, then makes the call under test, so that a refusal has an
// earlier state to preserve.
TEST_P(RasterImageRefusal, BufferMustHoldEveryRow) {
  const SRefusal& c = GetParam();
  const Korv::SPixelFormat format = Format("Bgra8");
  SImage s(format);
  // The real memory is 48 bytes whatever dataSize claims, so the rows of an accepted oversized
  // case must not be written here.
  CGuardedBuffer memory(48);
  const SBitmapSize before{1, 2};
  ASSERT_EQ(s.image->SetBuffer(memory.Data(), 8, &before, 4, &format), S_OK);
  // Held until the end of the test, so an equal address below means the same object and not a new
  // one at a reused address.
  IAGGImage* previous = Inner(s.image);
  const SBitmapSize size{c.width, c.height};
  // Large claimed sizes are never touched when refused; accepted ones here are not drawn.
  ASSERT_EQ(s.image->SetBuffer(memory.Data(), c.dataSize, &size, c.stride, &format), c.hr);
  if (c.hr != S_OK) {
    SBitmapSize kept;
    std::uint64_t stride = 0;
    s.image->GetSize(&kept);
    s.image->GetStride(&stride);
    EXPECT_EQ(kept.Width, 1u);
    // RowsTimesStridePastSize also has a width of 1, so there it is the stride, 4 against
    // 0x7FFFFFFF, that tells the old state from the refused one.
    EXPECT_EQ(stride, 4u);
    IAGGImage* current = Inner(s.image);
    // A refused call neither drops nor rebuilds the accessor. Inner added a reference to it, which
    // the next line gives back.
    EXPECT_EQ(current, previous);
    current->Release();
  }
  previous->Release();
  EXPECT_TRUE(memory.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Buffers, RasterImageRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A creation format whose pixel size overflows 64 bits holds no row at all.
TEST(RasterImage, PixelSizeOverflowRefused) {
  Korv::SPixelFormat huge = Format("Gray8");
  // With 8 bytes a channel the pixel size is 2^62 * 8 = 2^65, which wraps to 0 in 64 bits.
  // Unchecked, a pixel would seem to take no space and the 16 bytes would seem enough.
  huge.ChannelCount = 1ull << 62;
  huge.BytesPerChannel = 8;
  SImage s(huge);
  CGuardedBuffer memory(16);
  const SBitmapSize size{1, 1};
  EXPECT_EQ(s.image->SetBuffer(memory.Data(), 16, &size, 16, &huge), E_INVALIDARG);
  // A width of 0 does not rescue the call, although Bgra8 accepts it in the WidthZero case: here
  // the pixel size alone is enough to refuse.
  const SBitmapSize empty{0, 1};
  EXPECT_EQ(s.image->SetBuffer(memory.Data(), 16, &empty, 16, &huge), E_INVALIDARG);
}

// Each SetBuffer call passes one null and keeps the other arguments valid, so the E_POINTER can be
// traced to that argument.
TEST(RasterImage, NullArgumentsInOrder) {
  const Korv::SPixelFormat format = Format("Gray8");
  SImage s(format);
  CGuardedBuffer memory(4);
  const SBitmapSize size{2, 2};
  EXPECT_EQ(s.image->SetBuffer(nullptr, 4, &size, 2, &format), E_POINTER);
  EXPECT_EQ(s.image->SetBuffer(memory.Data(), 4, nullptr, 2, &format), E_POINTER);
  EXPECT_EQ(s.image->SetBuffer(memory.Data(), 4, &size, 2, nullptr), E_POINTER);
  EXPECT_EQ(s.image->QueryInterface(Korv::IID_IRasterImage, nullptr), E_POINTER);
  // A constructor has no HRESULT to return, so a null format is reported by an exception.
  EXPECT_THROW(CRasterImage(nullptr), Korv::CException);
}

}  // namespace
}  // namespace KorvTest
