// Colour-matched colours: the format checks of SetColor, translucency, the
// profile chain and target, matching without and with a profile transform,
// the linear re-encoding, the kept alpha answer, and real profiles.
#include <lcms2.h>

#include <cmath>
#include <limits>
#include <thread>

#include "CColorMatched.h"
#include "COSVersion.h"
#include "ColorTestSupport.h"
#include "IColorMatchingFactory.h"
#include "TestProfiles.h"
#include "osversion/OsVersion.h"

namespace Korv::Testing {
namespace {

class ColorMatchedColor : public ColorMatchedTest {
 protected:
  // Null arguments fall back to the fixture's recording cache and converter, and the default
  // profile is read at the call. EXPECT is used since a function returning a value cannot hold an
  // ASSERT.
  CComPtr<IColorMatchedColor> Make(IColorCache* useCache = nullptr, IBitmapConverter* useConverter = nullptr) {
    CComPtr<IColorMatchedColor> color;
    EXPECT_EQ(factory->CreateColorMatchedColor(useCache ? useCache : cache.p, defaultUri, defaultProfile,
                                               useConverter ? useConverter : converter.p, &color),
              S_OK);
    return color;
  }
};

const SPixelFormat kBgr8 = Format(3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR);
const SPixelFormat kBgra8 = Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR);
// One colour takes 4 channels of 4 bytes, so 16 bytes, which is the number the size checks below
// turn on.
const SPixelFormat kRgbaFloat = Format(4, 4, EChannelType::Float, EAlphaMode::Straight, 3, EColorModel::RGB);
const SPixelFormat kAlpha8 = Format(1, 1, EChannelType::UInt8, EAlphaMode::Straight, 0, EColorModel::AlphaOnly);

// Each row starts with a fresh colour that already holds a good value, tries one SetColor, and
// reads back what is held. A refusal must leave the old bytes and the old format together, never a
// mix of the two.
TEST_F(ColorMatchedColor, SetColorChecksTheFormatAndKeepsTheOldColour) {
  const unsigned char bytes[64] = {10, 20, 30, 40};
  // The format comes in by value, so the change is made to a copy and the shared constants stay as
  // they are.
  auto with = [](SPixelFormat f, auto change) {
    change(f);
    return f;
  };
  // The rows break one rule each. A null or empty argument gives E_POINTER; a format that
  // contradicts itself or the size gives E_INVALIDARG. For example an alpha index of 4 is the
  // first one past four channels, and 15 bytes are one short of 4 times 4. The last row is
  // accepted.
  struct SRow {
    const char* name;
    const void* data;
    std::size_t size;
    // False passes a null format pointer; the format in that row is then unused.
    bool format;
    SPixelFormat f;
    HRESULT expected;
  } rows[] = {
      {"null data", nullptr, 3, true, kBgr8, E_POINTER},
      {"size 0", bytes, 0, true, kBgr8, E_POINTER},
      {"null format", bytes, 3, false, kBgr8, E_POINTER},
      {"no channels", bytes, 3, true, with(kBgr8, [](SPixelFormat& f) { f.ChannelCount = 0; }), E_INVALIDARG},
      {"no bytes per channel", bytes, 3, true, with(kBgr8, [](SPixelFormat& f) { f.BytesPerChannel = 0; }),
       E_INVALIDARG},
      {"type unset", bytes, 3, true, with(kBgr8, [](SPixelFormat& f) { f.DataType = EChannelType::Unset; }),
       E_INVALIDARG},
      {"alpha mode unset", bytes, 4, true, with(kBgra8, [](SPixelFormat& f) { f.AlphaMode = EAlphaMode::Unset; }),
       E_INVALIDARG},
      {"alpha index at the count", bytes, 4, true, with(kBgra8, [](SPixelFormat& f) { f.AlphaIndex = 4; }),
       E_INVALIDARG},
      {"alpha-only model", bytes, 3, true, with(kBgr8, [](SPixelFormat& f) { f.ColorModel = EColorModel::AlphaOnly; }),
       E_INVALIDARG},
      {"unset model", bytes, 3, true, with(kBgr8, [](SPixelFormat& f) { f.ColorModel = EColorModel::Unset; }),
       E_INVALIDARG},
      {"one byte short", bytes, 15, true, kRgbaFloat, E_INVALIDARG},
      {"float with 1-byte channels", bytes, 4, true,
       with(kRgbaFloat, [](SPixelFormat& f) { f.BytesPerChannel = 1; }), E_INVALIDARG},
      {"half with 4-byte channels", bytes, 16, true,
       with(kRgbaFloat, [](SPixelFormat& f) { f.DataType = EChannelType::Half; }), E_INVALIDARG},
      {"wrapping size product", bytes, 8, true,
       with(kBgr8,
            [](SPixelFormat& f) {
              f.DataType = EChannelType::Fixed7_24;
              f.BytesPerChannel = 4;
              // The needed size is (2^62 + 1) * 4 = 2^64 + 4, which wraps to 4 in 64 bits. The 8
              // bytes given would seem enough for that, so the check has to hold without trusting
              // the plain product.
              f.ChannelCount = (std::uint64_t{1} << 62) + 1;
            }),
       E_INVALIDARG},
      {"good float", bytes, 16, true, kRgbaFloat, S_OK},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IColorMatchedColor> color = Make();
    // Values that occur at no matching place in the tried bytes, so an overwritten colour can be
    // told from a kept one.
    const unsigned char old[3] = {1, 2, 3};
    ASSERT_EQ(color->SetColor(old, 3, &kBgr8), S_OK);
    EXPECT_EQ(color->SetColor(row.data, row.size, row.format ? &row.f : nullptr), row.expected);
    const void* data = nullptr;
    std::size_t size = 0;
    SPixelFormat held;
    ASSERT_EQ(color->GetColor(&data, &size, &held), S_OK);
    // After a refusal the size is still 3, the format still BGR and the last byte still 3. After
    // success they are those of the row.
    if (FAILED(row.expected)) {
      EXPECT_EQ(size, 3u);
      EXPECT_EQ(held, kBgr8);
      EXPECT_EQ(static_cast<const unsigned char*>(data)[2], 3);
    } else {
      EXPECT_EQ(size, row.size);
      EXPECT_EQ(held, row.f);
    }
  }
}

TEST_F(ColorMatchedColor, TranslucencyReadsTheAlphaChannelOfItsType) {
  // Builds one colour with the value in its last channel and zeros before it. A 16-bit value with
  // 4 channels gives 8 bytes with the value at offset 6, which matches alpha index 3 in the
  // formats below. Copying with memcpy avoids writing through a pointer that may not be aligned.
  auto bytesOf = [](auto value, std::size_t channels) {
    std::vector<unsigned char> bytes(sizeof(value) * channels, 0);
    std::memcpy(bytes.data() + sizeof(value) * (channels - 1), &value, sizeof(value));
    return bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A colour is translucent when its alpha lies below the full value of its type: 254 is, 255 is
  // not, and likewise 65534 and 65535. NaN compares as not below 1 and so counts as opaque. A half
  // alpha is reported as not translucent, even for 0x3800, which is 0.5.
  struct SRow {
    const char* name;
    SPixelFormat f;
    std::vector<unsigned char> bytes;
    bool translucent;
  } rows[] = {
      {"UInt8 254", kBgra8, bytesOf(std::uint8_t{254}, 4), true},
      {"UInt8 255", kBgra8, bytesOf(std::uint8_t{255}, 4), false},
      {"UInt16 65534", Format(4, 2, EChannelType::UInt16, EAlphaMode::Straight, 3, EColorModel::BGR),
       bytesOf(std::uint16_t{65534}, 4), true},
      {"UInt16 65535", Format(4, 2, EChannelType::UInt16, EAlphaMode::Premultiplied, 3, EColorModel::BGR),
       bytesOf(std::uint16_t{65535}, 4), false},
      {"Float 0.5", kRgbaFloat, bytesOf(0.5f, 4), true},
      {"Float 1", kRgbaFloat, bytesOf(1.0f, 4), false},
      {"Float NaN", kRgbaFloat, bytesOf(nan, 4), false},
      {"Half", Format(4, 2, EChannelType::Half, EAlphaMode::Straight, 3, EColorModel::RGB),
       bytesOf(std::uint16_t{0x3800}, 4), false},
      {"no alpha", kBgr8, {0, 0, 0}, false},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IColorMatchedColor> color = Make();
    EXPECT_FALSE(color->IsTranslucent()) << "no colour yet";
    ASSERT_EQ(color->SetColor(row.bytes.data(), row.bytes.size(), &row.f), S_OK);
    // The method returns a BOOL, where any non-zero value means true, so it is turned into a bool
    // before comparing.
    EXPECT_EQ(color->IsTranslucent() != FALSE, row.translucent);
  }
}

TEST_F(ColorMatchedColor, ProfilesTargetAndIntent) {
  CComPtr<IColorMatchedColor> color = Make();
  // A junk pointer and a count of 9 go in, so the check below proves that the failing call itself
  // resets the count to 0.
  BSTR* uris = reinterpret_cast<BSTR*>(1);
  std::size_t count = 9;
  EXPECT_EQ(color->GetProfileUris(&uris, &count), E_PENDING);
  EXPECT_EQ(count, 0u);
  IEnumUnknown* profiles = nullptr;
  EXPECT_EQ(color->EnumProfiles(&profiles), E_PENDING);
  BSTR target = nullptr;
  IUnknown* stream = nullptr;
  EXPECT_EQ(color->GetTargetProfile(&target, &stream), E_PENDING);

  // A profile that is not a lock stream is refused and nothing changes.
  CComPtr<CFakeColor> notAStream = MakeColor();
  EXPECT_EQ(color->AddProfile(otherUri, notAStream), E_NOINTERFACE);
  EXPECT_EQ(color->SetTargetProfile(otherUri, notAStream), E_NOINTERFACE);
  // Still pending, so the refused AddProfile left no half-added entry behind.
  EXPECT_EQ(color->GetProfileUris(&uris, &count), E_PENDING);
  EXPECT_EQ(color->AddProfile(nullptr, otherProfile), E_INVALIDARG);
  EXPECT_EQ(color->AddProfile(otherUri, nullptr), E_POINTER);

  // The same profile may appear more than once. Other, default, other makes three entries, and
  // nothing is merged.
  ASSERT_EQ(color->AddProfile(otherUri, otherProfile), S_OK);
  ASSERT_EQ(color->AddProfile(defaultUri, defaultProfile), S_OK);
  ASSERT_EQ(color->AddProfile(otherUri, otherProfile), S_OK);
  // The array and its strings stay with the colour and are not freed here, unlike the streams from
  // the enumerator and from GetTargetProfile, which come with a reference to release.
  ASSERT_EQ(color->GetProfileUris(&uris, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_TRUE(SameProfileUri(uris[1], defaultUri));
  ASSERT_EQ(color->EnumProfiles(&profiles), S_OK);
  IUnknown* first = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(profiles->Next(1, &first, &fetched), S_OK);
  EXPECT_EQ(first, static_cast<IUnknown*>(otherProfile.p));
  first->Release();
  profiles->Release();

  ASSERT_EQ(color->SetTargetProfile(otherUri, otherProfile), S_OK);
  // Targets are told apart by URI alone. This call succeeds, but as the URI is the one already
  // set, the new stream is ignored.
  ASSERT_EQ(color->SetTargetProfile(otherUri, defaultProfile), S_OK);
  ASSERT_EQ(color->GetTargetProfile(&target, &stream), S_OK);
  EXPECT_EQ(stream, static_cast<IUnknown*>(otherProfile.p)) << "the same URI keeps the old stream";
  stream->Release();
  EXPECT_TRUE(SameProfileUri(target, otherUri));

  // Relative colorimetric is the intent a colour starts with; the comparisons with Little CMS at
  // the end rely on it.
  EXPECT_EQ(color->GetRenderingIntent(), EColorMatchingIntent::RelativeColorimetric);
  EXPECT_EQ(color->SetRenderingIntent(static_cast<EColorMatchingIntent>(4)), E_INVALIDARG);
  EXPECT_EQ(color->SetRenderingIntent(EColorMatchingIntent::Perceptual), S_OK);
  EXPECT_EQ(color->GetRenderingIntent(), EColorMatchingIntent::Perceptual);
}

TEST_F(ColorMatchedColor, ChainsOfAnyLengthReadBackInOrderAndLetTheirStreamsGo) {
  // Release returns the count that is left, so adding and releasing one reference reads the
  // current count without changing it.
  auto references = [](IUnknown* object) {
    object->AddRef();
    return object->Release();
  };
  // Taken before a colour exists, as the baseline each round has to come back to.
  const ULONG otherBefore = references(otherProfile.p);
  const ULONG defaultBefore = references(defaultProfile.p);
  for (const std::size_t length : {1u, 2u, 3u, 4u, 5u, 9u}) {
    SCOPED_TRACE(length);
    {
      // The colour and the enumerator live in this inner block, so both are gone before the counts
      // are compared after it.
      CComPtr<IColorMatchedColor> color = Make();
      for (std::size_t i = 0; i < length; ++i) {
        // Even places get the other profile and odd ones the default, so a length of 3 gives
        // other, default, other. Swapped neighbours would therefore be noticed.
        ASSERT_EQ(color->AddProfile(i % 2 == 0 ? otherUri : defaultUri,
                                    i % 2 == 0 ? static_cast<IUnknown*>(otherProfile.p)
                                               : static_cast<IUnknown*>(defaultProfile.p)),
                  S_OK);
      }
      BSTR* uris = nullptr;
      std::size_t count = 0;
      ASSERT_EQ(color->GetProfileUris(&uris, &count), S_OK);
      ASSERT_EQ(count, length);
      CComPtr<IEnumUnknown> profiles;
      ASSERT_EQ(color->EnumProfiles(&profiles), S_OK);
      for (std::size_t i = 0; i < length; ++i) {
        EXPECT_TRUE(SameProfileUri(uris[i], i % 2 == 0 ? otherUri : defaultUri)) << i;
        IUnknown* item = nullptr;
        ULONG fetched = 0;
        ASSERT_EQ(profiles->Next(1, &item, &fetched), S_OK);
        IUnknown* const expected = i % 2 == 0 ? static_cast<IUnknown*>(otherProfile.p) : defaultProfile.p;
        EXPECT_EQ(item, expected);
        item->Release();
      }
      IUnknown* past = nullptr;
      ULONG fetched = 0;
      // One step past the end gives S_FALSE and no object, so there is nothing to release.
      EXPECT_EQ(profiles->Next(1, &past, &fetched), S_FALSE);
    }
    // A higher count would mean that the colour or its enumerator kept a stream, a lower one that
    // a stream was released once too often.
    EXPECT_EQ(references(otherProfile.p), otherBefore);
    EXPECT_EQ(references(defaultProfile.p), defaultBefore);
  }
}

TEST_F(ColorMatchedColor, DefaultProfileColourInItsOwnFormatIsItsBytes) {
  CComPtr<IColorMatchedColor> color = Make();
  const SPixelFormat target = kBgr8;
  const void* data = nullptr;
  std::size_t size = 0;
  // A missing colour is E_PENDING, while a null target format is E_POINTER even though no colour
  // is set yet.
  EXPECT_EQ(color->GetMatchedColor(&target, &data, &size), E_PENDING);
  EXPECT_EQ(color->GetMatchedColor(nullptr, &data, &size), E_POINTER);
  const unsigned char bytes[3] = {7, 8, 9};
  ASSERT_EQ(color->SetColor(bytes, 3, &kBgr8), S_OK);
  ASSERT_EQ(color->AddProfile(defaultUri, defaultProfile), S_OK);
  // The colour's profile is the default and the format is its own, so the answer is the same three
  // bytes, with no transform and no conversion.
  ASSERT_EQ(color->GetMatchedColor(&target, &data, &size), S_OK);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(data, bytes, 3), 0);
  EXPECT_EQ(cache->getTransform, 0);
  EXPECT_EQ(converter->calls["ConvertBuffer"], 0);
  // Another format converts, and completes the alpha.
  ASSERT_EQ(color->GetMatchedColor(&kBgra8, &data, &size), S_OK);
  ASSERT_EQ(size, 4u);
  // The source has no alpha channel, so the fourth byte is filled as fully opaque through
  // SetAlpha.
  EXPECT_EQ(static_cast<const unsigned char*>(data)[3], 255);
  EXPECT_EQ(converter->calls["SetAlpha"], 1);
  BSTR target2 = nullptr;
  IUnknown* stream = nullptr;
  // No target was ever set here. Matching put the default in its place, where before the first
  // match GetTargetProfile answers E_PENDING.
  ASSERT_EQ(color->GetTargetProfile(&target2, &stream), S_OK);
  EXPECT_EQ(stream, static_cast<IUnknown*>(defaultProfile.p)) << "the default became the target";
  stream->Release();
}

// Channel bytes of every size up to past what a colour holds in place: each
// is kept exactly, survives being set again from its own bytes (larger,
// smaller, the same), and comes back as its match in its own format.
TEST_F(ColorMatchedColor, ChannelBytesOfAnySizeAreKeptAndMatched) {
  const std::size_t kSizes[] = {1, 2, 15, 16, 17, 32, 36};
  for (const std::size_t channels : kSizes) {
    SCOPED_TRACE(channels);
    CComPtr<IColorMatchedColor> color = Make();
    const SPixelFormat format = Format(channels, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR);
    // Three bytes more than the format needs: SetColor accepts the surplus, and GetColor returns
    // it as well.
    std::vector<unsigned char> bytes(channels + 3);
    // The start depends on the channel count, so 2 channels give 14, 15, 16, 17, 18. Neighbouring
    // bytes differ, which makes a shifted copy visible.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(channels * 7 + i);
    ASSERT_EQ(color->SetColor(bytes.data(), bytes.size(), &format), S_OK);
    const void* data = nullptr;
    std::size_t size = 0;
    SPixelFormat got;
    ASSERT_EQ(color->GetColor(&data, &size, &got), S_OK);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);
    // Set again from its own bytes, all of them, then fewer.
    ASSERT_EQ(color->SetColor(data, size, &format), S_OK);
    // The pointer just passed to SetColor led into the colour's own storage, so that storage must
    // not be freed or overwritten before the bytes are out of it. It is fetched again here because
    // the old pointer may no longer be good.
    ASSERT_EQ(color->GetColor(&data, &size, &got), S_OK);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);
    // The same again with fewer bytes, so the surplus must disappear and the size shrink to the
    // channel count.
    ASSERT_EQ(color->SetColor(data, channels, &format), S_OK);
    ASSERT_EQ(color->GetColor(&data, &size, &got), S_OK);
    ASSERT_EQ(size, channels);
    EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);

    ASSERT_EQ(color->AddProfile(defaultUri, defaultProfile), S_OK);
    const void* matched = nullptr;
    ASSERT_EQ(color->GetMatchedColor(&format, &matched, &size), S_OK);
    ASSERT_EQ(size, channels);
    EXPECT_EQ(std::memcmp(matched, bytes.data(), size), 0);
    // A larger colour set after matching is matched anew.
    ASSERT_EQ(color->SetColor(bytes.data() + 1, channels, &format), S_OK);
    // Starting one byte later makes each byte one higher than before, so a match kept from the
    // earlier colour would fail the comparison.
    ASSERT_EQ(color->GetMatchedColor(&format, &matched, &size), S_OK);
    ASSERT_EQ(size, channels);
    EXPECT_EQ(std::memcmp(matched, bytes.data() + 1, size), 0);
  }
}

