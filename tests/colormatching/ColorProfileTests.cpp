/*
 * Checks how profiles are opened and classified, and how chains of them are linked into
 * transforms. Tests that declare a FakeIcm record the calls that reach the colour system and can
 * make them fail; the others open real profile bytes from TestProfiles or from the resource
 * folder. Where a test compares opens with closes or links with deletes, the fake must outlive the
 * profiles and transforms, which is why those live in an inner block.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "FakeIcm.h"
#include "IColorMatchingFactory.h"
#include "TestProfiles.h"
#include "atl/CComPtr.h"
#include "com/LastError.h"

using namespace Korv;

namespace {

CComPtr<IColorMatchingFactory> Factory() {
  CComPtr<IColorMatchingFactory> factory;
  EXPECT_EQ(CreateColorMatchingFactory(&factory), S_OK);
  return factory;
}

// A failure is recorded but doesn't stop the test, and the result is then null; callers that could
// go on with a null profile assert on it first.
CComPtr<IColorProfile> Profile(IColorMatchingFactory* factory, const std::vector<std::uint8_t>& bytes) {
  CComPtr<IColorProfile> profile;
  EXPECT_EQ(factory->CreateProfile(bytes.data(), bytes.size(), &profile), S_OK);
  return profile;
}

// A recognisable pointer that is never followed. Finding it unchanged after a failed call shows
// that the output was not written, not even with null.
IColorProfile* const kUntouched = reinterpret_cast<IColorProfile*>(0x1234);

TEST(ColorProfile, ColorSpaceOfEverySignature) {
  // The position of a signature is the enum value expected for it: XYZ is 0 and RGB is 5. The
  // signatures are four bytes long, so short ones are padded with spaces. The last entry is no
  // known colour space and must give the value after the known ones.
  const char* signatures[] = {"XYZ ", "Lab ", "Luv ", "YCbr", "Yxy ", "RGB ", "GRAY", "HSV ", "HLS ",
                              "CMYK", "CMY ", "2CLR", "3CLR", "4CLR", "5CLR", "6CLR", "7CLR", "8CLR",
                              "9CLR", "ACLR", "BCLR", "CCLR", "DCLR", "ECLR", "FCLR", "ABCD"};
  auto factory = Factory();
  const auto srgb = TestProfiles::SRgb();
  for (int i = 0; i < 26; ++i) {
    // Only the colour space differs between the rounds; the rest of the profile comes from the
    // same sRGB bytes.
    auto profile = Profile(factory, TestProfiles::WithColorSpace(srgb, signatures[i]));
    ASSERT_NE(profile, nullptr) << signatures[i];
    EXPECT_NE(profile->GetHandle(), nullptr);
    EXPECT_EQ(int(profile->GetColorSpace()), i) << signatures[i];
  }
  struct {
    std::vector<std::uint8_t> bytes;
    EColorSpace expected;
  } fixtures[] = {{TestProfiles::SRgb(), EColorSpace::RGB},
                  {TestProfiles::Gray(), EColorSpace::Gray},
                  {TestProfiles::Lab(), EColorSpace::Lab},
                  {TestProfiles::Cmyk(), EColorSpace::CMYK},
                  {TestProfiles::SixColor(), EColorSpace::Color6}};
  for (const auto& f : fixtures) EXPECT_EQ(Profile(factory, f.bytes)->GetColorSpace(), f.expected);
}

TEST(ColorProfile, BadBytesGiveTheColourSystemError) {
  auto factory = Factory();
  const std::vector<std::uint8_t> garbage(512, 0x6B);
  struct {
    const void* bytes;
    // The sizes cover a full block of garbage, no bytes at all, and 100 bytes, which is less than
    // the 128-byte header of an ICC profile.
    std::uint64_t size;
  } cases[] = {{garbage.data(), garbage.size()}, {garbage.data(), 0}, {garbage.data(), 100}};
  for (const auto& c : cases) {
    IColorProfile* out = kUntouched;
    // This is HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE) written out: the Win32 code 2011 is 0x7DB.
    EXPECT_EQ(factory->CreateProfile(c.bytes, c.size, &out), HRESULT(0x800707DB)) << c.size;
    EXPECT_EQ(out, kUntouched);
  }
}

TEST(ColorProfile, ArgumentsAreTestedBeforeTheColourSystemIsCalled) {
  FakeIcm fake;
  auto factory = Factory();
  std::vector<std::uint8_t> bytes = FakeProfileBytes("RGB ");
  IColorProfile* out = kUntouched;
  EXPECT_EQ(factory->CreateProfile(nullptr, 128, &out), E_POINTER);
  // This size is 2 to the power of 32. Cut to 32 bits it would become 0, so it has to be refused
  // before the colour system sees it.
  EXPECT_EQ(factory->CreateProfile(bytes.data(), 4294967296ull, &out), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(factory->CreateProfile(bytes.data(), bytes.size(), nullptr), E_POINTER);
  EXPECT_EQ(out, kUntouched);
  EXPECT_TRUE(fake.openSizes.empty());
  // The largest 32-bit size reaches the colour system as it is.
  CComPtr<IColorProfile> profile;
  // The size is far larger than the buffer, which is possible only because the fake stands in for
  // the colour system.
  EXPECT_EQ(factory->CreateProfile(bytes.data(), 4294967295ull, &profile), S_OK);
  ASSERT_EQ(fake.openSizes.size(), 1u);
  EXPECT_EQ(fake.openSizes[0], 0xFFFFFFFFu);
  EXPECT_EQ(CreateColorMatchingFactory(nullptr), E_POINTER);
}

// A colour-system failure that leaves no last error must not become S_OK.
TEST(ColorProfile, FailureWithoutLastErrorIsStillAFailure) {
  FakeIcm fake;
  auto factory = Factory();
  const auto bytes = FakeProfileBytes("RGB ");
  // HRESULT_FROM_WIN32(0) is S_OK, so a failure with last error 0 needs E_FAIL in its place. The
  // second round checks that a real error code still comes through.
  for (DWORD error : {DWORD(0), DWORD(ERROR_INVALID_PROFILE)}) {
    fake.failError = error;
    fake.failOpen = true;
    IColorProfile* out = kUntouched;
    EXPECT_EQ(factory->CreateProfile(bytes.data(), bytes.size(), &out),
              error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error));
    fake.failOpen = false;
    // The profile now opens and then fails when its header is read, which leaves an open handle
    // that has to be closed on the way out.
    fake.failHeader = true;
    EXPECT_EQ(factory->CreateProfile(bytes.data(), bytes.size(), &out),
              error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error));
    fake.failHeader = false;
    EXPECT_EQ(out, kUntouched);
  }
  EXPECT_EQ(fake.opens, fake.closes) << "a profile whose header failed is closed again";
}

TEST(ColorProfile, QueryInterface) {
  auto factory = Factory();
  auto profile = Profile(factory, TestProfiles::SRgb());
  void* out = nullptr;
  EXPECT_EQ(profile->QueryInterface(IID_IUnknown, &out), S_OK);
  // Each successful QueryInterface adds a reference, which is given back at once.
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(profile->QueryInterface(IID_IColorProfile, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  // Any value other than null will do here; it lets the check below see that a refused interface
  // sets the output to null.
  out = &out;
  EXPECT_EQ(profile->QueryInterface(IID_IColorTransform, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(profile->QueryInterface(IID_IColorProfile, nullptr), E_POINTER);
  EXPECT_EQ(factory->QueryInterface(IID_IColorMatchingFactory, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
}

// ---------- CreateTransform ----------

struct OrderCase {
  const char* name;
  // Each flag spoils one argument of a call that would otherwise be valid.
  bool nullSources, nullDestination, nonProfile, nullOut;
  std::uint64_t count;
  // A plain integer, so that a case can hold values outside the enum, such as -1 and 4.
  std::int32_t intent;
  HRESULT expected;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ColorProfileCreateTransform : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ColorProfileCreateTransform, ArgumentOrder) {
  const OrderCase& c = GetParam();
  // Declared outside the block below, so that it still counts the closes when the profiles are
  // released at its end.
  FakeIcm fake;
  {
    auto factory = Factory();
    auto source = Profile(factory, FakeProfileBytes("RGB "));
    auto destination = Profile(factory, FakeProfileBytes("RGB "));
    IUnknown* sources[2] = {source, source};
    if (c.nonProfile) sources[1] = factory;  // answers IUnknown, not IColorProfile
    IColorTransform* out = reinterpret_cast<IColorTransform*>(0x5678);
    EXPECT_EQ(factory->CreateTransform(c.nullSources ? nullptr : sources, c.count,
                                       c.nullDestination ? nullptr : destination.p, EColorMatchingIntent(c.intent),
                                       c.nullOut ? nullptr : &out),
              c.expected);
    EXPECT_EQ(out, reinterpret_cast<IColorTransform*>(0x5678));
    // Each of these faults is found before a chain is linked.
    EXPECT_EQ(fake.links, 0);
  }
  // Equal counts show that a refused call keeps no extra reference to a source or to the
  // destination.
  EXPECT_EQ(fake.opens, fake.closes);
}

// Cases with two faults fix the order of the tests: null sources or a null destination together
// with intent 4 give E_POINTER, so the pointers are looked at before the intent. NonProfile uses a
// count of 2 so that the bad second source is reached.
INSTANTIATE_TEST_SUITE_P(
    ColorProfile, ColorProfileCreateTransform,
    ::testing::Values(OrderCase{"NullSources", true, false, false, false, 1, 0, E_POINTER},
                      OrderCase{"NullSourcesBadIntent", true, false, false, false, 1, 4, E_POINTER},
                      OrderCase{"NullDestinationBadIntent", false, true, false, false, 1, 4, E_POINTER},
                      OrderCase{"IntentFour", false, false, false, false, 1, 4, E_INVALIDARG},
                      OrderCase{"NegativeIntent", false, false, false, false, 1, -1, E_INVALIDARG},
                      OrderCase{"CountZero", false, false, false, false, 0, 0, E_INVALIDARG},
                      OrderCase{"NonProfile", false, false, true, false, 2, 0, E_NOINTERFACE},
                      OrderCase{"NullOut", false, false, false, true, 1, 0, E_POINTER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorProfile, ChainReachesTheColourSystemInOrderWithOneIntent) {
  FakeIcm fake;
  {
    auto factory = Factory();
    auto a = Profile(factory, FakeProfileBytes("RGB "));
    auto b = Profile(factory, FakeProfileBytes("CMYK"));
    auto c = Profile(factory, FakeProfileBytes("GRAY"));
    auto d = Profile(factory, FakeProfileBytes("RGB "));
    IUnknown* sources[3] = {a, b, c};
    // The two numberings differ: the colour system has relative colorimetric as 1 and saturation
    // as 2, so passing the enum value through unchanged could swap them.
    const struct {
      EColorMatchingIntent intent;
      DWORD icm;
    } intents[] = {{EColorMatchingIntent::Perceptual, 0},
                   {EColorMatchingIntent::Saturation, 2},
                   {EColorMatchingIntent::RelativeColorimetric, 1},
                   {EColorMatchingIntent::AbsoluteColorimetric, 3}};
    for (const auto& i : intents) {
      CComPtr<IColorTransform> transform;
      ASSERT_EQ(factory->CreateTransform(sources, 3, d, i.intent, &transform), S_OK);
      // Refers to the newest record, and is used up before the next link adds another.
      const auto& link = fake.linked.back();
      // Three sources and the destination, which comes last in the chain.
      ASSERT_EQ(link.profiles.size(), 4u);
      EXPECT_EQ(link.profiles[0], a->GetHandle());
      EXPECT_EQ(link.profiles[1], b->GetHandle());
      EXPECT_EQ(link.profiles[2], c->GetHandle());
      EXPECT_EQ(link.profiles[3], d->GetHandle());
      // One intent covers the whole chain, instead of one for each profile.
      ASSERT_EQ(link.intents.size(), 1u);
      EXPECT_EQ(link.intents[0], i.icm);
      EXPECT_EQ(link.flags, BEST_MODE);
    }
    // A refused chain comes back as the colour system's error, never S_OK.
    fake.failLink = true;
    // As with opening, error 0 must become E_FAIL, because converting it would give S_OK with no
    // transform.
    for (DWORD error : {DWORD(0), DWORD(ERROR_INVALID_TRANSFORM)}) {
      fake.failError = error;
      IColorTransform* out = nullptr;
      EXPECT_EQ(factory->CreateTransform(sources, 3, d, EColorMatchingIntent::Perceptual, &out),
                error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error));
      EXPECT_EQ(out, nullptr);
    }
  }
  // The block has ended, so all profiles and transforms are released, and handles left open by the
  // refused links would show here.
  EXPECT_EQ(fake.opens, fake.closes);
  EXPECT_EQ(fake.links, fake.deletes);
}

TEST(ColorProfile, UnlinkableChainWithLcms) {
  auto factory = Factory();
  auto srgb = Profile(factory, TestProfiles::SRgb());
  // This profile opens without trouble, as the colour space test shows; the refusal comes only
  // when it is linked as a destination.
  auto six = Profile(factory, TestProfiles::SixColor());
  IUnknown* sources[1] = {srgb};
  IColorTransform* out = nullptr;
  EXPECT_EQ(factory->CreateTransform(sources, 1, six, EColorMatchingIntent::Perceptual, &out),
            HRESULT_FROM_WIN32(ERROR_INVALID_TRANSFORM));
  EXPECT_EQ(out, nullptr);
}

}  // namespace

namespace {

// Reads a file below the source folder in blocks of 64 KiB. A file that can't be opened gives an
// empty vector, so callers check the size before they use the bytes.
std::vector<std::uint8_t> ReadResource(const char* relative) {
  std::vector<std::uint8_t> bytes;
  FILE* file = std::fopen((std::string(KORV_SOURCE_DIR) + "/" + relative).c_str(), "rb");
  if (file == nullptr) return bytes;
  std::uint8_t block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof(block), file)) > 0) bytes.insert(bytes.end(), block, block + n);
  std::fclose(file);
  return bytes;
}

TEST(ColorProfile, BuiltInProfilesOpenWithTheirColourSpaces) {
  auto factory = Factory();
  for (const char* name : {"resources/icc/sRGB.icc", "resources/icc/scRGB.icc"}) {
    const auto bytes = ReadResource(name);
    // An ICC header alone takes 128 bytes, so this stops a missing or cut-off file here with its
    // name in the message.
    ASSERT_GT(bytes.size(), 128u) << name;
    auto profile = Profile(factory, bytes);
    ASSERT_NE(profile, nullptr) << name;
    EXPECT_EQ(profile->GetColorSpace(), EColorSpace::RGB) << name;
  }
}

TEST(ColorProfile, BuiltInSwopProfileMapsWhiteToNoInkAndBlackToFullInk) {
  const auto swop = ReadResource("resources/icc/SWOP-TR003-Coated3.icc");
  ASSERT_GT(swop.size(), 128u);
  auto factory = Factory();
  auto profile = Profile(factory, swop);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->GetColorSpace(), EColorSpace::CMYK);

  auto srgb = Profile(factory, TestProfiles::SRgb());
  IUnknown* sources[] = {srgb};
  CComPtr<IColorTransform> transform;
  // Relative colorimetric maps the white of the source to the white of the paper, which is why
  // white is expected to need almost no ink.
  ASSERT_EQ(factory->CreateTransform(sources, 1, profile, EColorMatchingIntent::RelativeColorimetric, &transform),
            S_OK);
  const SPixelFormat bgr{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR, 0};
  const SPixelFormat cmyk{4, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::CMYK, 0};
  const std::uint8_t source[6] = {255, 255, 255, 0, 0, 0};  // white, black
  std::uint8_t out[8] = {};
  // Two pixels in one row: 6 bytes of BGR go in and 8 bytes of CMYK come out, white in out[0] to
  // out[3] and black in out[4] to out[7].
  ASSERT_EQ(transform->Transform(source, 6, 6, &bgr, SBitmapSize{2, 1}, out, 8, 8, &cmyk), S_OK);
  // The limits leave room for rounding and for the profile's own tables: a sum of 8 out of a
  // possible 1020 for white.
  EXPECT_LE(out[0] + out[1] + out[2] + out[3], 8);  // white: (almost) no ink
  EXPECT_GE(out[7], 200);                             // black: heavy black ink
  // A sum of 600 can't be reached with black ink alone, which adds at most 255, so the other inks
  // must take part.
  EXPECT_GE(out[4] + out[5] + out[6] + out[7], 600);  // and a rich total
}

}  // namespace
