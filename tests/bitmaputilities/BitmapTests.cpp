/*
 * Exercises bitmap objects through their COM interfaces, using two kinds of object: those made by
 * CreateBitmap, and CTestBitmap instances whose stride and lock size the test picks. Tests with
 * many variants run a table of cases in a loop and print the case's name or values when a check
 * fails. Three conventions recur: a failing call must leave its output bitmap pointer as it was,
 * lock counts must return to zero, and pixel contents are compared as copied byte vectors.
 * Reference counts are balanced by hand wherever no SBitmapHolder owns the object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CBitmap.h"
#include "CLockHandler.h"
#include "CTestBitmap.h"
#include "IBitmapConverter.h"
#include "TestFormats.h"

using namespace Korv;
using namespace Korv::Test;

namespace {

// Non-null marker that is compared but never dereferenced. An output pointer still equal to it
// after a failing call was not written at all, which a null start value could not tell apart from
// being set to null.
IBitmap* const kUnset = reinterpret_cast<IBitmap*>(0x5678);

// Owns one reference and gives it up on destruction. Initialising it from a raw pointer, as the
// clone test does, takes over the reference the caller already had, so the caller must not release
// it as well.
struct SBitmapHolder {
  IBitmap* Bitmap = nullptr;
  ~SBitmapHolder() {
    if (Bitmap != nullptr) Bitmap->Release();
  }
  // The reference gained from QueryInterface is dropped before returning, so the result is
  // borrowed: it stays valid while the holder keeps its own reference, and callers must not
  // release it.
  IBitmapEx* Ex() {
    IBitmapEx* ex = nullptr;
    EXPECT_EQ(Bitmap->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(&ex)), S_OK);
    ex->Release();
    return ex;
  }
};

SBitmapHolder Make(const SPixelFormat& format, std::uint32_t width, std::uint32_t height) {
  SBitmapHolder holder;
  // EXPECT rather than ASSERT, because the ASSERT macros need a function returning void. If
  // creation fails the test carries on with whatever pointer the holder then has.
  EXPECT_EQ(CreateBitmap(format, {width, height}, {96, 96}, &holder.Bitmap), S_OK);
  return holder;
}

// Returns a copy of the whole locked range, row padding included, so a snapshot stays comparable
// after later writes to the bitmap.
std::vector<std::uint8_t> Pixels(IBitmap* bitmap) {
  CLockHandler<IBitmap> lock(bitmap);
  std::uint8_t* data = nullptr;
  const std::uint64_t size = lock.GetData(&data);
  return std::vector<std::uint8_t>(data, data + size);
}

void WritePixels(IBitmap* bitmap, const std::vector<std::uint8_t>& bytes) {
  CLockHandler<IBitmap> lock(bitmap);
  std::uint8_t* data = nullptr;
  const std::uint64_t size = lock.GetData(&data);
  // Guards the memcpy against a vector of another length. ASSERT leaves this helper, not the
  // calling test, which goes on running after the failure is recorded.
  ASSERT_EQ(size, bytes.size());
  std::memcpy(data, bytes.data(), size);
}

// Pins the order of the argument checks. The first case breaks everything at once, null output
// included, and still expects E_INVALIDARG, so size or resolution is judged before the pointer.
// "null out after size" combines a bad format with a null output and expects E_POINTER, so the
// pointer is judged before the format.
TEST(Bitmap, CreateErrorOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const SPixelFormat bad = Format(0, 0, CT::Unset, AM::Unset, 0, CM::Unset);
  // One row overflows: 2^33 bytes per pixel times 2^32 - 1 pixels is nearly 2^65.
  const SPixelFormat huge = Format(std::uint64_t{1} << 33, 1, CT::UInt8, AM::None, 0, CM::NChannel);
  // One row still fits in 64 bits, at just under 2^63 bytes; it takes the multiplication by the
  // height to overflow.
  const SPixelFormat wide = Format(std::uint64_t{1} << 31, 1, CT::UInt8, AM::None, 0, CM::NChannel);
  // Overflows in the pixel size itself, 2^40 channels times 2^30 bytes being 2^70, so even a 1 by
  // 1 bitmap must be refused.
  const SPixelFormat pixelOverflow = Format(std::uint64_t{1} << 40, std::uint64_t{1} << 30, CT::UInt8, AM::None, 0,
                                            CM::NChannel);
  const struct {
    const char* Name;
    SPixelFormat Format;
    SBitmapSize Size;
    SResolution Resolution;
    bool NullOut;
    HRESULT Hr;
  } cases[] = {
      {"zero width first", bad, {0, 1}, {0, 0}, true, E_INVALIDARG},
      {"zero height", kBGR24, {1, 0}, {96, 96}, false, E_INVALIDARG},
      {"resolution 0", kBGR24, {1, 1}, {0, 96}, false, E_INVALIDARG},
      {"resolution y 0", kBGR24, {1, 1}, {96, 0}, false, E_INVALIDARG},
      {"negative resolution", kBGR24, {1, 1}, {-96, 96}, false, E_INVALIDARG},
      {"NaN resolution", kBGR24, {1, 1}, {nan, 96}, false, E_INVALIDARG},
      {"null out after size", bad, {1, 1}, {96, 96}, true, E_POINTER},
      {"bad format", bad, {1, 1}, {96, 96}, false, E_INVALIDARG},
      {"mask of 2 channels", Format(2, 1, CT::UInt8, AM::Straight, 0, CM::AlphaOnly), {1, 1}, {96, 96}, false,
       E_INVALIDARG},
      {"mask without alpha", Format(1, 1, CT::UInt8, AM::None, 0, CM::AlphaOnly), {1, 1}, {96, 96}, false,
       E_INVALIDARG},
      {"alpha index at count", Format(4, 1, CT::UInt8, AM::Straight, 4, CM::RGB), {1, 1}, {96, 96}, false,
       E_INVALIDARG},
      {"pixel size overflow", pixelOverflow, {1, 1}, {96, 96}, false, E_INVALIDARG},
      {"stride overflow", huge, {0xFFFFFFFFu, 1}, {96, 96}, false, E_INVALIDARG},
      {"memory size overflow", wide, {0xFFFFFFFFu, 0xFFFFFFFFu}, {96, 96}, false, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    IBitmap* out = kUnset;
    EXPECT_EQ(CreateBitmap(c.Format, c.Size, c.Resolution, c.NullOut ? nullptr : &out), c.Hr) << c.Name;
    // Errors leave the output untouched instead of nulling it. For the NullOut cases this holds
    // trivially, as out is not passed.
    EXPECT_EQ(out, kUnset) << c.Name;
  }
}

TEST(Bitmap, StrideAndZeroedMemory) {
  SBitmapHolder one = Make(kBGR24, 1, 1);
  std::uint64_t stride = 0;
  ASSERT_EQ(one.Bitmap->GetStride(&stride), S_OK);
  // Rows are packed, not rounded up to a multiple of 4: one 3-byte pixel gives a stride of 3.
  EXPECT_EQ(stride, 3u);
  EXPECT_EQ(Pixels(one.Bitmap), std::vector<std::uint8_t>(3, 0));

  SBitmapHolder five = Make(kRGBA32, 5, 2);
  ASSERT_EQ(five.Bitmap->GetStride(&stride), S_OK);
  EXPECT_EQ(stride, 20u);
  // Five 4-byte pixels make a 20-byte row, and two rows give 40 bytes.
  EXPECT_EQ(Pixels(five.Bitmap).size(), 40u);

  SPixelFormat format;
  SBitmapSize size;
  SResolution resolution;
  ASSERT_EQ(five.Bitmap->GetPixelFormat(&format), S_OK);
  ASSERT_EQ(five.Bitmap->GetSize(&size), S_OK);
  ASSERT_EQ(five.Bitmap->GetResolution(&resolution), S_OK);
  EXPECT_EQ(format, kRGBA32);
  EXPECT_EQ(size.Width, 5u);
  EXPECT_EQ(size.Height, 2u);
  EXPECT_EQ(resolution.X, 96.0);
  EXPECT_EQ(five.Bitmap->GetPixelFormat(nullptr), E_POINTER);
  EXPECT_EQ(five.Bitmap->GetSize(nullptr), E_POINTER);
  EXPECT_EQ(five.Bitmap->GetStride(nullptr), E_POINTER);
  EXPECT_EQ(five.Bitmap->GetResolution(nullptr), E_POINTER);
}

TEST(Bitmap, FillReplicatesRows) {
  SBitmapHolder b = Make(kBGRA32, 3, 4);
  const std::uint8_t pixel[4] = {1, 2, 3, 4};
  ASSERT_EQ(b.Bitmap->Fill(pixel, 4), S_OK);
  const std::vector<std::uint8_t> filled = Pixels(b.Bitmap);
  // The index modulo 4 stays in step across row ends because each row is exactly 12 bytes, with no
  // padding between rows.
  for (std::size_t i = 0; i < filled.size(); ++i) EXPECT_EQ(filled[i], pixel[i % 4]) << i;

  const std::uint8_t other[4] = {9, 9, 9, 9};
  // The size must equal the 4-byte pixel exactly. Both a shorter and a longer one are refused, and
  // the comparison at the end shows that no rejected call wrote part of its pixel.
  EXPECT_EQ(b.Bitmap->Fill(other, 3), HRESULT(0x800706F8));
  EXPECT_EQ(b.Bitmap->Fill(other, 5), HRESULT(0x800706F8));
  EXPECT_EQ(b.Bitmap->Fill(nullptr, 4), E_POINTER);
  EXPECT_EQ(Pixels(b.Bitmap), filled);
}

// Marking changes the alpha label in the pixel format and leaves the pixel bytes alone. The three
// operations differ on a format without alpha: MarkPremultiplied fails, while the other two
// succeed and change nothing.
TEST(Bitmap, MarkOperations) {
  const HRESULT notSupported = HRESULT(0x80070032);
  const struct {
    AM Before;
    int Operation;  // 0 MarkPremultiplied, 1 MarkStraight, 2 MarkPremultipliedIfAlpha
    HRESULT Hr;
    AM After;
  } cases[] = {
      {AM::None, 0, notSupported, AM::None},
      {AM::Straight, 0, S_OK, AM::Premultiplied},
      {AM::Premultiplied, 0, S_OK, AM::Premultiplied},
      {AM::None, 1, S_OK, AM::None},
      {AM::Straight, 1, S_OK, AM::Straight},
      {AM::Premultiplied, 1, S_OK, AM::Straight},
      {AM::None, 2, S_OK, AM::None},
      {AM::Straight, 2, S_OK, AM::Premultiplied},
      {AM::Premultiplied, 2, S_OK, AM::Premultiplied},
      // Only a derived bitmap can carry another mode.
      {AM::Unset, 0, E_FAIL, AM::Unset},
      {AM::Unset, 1, E_UNEXPECTED, AM::Unset},
      {AM::Unset, 2, E_UNEXPECTED, AM::Unset},
  };
  for (const auto& c : cases) {
    const SPixelFormat format = Format(4, 1, CT::UInt8, c.Before, c.Before == AM::None ? 0 : 3, CM::BGR);
    IBitmapEx* ex = nullptr;
    if (c.Before == AM::Unset) {
      // Two 4-byte pixels give the stride of 8, and two rows the lock size of 16.
      ex = new CTestBitmap(format, {2, 2}, 8, 16);
    } else {
      IBitmap* bitmap = nullptr;
      ASSERT_EQ(CreateBitmap(format, {2, 2}, {96, 96}, &bitmap), S_OK);
      ASSERT_EQ(bitmap->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(&ex)), S_OK);
      // QueryInterface gave ex a reference of its own, so this leaves ex as the sole owner. Both
      // branches therefore end with one reference, which the Release at the end of the loop drops.
      bitmap->Release();
    }
    const std::vector<std::uint8_t> before = Pixels(ex);
    const HRESULT hr = c.Operation == 0   ? ex->MarkPremultiplied()
                       : c.Operation == 1 ? ex->MarkStraight()
                                          : ex->MarkPremultipliedIfAlpha();
    EXPECT_EQ(hr, c.Hr) << static_cast<int>(c.Before) << " " << c.Operation;
    SPixelFormat after;
    ASSERT_EQ(ex->GetPixelFormat(&after), S_OK);
    // On the failing operations After equals Before, so this also checks that an error does not
    // change the label.
    EXPECT_EQ(after.AlphaMode, c.After) << static_cast<int>(c.Before) << " " << c.Operation;
    EXPECT_EQ(Pixels(ex), before);
    ex->Release();
  }
}

// A clone takes over the pixels and the current pixel format but not the properties, and shares no
// memory with its source.
TEST(Bitmap, CloneEqualStrides) {
  SBitmapHolder b = Make(kRGBA32, 3, 2);
  // 3 pixels of 4 bytes in 2 rows are the 24 bytes that WritePixels insists on.
  std::vector<std::uint8_t> bytes = Canary(24, 0x3C);
  WritePixels(b.Bitmap, bytes);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 42;
  ASSERT_EQ(b.Bitmap->SetProperty(u"BlenderPluginResult", &value), S_OK);
  // Marked before cloning so that the label differs from the one used at creation; the clone must
  // report the present label.
  ASSERT_EQ(b.Ex()->MarkPremultiplied(), S_OK);

  IBitmap* clone = kUnset;
  ASSERT_EQ(b.Ex()->Clone(&clone), S_OK);
  // Takes over the clone's reference, so no explicit Release follows.
  SBitmapHolder holder{clone};
  EXPECT_NE(clone, b.Bitmap);
  EXPECT_EQ(Pixels(clone), bytes);
  SPixelFormat format;
  ASSERT_EQ(clone->GetPixelFormat(&format), S_OK);
  EXPECT_EQ(format.AlphaMode, AM::Premultiplied);
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(clone->GetProperty(u"BlenderPluginResult", &out), HRESULT(0x80070490));
  // The copy is independent.
  WritePixels(b.Bitmap, std::vector<std::uint8_t>(24, 0));
  EXPECT_EQ(Pixels(clone), bytes);
  EXPECT_EQ(b.Ex()->Clone(nullptr), E_POINTER);
}

// Derived bitmaps: rows padded, the last row unpadded, and a lock one byte short.
TEST(Bitmap, CloneOfDerivedBitmaps) {
  // With a 12-byte row and a 17-byte stride, three rows need 2 * 17 + 12 = 46 bytes when the last
  // one has no padding. The cases lock 51, 46 and 45 bytes, so the last is one byte under the
  // minimum.
  const std::uint64_t row = 3 * 4, stride = row + 5;
  const struct {
    const char* Name;
    std::uint64_t LockSize;
    HRESULT Hr;
  } cases[] = {
      {"padded", 3 * stride, S_OK},
      {"last row unpadded", 2 * stride + row, S_OK},
      {"short lock", 2 * stride + row - 1, STRSAFE_E_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    auto* source = new CTestBitmap(kRGBA32, {3, 3}, stride, c.LockSize);
    source->Pixels = Canary(c.LockSize, 0x44);
    IBitmap* clone = kUnset;
    EXPECT_EQ(source->Clone(&clone), c.Hr) << c.Name;
    // Checked for the failing case too: the short lock is noticed after locking, and the error
    // path must still unlock.
    EXPECT_EQ(source->Locks, 0) << c.Name;
    if (c.Hr == S_OK) {
      const std::vector<std::uint8_t> copied = Pixels(clone);
      // The clone is packed, 36 bytes in all, whatever the source's stride. Row 2 therefore starts
      // at byte 24 in the copy and at byte 34 in the source.
      ASSERT_EQ(copied.size(), 3 * row);
      for (int y = 0; y < 3; ++y)
        for (std::uint64_t i = 0; i < row; ++i) EXPECT_EQ(copied[y * row + i], source->Pixels[y * stride + i]);
      SResolution resolution;
      ASSERT_EQ(clone->GetResolution(&resolution), S_OK);
      // CTestBitmap supplies this value itself; the 96 that Make passes would not show whether the
      // resolution was copied.
      EXPECT_EQ(resolution.Y, 144.0);
      clone->Release();
    } else {
      EXPECT_EQ(clone, kUnset) << c.Name;
    }
    source->Release();
  }
}

// Sets the alpha of every pixel of a bitmap to the given element bytes.
void FillWithAlpha(IBitmap* bitmap, const SPixelFormat& f, const void* alpha) {
  // The other channels stay zero, so an opaque answer can come from the alpha channel alone.
  std::vector<std::uint8_t> pixel(f.ChannelCount * f.BytesPerChannel, 0);
  // For AlphaIndex 3 and 2-byte channels the alpha lands at offset 6 of an 8-byte pixel. The
  // pointer must refer to at least BytesPerChannel readable bytes.
  std::memcpy(pixel.data() + f.AlphaIndex * f.BytesPerChannel, alpha, f.BytesPerChannel);
  ASSERT_EQ(bitmap->Fill(pixel.data(), pixel.size()), S_OK);
}

// TRUE means transparent or not known to be opaque. Half and Fixed2_13 hold exactly 1.0 and still
// expect TRUE, whereas UInt8, UInt16 and Float are examined. A format without alpha answers FALSE
// even over zeroed memory.
TEST(Bitmap, HasTransparency) {
  const std::uint8_t u8 = 255;
  const std::uint16_t u16Low = 65534, u16 = 65535, halfOne = 0x3C00;
  // Brackets the Float threshold: 1.5 counts as opaque although it exceeds 1, and 0.999 as
  // transparent.
  const float f15 = 1.5f, f0999 = 0.999f;
  const std::int16_t fixedOne = 0x2000;
  const struct {
    const char* Name;
    SPixelFormat Format;
    const void* Alpha;  // null: leave the zeroed memory
    BOOL Answer;
  } cases[] = {
      {"zeroed RGBA8", kRGBA32, nullptr, TRUE},
      {"opaque RGBA8", kRGBA32, &u8, FALSE},
      {"UInt16 65534", Format(4, 2, CT::UInt16, AM::Straight, 3, CM::RGB), &u16Low, TRUE},
      {"UInt16 65535", Format(4, 2, CT::UInt16, AM::Straight, 3, CM::RGB), &u16, FALSE},
      {"UInt16 alpha first", Format(2, 2, CT::UInt16, AM::Premultiplied, 0, CM::Gray), &u16, FALSE},
      {"Float 1.5", Format(4, 4, CT::Float, AM::Straight, 3, CM::BGR), &f15, FALSE},
      {"Float 0.999", Format(4, 4, CT::Float, AM::Straight, 1, CM::NChannel), &f0999, TRUE},
      {"Half", Format(4, 2, CT::Half, AM::Straight, 3, CM::RGB), &halfOne, TRUE},
      {"Fixed2_13", Format(4, 2, CT::Fixed2_13, AM::Straight, 3, CM::RGB), &fixedOne, TRUE},
      {"no alpha", kBGR24, nullptr, FALSE},
      {"mask opaque", Format(1, 1, CT::UInt8, AM::Straight, 0, CM::AlphaOnly), &u8, FALSE},
      // A channel size other than the type's cannot be examined.
      {"Float of 2 bytes", Format(4, 2, CT::Float, AM::Straight, 3, CM::RGB), &u16, TRUE},
  };
  for (const auto& c : cases) {
    SBitmapHolder b = Make(c.Format, 3, 2);
    if (c.Alpha != nullptr) FillWithAlpha(b.Bitmap, c.Format, c.Alpha);
    EXPECT_EQ(b.Ex()->HasTransparency(), c.Answer) << c.Name;
  }
}

TEST(Bitmap, HasTransparencyOfDerivedBitmaps) {
  // A 12-byte row and an 18-byte stride make 30 bytes the least that holds two rows. The cases
  // lock 36, 30 and 29.
  const std::uint64_t row = 3 * 4, stride = row + 6;
  const struct {
    const char* Name;
    std::uint64_t LockSize;
    BOOL Answer;
  } cases[] = {
      {"padded opaque", 2 * stride, FALSE},
      {"last row unpadded", stride + row, FALSE},
      {"short lock", stride + row - 1, TRUE},
  };
  for (const auto& c : cases) {
    // The last pixel's alpha sits at 18 + 2 * 4 + 3 = 29, outside a lock of 29 bytes. The bound in
    // the loop skips that write, and the short case must answer TRUE although all the alpha bytes
    // it does hold are 255.
    auto* bitmap = new CTestBitmap(kBGRA32, {3, 2}, stride, c.LockSize);
    // Opaque pixels, zero padding: the padding must not be read as alpha.
    for (std::uint64_t y = 0; y < 2; ++y)
      for (std::uint64_t x = 0; x < 3; ++x)
        if (y * stride + x * 4 + 3 < c.LockSize) bitmap->Pixels[y * stride + x * 4 + 3] = 255;
    EXPECT_EQ(bitmap->HasTransparency(), c.Answer) << c.Name;
    EXPECT_EQ(bitmap->Locks, 0) << c.Name;
    bitmap->Release();
  }
}

// Locks nest: each Lock needs its own Unlock, and overlapping ones give the same address and size.
TEST(Bitmap, NestedLocks) {
  SBitmapHolder b = Make(kBGRA32, 2, 2);
  void* first = nullptr;
  void* second = nullptr;
  std::uint64_t size1 = 0, size2 = 0;
  ASSERT_EQ(b.Bitmap->Lock(&first, &size1), S_OK);
  ASSERT_EQ(b.Bitmap->Lock(&second, &size2), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(size1, 16u);
  EXPECT_EQ(size2, 16u);
  // Readers that lock again while the caller holds the lock.
  static_cast<std::uint8_t*>(first)[3] = 7;
  EXPECT_EQ(b.Ex()->HasTransparency(), TRUE);
  IBitmap* clone = nullptr;
  ASSERT_EQ(b.Ex()->Clone(&clone), S_OK);
  // Byte 3 is the first pixel's alpha, written through the caller's pointer while the locks were
  // still held, so Clone sees changes before any Unlock.
  EXPECT_EQ(Pixels(clone)[3], 7);
  clone->Release();
  b.Bitmap->Unlock();
  b.Bitmap->Unlock();
  b.Bitmap->Unlock();  // at zero: nothing
  ASSERT_EQ(b.Bitmap->Lock(&second, &size2), S_OK);
  // The extra Unlock must not upset later locking, and the pixels stay at the same address after
  // being fully unlocked.
  EXPECT_EQ(second, first);
  b.Bitmap->Unlock();
}

TEST(Bitmap, Properties) {
  SBitmapHolder b = Make(kBGR24, 1, 1);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 42;
  VARIANT out;
  VariantInit(&out);
  // A name that was never set and one that was removed give the same error, checked here and again
  // after the removal.
  EXPECT_EQ(b.Bitmap->GetProperty(u"BlenderPluginResult", &out), HRESULT(0x80070490));
  ASSERT_EQ(b.Bitmap->SetProperty(u"BlenderPluginResult", &value), S_OK);
  ASSERT_EQ(b.Bitmap->GetProperty(u"BlenderPluginResult", &out), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 42);
  EXPECT_EQ(b.Bitmap->RemoveProperty(u"BlenderPluginResult"), S_OK);
  // Removing an absent property succeeds, so callers need not test for it first.
  EXPECT_EQ(b.Bitmap->RemoveProperty(u"BlenderPluginResult"), S_OK);
  EXPECT_EQ(b.Bitmap->GetProperty(u"BlenderPluginResult", &out), HRESULT(0x80070490));
  EXPECT_EQ(b.Bitmap->SetProperty(nullptr, &value), E_POINTER);
  EXPECT_EQ(b.Bitmap->SetProperty(u"", &value), E_INVALIDARG);
  VariantClear(&out);
}

// A CTestBitmap provides its own pixels through its Lock, but the CBitmap part beneath it has
// neither pixel memory nor a property store. Operations relying on those must return an error
// instead of touching them.
TEST(Bitmap, DerivedWithoutStorage) {
  auto* bitmap = new CTestBitmap(kBGR24, {1, 1}, 3, 3);
  const std::uint8_t pixel[3] = {1, 2, 3};
  // Pointer and size are both right for a 3-byte pixel, so E_POINTER reports the absent base
  // memory and not a bad argument.
  EXPECT_EQ(bitmap->Fill(pixel, 3), E_POINTER);
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(bitmap->SetProperty(u"Name", &value), E_PENDING);
  EXPECT_EQ(bitmap->GetProperty(u"Name", &value), E_PENDING);
  EXPECT_EQ(bitmap->RemoveProperty(u"Name"), E_PENDING);
  void* data = nullptr;
  std::uint64_t size = 0;
  // The qualified name bypasses the derived class's override and reaches the base implementation,
  // which has nothing to lock.
  EXPECT_EQ(bitmap->CBitmap::Lock(&data, &size), E_PENDING);
  bitmap->Release();
}

TEST(Bitmap, QueryInterface) {
  SBitmapHolder b = Make(kBGR24, 1, 1);
  // COM requires that asking any interface of an object for IUnknown yields one and the same
  // pointer; this is the value the loop compares against.
  IUnknown* identity = nullptr;
  ASSERT_EQ(b.Bitmap->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  const struct {
    const IID* Iid;
    HRESULT Hr;
  } cases[] = {
      {&IID_IUnknown, S_OK},
      {&IID_IBitmap, S_OK},
      {&IID_IBitmapEx, S_OK},
      {&IID_IBitmapConverter, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    // Starts non-null so that the refused interface proves QueryInterface nulls its output on
    // failure, unlike the bitmap-returning calls, which leave theirs alone.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(b.Bitmap->QueryInterface(*c.Iid, &out), c.Hr);
    if (c.Hr == S_OK) {
      auto* unknown = static_cast<IUnknown*>(out);
      IUnknown* same = nullptr;
      ASSERT_EQ(unknown->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same)), S_OK);
      EXPECT_EQ(same, identity);
      same->Release();
      unknown->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(b.Bitmap->QueryInterface(IID_IBitmap, nullptr), E_POINTER);
  // Release returns the remaining count. One is the holder's reference, so a larger number would
  // mean that a query above leaked.
  EXPECT_EQ(identity->Release(), 1u);
}

TEST(Bitmap, LockHandlerBeforeAttach) {
  CLockHandler<IBitmap> lock;
  void* data = nullptr;
  // GetData's return value is a size, so an error cannot come back that way; CatchHr yields the
  // HRESULT it raises instead.
  EXPECT_EQ(CatchHr([&] { lock.GetData(&data); }), E_PENDING);
  EXPECT_EQ(CatchHr([&] { lock.Attach(nullptr); }), E_POINTER);
}

TEST(Bitmap, ConvertBitmap) {
  IBitmapConverter* converter = nullptr;
  ASSERT_EQ(CreateBitmapConverter(&converter), S_OK);
  // A padded derived source into a new BGR bitmap.
  const std::uint64_t stride = 2 * 4 + 3;
  // The stride is 11 bytes, 8 of pixels and 3 of padding, so two rows take 22.
  auto* source = new CTestBitmap(kRGBA32, {2, 2}, stride, 2 * stride);
  source->Pixels = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0};
  IBitmap* out = kUnset;
  ASSERT_EQ(converter->ConvertBitmap(source, &kBGR24, &out), S_OK);
  // Red and blue swap places and alpha is dropped without scaling the colours: 1, 2, 3, 4 becomes
  // 3, 2, 1. The second row starts with 11, 10, 9, so the padding zeros were skipped.
  const std::vector<std::uint8_t> expected = {3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13};
  EXPECT_EQ(Pixels(out), expected);
  SResolution resolution;
  SBitmapSize size;
  ASSERT_EQ(out->GetResolution(&resolution), S_OK);
  ASSERT_EQ(out->GetSize(&size), S_OK);
  EXPECT_EQ(resolution.X, 72.0);
  EXPECT_EQ(size.Width, 2u);
  EXPECT_EQ(source->Locks, 0);
  out->Release();

  // Properties stay behind; a failed conversion hands nothing out.
  SBitmapHolder b = Make(kBGRA32, 2, 1);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  ASSERT_EQ(b.Bitmap->SetProperty(u"Key", &value), S_OK);
  IBitmap* converted = nullptr;
  ASSERT_EQ(converter->ConvertBitmap(b.Bitmap, &kRGBA32, &converted), S_OK);
  VARIANT read;
  VariantInit(&read);
  EXPECT_EQ(converted->GetProperty(u"Key", &read), HRESULT(0x80070490));
  converted->Release();
  out = kUnset;
  // Alpha occupies one of the three channels, leaving two for an RGB model, so the format is
  // inconsistent.
  const SPixelFormat badTarget = Format(3, 1, CT::UInt8, AM::Straight, 2, CM::RGB);
  EXPECT_EQ(converter->ConvertBitmap(b.Bitmap, &badTarget, &out), E_INVALIDARG);
  EXPECT_EQ(out, kUnset);
  EXPECT_EQ(converter->ConvertBitmap(nullptr, &kRGB24, &out), E_POINTER);
  EXPECT_EQ(converter->ConvertBitmap(b.Bitmap, nullptr, &out), E_POINTER);
  EXPECT_EQ(converter->ConvertBitmap(b.Bitmap, &kRGB24, nullptr), E_POINTER);
  source->Release();
  converter->Release();
}

}  // namespace