// URIs with the default's text, given as other strings, read back as that
// text wherever they are held, beside URIs of other texts, through target
// changes back and forth; each string is let go once (the sanitizers see).
TEST_F(ColorMatchedColor, UrisWithTheDefaultsTextReadBackAsIt) {
  CComPtr<IColorMatchedColor> color = Make();
  // A string with the default's text but its own storage. The next check makes sure the pointers
  // really differ, as otherwise the test would prove nothing about comparing texts.
  const CComBSTR sameText(static_cast<const WCHAR*>(defaultUri));
  ASSERT_NE(static_cast<BSTR>(sameText), static_cast<BSTR>(defaultUri));
  ASSERT_EQ(color->AddProfile(sameText, defaultProfile), S_OK);
  ASSERT_EQ(color->AddProfile(otherUri, otherProfile), S_OK);
  ASSERT_EQ(color->AddProfile(sameText, defaultProfile), S_OK);
  BSTR* uris = nullptr;
  std::size_t count = 0;
  ASSERT_EQ(color->GetProfileUris(&uris, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_TRUE(SameProfileUriText(uris[0], defaultUri));
  EXPECT_TRUE(SameProfileUriText(uris[1], otherUri));
  EXPECT_TRUE(SameProfileUriText(uris[2], defaultUri));

  BSTR target = nullptr;
  IUnknown* stream = nullptr;
  // Each URI differs in text from the one before it. This matters because setting a target with
  // the same URI changes nothing, so a repeated text would skip the change under test.
  for (BSTR next : {static_cast<BSTR>(sameText), static_cast<BSTR>(otherUri), static_cast<BSTR>(defaultUri),
                    static_cast<BSTR>(otherUri)}) {
    ASSERT_EQ(color->SetTargetProfile(next, otherProfile), S_OK);
    ASSERT_EQ(color->GetTargetProfile(&target, &stream), S_OK);
    stream->Release();
    EXPECT_TRUE(SameProfileUriText(target, next));
  }
}

TEST_F(ColorMatchedColor, TransformFailuresPassThrough) {
  CComPtr<IColorMatchedColor> color = Make();
  const unsigned char bytes[3] = {7, 8, 9};
  ASSERT_EQ(color->SetColor(bytes, 3, &kBgr8), S_OK);
  ASSERT_EQ(color->AddProfile(otherUri, otherProfile), S_OK);
  const void* data = nullptr;
  std::size_t size = 0;
  // Two different steps fail in turn, first getting the transform from the cache, then running it.
  // Each error must reach the caller unchanged.
  cache->cacheResult = E_ACCESSDENIED;
  EXPECT_EQ(color->GetMatchedColor(&kBgr8, &data, &size), E_ACCESSDENIED);
  cache->cacheResult = S_OK;
  cache->transformResult = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  EXPECT_EQ(color->GetMatchedColor(&kBgr8, &data, &size), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  EXPECT_EQ(data, nullptr);
  cache->transformResult = S_OK;
  // After both failures the same colour succeeds, so neither error was kept as its answer.
  ASSERT_EQ(color->GetMatchedColor(&kBgra8, &data, &size), S_OK);
  EXPECT_EQ(size, 4u);
  // A colour goes through the transform as an image one pixel wide. The one profile added makes
  // the source count 1, and with no target set the default stream is used.
  EXPECT_EQ(cache->last->lastSize.Width, 1u);
  EXPECT_EQ(cache->lastCount, 1u);
  EXPECT_EQ(cache->lastTargetStream, defaultProfile.p);
}

TEST_F(ColorMatchedColor, LinearColourIsReencodedOnceTheTargetIsTheDefault) {
  for (bool preVista : {false, true}) {
    SCOPED_TRACE(preVista ? "pre-Vista" : "Vista or later");
    if (preVista) OsVersionOverride(5, 1, 2600);
    // Each pass has recorders of its own, since call counts from the first pass would otherwise
    // carry over into the second.
    CComPtr<CRecordingCache> localCache;
    localCache.Attach(new CRecordingCache());
    CComPtr<CRecordingConverter> localConverter;
    localConverter.Attach(new CRecordingConverter());
    CComPtr<IColorMatchedColor> color = Make(localCache, localConverter);
    const float rgba[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    ASSERT_EQ(color->SetColor(rgba, sizeof(rgba), &kRgbaFloat), S_OK);
    CComBSTR scRgb(u"StdResICCscRGB");
    ASSERT_EQ(color->AddProfile(scRgb, otherProfile), S_OK);
    const void* data = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(color->GetMatchedColor(&kBgra8, &data, &size), S_OK);
    // Before Vista the linear colour is re-encoded at once and no transform is asked for. From
    // Vista on the first match goes through a transform, and the converter's linear step has not
    // run yet.
    EXPECT_EQ(localCache->getTransform, preVista ? 0 : 1);
    EXPECT_EQ(localConverter->calls["LinearToSRGBBuffer"], preVista ? 1 : 0);
    ASSERT_EQ(color->GetMatchedColor(&kBgra8, &data, &size), S_OK);
    EXPECT_EQ(localCache->getTransform, preVista ? 0 : 1) << "the same-profile road from then on";
    // Both passes end at 1 by different roads: before Vista the first request did it and the
    // second did not repeat it, while later systems do it on the second request.
    EXPECT_EQ(localConverter->calls["LinearToSRGBBuffer"], 1);
    const void* held = nullptr;
    SPixelFormat format;
    ASSERT_EQ(color->GetColor(&held, &size, &format), S_OK);
    // Re-encoding replaced the held colour itself, not just the answer. The 16 bytes of float RGBA
    // have become 4 channels of 2 bytes, so 8 bytes in BGR order.
    EXPECT_EQ(format, Format(4, 2, EChannelType::UInt16, EAlphaMode::Straight, 3, EColorModel::BGR));
    EXPECT_EQ(size, 8u);
    BSTR* uris = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(color->GetProfileUris(&uris, &count), S_OK);
    // The profile chain changed along with the bytes. If it still named the linear profile, the
    // encoded colour would be taken for a linear one and encoded again.
    EXPECT_TRUE(SameProfileUri(uris[0], defaultUri));
    // The override lasts beyond this test, so it is taken back before other tests ask for the
    // system version.
    if (preVista) OsVersionOverrideReset();
  }
}

TEST_F(ColorMatchedColor, AlphaOnlyAnswerIsKeptAcrossSetColor) {
  CComPtr<IColorMatchedColor> color = Make();
  const unsigned char opaque[3] = {1, 2, 3};
  ASSERT_EQ(color->SetColor(opaque, 3, &kBgr8), S_OK);
  const void* data = nullptr;
  std::size_t size = 0;
  // A colour without alpha counts as opaque, so the answer is 255 and comes from SetAlpha.
  ASSERT_EQ(color->GetMatchedColor(&kAlpha8, &data, &size), S_OK);
  ASSERT_EQ(size, 1u);
  EXPECT_EQ(static_cast<const unsigned char*>(data)[0], 255);
  const unsigned char faded[4] = {1, 2, 3, 64};
  ASSERT_EQ(color->SetColor(faded, 4, &kBgra8), S_OK);
  ASSERT_EQ(color->GetMatchedColor(&kAlpha8, &data, &size), S_OK);
  // The held colour now has alpha 64, but a colour object works out its alpha-only answer once and
  // repeats it. CopyAlpha, which would have read the 64, never runs.
  EXPECT_EQ(static_cast<const unsigned char*>(data)[0], 255) << "the first answer stays";
  EXPECT_EQ(converter->calls["SetAlpha"], 1);
  EXPECT_EQ(converter->calls["CopyAlpha"], 0);
}

// Default URIs given as strings of their own, each let go right after its
// colour is made, in runs of the same text and texts that differ by a code
// unit or in length: every colour reads its own default text back, as its
// target and as the URI of a profile named like it, whichever colours went
// before it; colours made on one thread and let go on another keep theirs
// too (the sanitizers see each string freed once, after its last colour).
TEST_F(ColorMatchedColor, DefaultUrisReadBackAsGivenWhateverColoursShareThem) {
  // Neighbours are chosen to catch careless sharing: equal texts in a row, one differing in its
  // last letter, one a letter shorter, one a letter longer, and a return to the first text after
  // others came between.
  const char16_t* const kTexts[] = {u"StdResICCsRGB", u"StdResICCsRGB", u"StdResICCsRGC", u"StdResICCsRGB",
                                    u"StdResICCsRG",  u"StdResICCsRGBx", u"x",            u"x",
                                    u"StdResICCsRGB", u"/Resources/other.icc"};
  constexpr std::size_t kCount = sizeof(kTexts) / sizeof(kTexts[0]);
  std::vector<CComPtr<IColorMatchedColor>> colors(kCount);
  // Fills the slots from from up to but not including to. The vector already has its full size, so
  // the two threads write to separate elements and nothing is moved.
  auto makeRange = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      BSTR uri = SysAllocString(reinterpret_cast<const OLECHAR*>(kTexts[i]));
      ASSERT_NE(uri, nullptr);
      EXPECT_EQ(factory->CreateColorMatchedColor(cache, uri, defaultProfile, converter, &colors[i]), S_OK);
      // Freed as soon as the colour exists, so a colour that kept this pointer instead of text of
      // its own would read freed memory later.
      SysFreeString(uri);
    }
  };
  // The first half on a thread of its own, which ends before they are used.
  std::thread maker([&] { makeRange(0, kCount / 2); });
  // Joined before the second half is made, so colours 0 to 4 come from a thread that has already
  // ended when 5 to 9 are made here.
  maker.join();
  makeRange(kCount / 2, kCount);

  const unsigned char bytes[3] = {7, 8, 9};
  for (std::size_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(colors[i].p, nullptr);
    const CComBSTR text(reinterpret_cast<const WCHAR*>(kTexts[i]));
    ASSERT_EQ(colors[i]->SetColor(bytes, 3, &kBgr8), S_OK);
    // The added profile carries the text of this colour's own default, so matching takes the
    // same-profile way and puts the default in place as target, which is then read back.
    ASSERT_EQ(colors[i]->AddProfile(text, defaultProfile), S_OK);
    const void* data = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(colors[i]->GetMatchedColor(&kBgr8, &data, &size), S_OK);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, bytes, 3), 0);
    BSTR target = nullptr;
    IUnknown* stream = nullptr;
    ASSERT_EQ(colors[i]->GetTargetProfile(&target, &stream), S_OK);
    stream->Release();
    EXPECT_TRUE(SameProfileUriText(target, text));
    // Equal text in other storage: the target is not the string this test passed in.
    EXPECT_NE(target, static_cast<BSTR>(text));
    BSTR* uris = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(colors[i]->GetProfileUris(&uris, &count), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(SameProfileUriText(uris[0], text));
  }
  // Ten matches without a single transform, so each colour recognised its own default text. One
  // mistaken for a neighbour's would have asked the cache.
  EXPECT_EQ(cache->getTransform, 0);

  // Let go in another order: every other colour on a thread of its own,
  // then the rest, each read again before it goes.
  std::thread releaser([&] {
    // Releases 1, 3, 5, 7 and 9, which leaves the pointers null. Some of them shared their text
    // with colours that live on.
    for (std::size_t i = 1; i < kCount; i += 2) colors[i].Release();
  });
  releaser.join();
  // The index is tested and then lowered, so the body sees 9 down to 0 and the unsigned value
  // never wraps inside it. The ones already released are skipped, which leaves 8, 6, 4, 2, 0.
  for (std::size_t i = kCount; i-- > 0;) {
    if (!colors[i]) continue;
    BSTR target = nullptr;
    IUnknown* stream = nullptr;
    ASSERT_EQ(colors[i]->GetTargetProfile(&target, &stream), S_OK);
    stream->Release();
    EXPECT_TRUE(SameProfileUriText(target, CComBSTR(reinterpret_cast<const WCHAR*>(kTexts[i]))));
    colors[i].Release();
  }
}

// Alpha-only answers of every channel type a target may ask for, from
// colours with and without alpha: each is the converter's own answer for that
// target, of the target's width, and stays the answer (the same bytes at the
// same place) for later requests of other widths; a width no channel has is
// refused and keeps no answer.
TEST_F(ColorMatchedColor, AlphaOnlyAnswersOfEveryWidthAreTheConvertersAndKept) {
  // Widths 1, 2 and 4 fit their channel types. Widths 0 and 9 fit no channel and have to be
  // refused.
  struct SCase {
    std::uint64_t width;
    EChannelType type;
    bool refused;
  };
  const SCase kCases[] = {{1, EChannelType::UInt8, false}, {2, EChannelType::UInt16, false},
                          {4, EChannelType::Float, false}, {0, EChannelType::UInt8, true},
                          {9, EChannelType::UInt8, true}};
  const unsigned char opaque[3] = {1, 2, 3};
  const unsigned char faded[4] = {1, 2, 3, 64};
  for (const bool withAlpha : {false, true}) {
    for (const SCase& c : kCases) {
      SCOPED_TRACE(testing::Message() << "alpha " << withAlpha << " width " << c.width);
      // A new colour for each case, because the first alpha answer sticks and would otherwise be
      // returned for the following widths.
      CComPtr<IColorMatchedColor> color = Make();
      const SPixelFormat& own = withAlpha ? kBgra8 : kBgr8;
      const unsigned char* bytes = withAlpha ? faded : opaque;
      const std::size_t count = withAlpha ? 4 : 3;
      ASSERT_EQ(color->SetColor(bytes, count, &own), S_OK);
      const SPixelFormat target = Format(1, c.width, c.type, EAlphaMode::Straight, 0, EColorModel::AlphaOnly);
      const void* data = nullptr;
      std::size_t size = 0;
      if (c.refused) {
        EXPECT_EQ(color->GetMatchedColor(&target, &data, &size), E_INVALIDARG);
        // Nothing was kept: the next request is answered anew.
        ASSERT_EQ(color->GetMatchedColor(&kAlpha8, &data, &size), S_OK);
        ASSERT_EQ(size, 1u);
        // The answer comes from the held colour, 64 for the faded one and 255 for the opaque one,
        // so the refused request left nothing that blocks it.
        EXPECT_EQ(static_cast<const unsigned char*>(data)[0], withAlpha ? 64 : 255);
        continue;
      }
      // Eight bytes are enough, as the widest accepted target takes 4.
      unsigned char expected[8] = {};
      if (withAlpha) {
        // The converter is called directly with the same bytes, so the expected value follows its
        // own rounding and is not written out by hand. Without alpha the expected answer is 1.0 in
        // the target's type.
        ASSERT_EQ(converter->CopyAlpha(bytes, count, count, &own, expected, c.width, c.width, &target), S_OK);
      } else {
        ASSERT_EQ(converter->SetAlpha(1.0f, expected, c.width, c.width, &target), S_OK);
      }
      ASSERT_EQ(color->GetMatchedColor(&target, &data, &size), S_OK);
      ASSERT_EQ(size, c.width);
      EXPECT_EQ(std::memcmp(data, expected, size), 0);
      const void* again = nullptr;
      std::size_t againSize = 0;
      // One byte is asked for, but the first answer comes back at its own width, so 4 bytes if the
      // first target was float. Callers have to go by the returned size.
      ASSERT_EQ(color->GetMatchedColor(&kAlpha8, &again, &againSize), S_OK);
      EXPECT_EQ(again, data);
      ASSERT_EQ(againSize, c.width);
      EXPECT_EQ(std::memcmp(again, expected, againSize), 0);
    }
  }
}

// The same colour through the real cache and converter.
class ColorMatchedColorReal : public ColorMatchedColor {};

// The reference answer, from Little CMS alone: one 8-bit BGR pixel from the first profile to the
// second, with the intent a colour starts with.
std::vector<unsigned char> LcmsTransform(const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to,
                                         const unsigned char bgr[3]) {
  cmsHPROFILE source = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
  cmsHPROFILE target = cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()));
  cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_BGR_8, target, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<unsigned char> out(3);
  cmsDoTransform(transform, bgr, out.data(), 1);
  cmsDeleteTransform(transform);
  cmsCloseProfile(source);
  cmsCloseProfile(target);
  return out;
}

TEST_F(ColorMatchedColorReal, RealProfilesAgreeWithLittleCms) {
  CComPtr<IColorMatchingFactory> matching;
  ASSERT_EQ(CreateColorMatchingFactory(&matching), S_OK);
  CComPtr<IColorCache> realCache;
  ASSERT_EQ(CreateColorCache(matching, &realCache), S_OK);
  CComPtr<IBitmapConverter> realConverter;
  ASSERT_EQ(CreateBitmapConverter(&realConverter), S_OK);
  const auto srgbBytes = TestProfiles::SRgb();
  const auto linearBytes = TestProfiles::LinearRgb();
  const auto wideBytes = TestProfiles::WideRgb();
  // Replaced before either Make call, since the colour is given the default profile when it is
  // created.
  defaultProfile = StreamOf(srgbBytes);

  // A linear float colour: matched through lcms, then re-encoded, both within 2/255.
  CComPtr<IColorMatchedColor> linear = Make(realCache, realConverter);
  const float rgb[4] = {0.2f, 0.5f, 0.8f, 1.0f};
  ASSERT_EQ(linear->SetColor(rgb, sizeof(rgb), &kRgbaFloat), S_OK);
  CComBSTR linearUri(u"/linear.icc");
  // No target is set, so the colour is matched from the linear profile to the sRGB default.
  ASSERT_EQ(linear->AddProfile(linearUri, StreamOf(linearBytes)), S_OK);
  const void* data = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(linear->GetMatchedColor(&kBgra8, &data, &size), S_OK);
  ASSERT_EQ(size, 4u);
  // A copy, because the next request may replace the bytes this pointer leads to.
  const std::vector<unsigned char> first(static_cast<const unsigned char*>(data),
                                         static_cast<const unsigned char*>(data) + 4);
  ASSERT_EQ(linear->GetMatchedColor(&kBgra8, &data, &size), S_OK);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(static_cast<const unsigned char*>(data)[i], first[i], 2) << i;

  // An sRGB colour matched to a second profile equals lcms's own answer.
  CComPtr<IColorMatchedColor> srgb = Make(realCache, realConverter);
  const unsigned char bgr[3] = {40, 120, 200};
  ASSERT_EQ(srgb->SetColor(bgr, 3, &kBgr8), S_OK);
  ASSERT_EQ(srgb->AddProfile(defaultUri, defaultProfile), S_OK);
  CComBSTR wideUri(u"/wide.icc");
  // With the target set, the default serves as source only, so the match runs from sRGB to wide.
  // The expected value below is computed in that same direction.
  ASSERT_EQ(srgb->SetTargetProfile(wideUri, StreamOf(wideBytes)), S_OK);
  ASSERT_EQ(srgb->GetMatchedColor(&kBgr8, &data, &size), S_OK);
  const auto expected = LcmsTransform(srgbBytes, wideBytes, bgr);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(static_cast<const unsigned char*>(data)[i], expected[i], 1) << i;
}

}  // namespace
}  // namespace Korv::Testing
