// Colour-matched bitmaps: the held bitmap and source, the matched bitmap made
// once per target and intent, the formats a profile transform produces, the
// kept alpha bitmap, retries after a failed transform, padded and locked
// sources, and real profiles against Little CMS.
#include <lcms2.h>

#include "CColorMatched.h"
#include "CTestBitmap.h"
#include "ColorTestSupport.h"
#include "IBitmap.h"
#include "IColorMatchingFactory.h"
#include "TestProfiles.h"

namespace Korv::Testing {
namespace {

// Format takes channel count, bytes per channel, channel type, alpha mode, alpha index and colour
// model, in that order. With alpha mode None the index carries no meaning and is given as 0.
const SPixelFormat kBgr8 = Format(3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR);
const SPixelFormat kRgb8 = Format(3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB);
const SPixelFormat kRgba8 = Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB);
const SPixelFormat kGray8 = Format(1, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::Gray);
// The single channel is the alpha itself, so its index is 0 and the channel count 1.
const SPixelFormat kAlpha8 = Format(1, 1, EChannelType::UInt8, EAlphaMode::Straight, 0, EColorModel::AlphaOnly);

class ColorMatchedBitmap : public ColorMatchedTest {
 protected:
  // Null arguments fall back to the fixture's recording cache and converter. The default profile
  // is read when Make runs, so a test that replaces it must do so first. The result is checked
  // with EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // one.
  CComPtr<IColorMatchedBitmap> Make(IColorCache* useCache = nullptr, IBitmapConverter* useConverter = nullptr) {
    CComPtr<IColorMatchedBitmap> bitmap;
    EXPECT_EQ(factory->CreateColorMatchedBitmap(useCache ? useCache : cache.p, defaultUri, defaultProfile,
                                                useConverter ? useConverter : converter.p, &bitmap),
              S_OK);
    return bitmap;
  }
  // Makes a bitmap without writing pixels, for tests that look at formats, identity and call
  // counts rather than at colours.
  static CComPtr<IBitmap> Image(const SPixelFormat& format, std::uint32_t width = 2, std::uint32_t height = 2) {
    CComPtr<IBitmap> image;
    EXPECT_EQ(CreateBitmap(format, SBitmapSize{width, height}, SResolution{96, 96}, &image), S_OK);
    return image;
  }
};

TEST_F(ColorMatchedBitmap, HeldBitmapAndSource) {
  CComPtr<IColorMatchedBitmap> bitmap = Make();
  SPixelFormat format;
  // Before a bitmap is set the getters answer E_PENDING, while IsTranslucent has no error to give
  // and answers false.
  EXPECT_EQ(bitmap->GetPixelFormat(&format), E_PENDING);
  EXPECT_FALSE(bitmap->IsTranslucent());
  IBitmap* none = nullptr;
  EXPECT_EQ(bitmap->GetBitmap(&none), E_PENDING);
  EXPECT_EQ(bitmap->GetMatchedBitmap(&kBgr8, &none), E_PENDING);
  EXPECT_EQ(bitmap->SetBitmap(nullptr), E_POINTER);
  CComPtr<IBitmap> image = Image(kRgba8);
  ASSERT_EQ(bitmap->SetBitmap(image), S_OK);
  ASSERT_EQ(bitmap->GetPixelFormat(&format), S_OK);
  EXPECT_EQ(format, kRgba8);

  // The image stands in here as some non-null object, so the empty URI alone is what gets refused.
  // The next call turns this round with a good URI and a null object.
  CComBSTR empty(u"");
  EXPECT_EQ(bitmap->SetSource(empty, image), E_INVALIDARG);
  EXPECT_EQ(bitmap->SetSource(otherUri, nullptr), E_POINTER);
  CComBSTR uri;
  CComPtr<IUnknown> source;
  // Having no source is not an error: the call succeeds with two nulls. That also shows the two
  // refused calls above stored nothing.
  ASSERT_EQ(bitmap->GetSource(&uri, &source), S_OK);
  EXPECT_EQ(static_cast<BSTR>(uri), nullptr);
  EXPECT_EQ(source.p, nullptr);
  ASSERT_EQ(bitmap->SetSource(otherUri, otherProfile), S_OK);
  // Both holders are still null, so passing their addresses again loses no string and no
  // reference.
  ASSERT_EQ(bitmap->GetSource(&uri, &source), S_OK);
  EXPECT_TRUE(SameProfileUri(uri, otherUri));
  EXPECT_NE(static_cast<BSTR>(uri), static_cast<BSTR>(otherUri)) << "a copy";
  EXPECT_EQ(source.p, static_cast<IUnknown*>(otherProfile.p));
}

TEST_F(ColorMatchedBitmap, SameProfileInItsOwnFormatIsTheBitmapItself) {
  CComPtr<IColorMatchedBitmap> bitmap = Make();
  CComPtr<IBitmap> image = Image(kBgr8);
  ASSERT_EQ(bitmap->SetBitmap(image), S_OK);
  ASSERT_EQ(bitmap->AddProfile(defaultUri, defaultProfile), S_OK);
  CComPtr<IBitmap> matched;
  // The profile is the default one and the asked format is the bitmap's own, so there is nothing
  // to do. The held bitmap itself comes back, with neither a conversion nor a transform.
  ASSERT_EQ(bitmap->GetMatchedBitmap(&kBgr8, &matched), S_OK);
  EXPECT_EQ(matched.p, image.p);
  EXPECT_EQ(converter->calls["ConvertBitmap"], 0);
  EXPECT_EQ(cache->getTransform, 0);
}

TEST_F(ColorMatchedBitmap, FirstFormatStaysUntilTheIntentChanges) {
  CComPtr<IColorMatchedBitmap> bitmap = Make();
  ASSERT_EQ(bitmap->SetBitmap(Image(kBgr8)), S_OK);
  ASSERT_EQ(bitmap->AddProfile(defaultUri, defaultProfile), S_OK);
  CComPtr<IBitmap> first, second, third, fourth;
  // The format differs from the held BGR one, so this request converts once and the result is
  // kept.
  ASSERT_EQ(bitmap->GetMatchedBitmap(&kRgba8, &first), S_OK);
  ASSERT_EQ(bitmap->GetMatchedBitmap(&kGray8, &second), S_OK);
  EXPECT_EQ(first.p, second.p) << "a held bitmap is handed out whatever is asked";
  SPixelFormat format;
  ASSERT_EQ(second->GetPixelFormat(&format), S_OK);
  EXPECT_EQ(format, kRgba8);
  // Setting the intent already in force must not drop the matched bitmap. Only the change to
  // Perceptual below does, and then the grey request is answered by a new bitmap.
  ASSERT_EQ(bitmap->SetRenderingIntent(EColorMatchingIntent::RelativeColorimetric), S_OK);
  ASSERT_EQ(bitmap->GetMatchedBitmap(&kGray8, &third), S_OK);
  EXPECT_EQ(third.p, first.p) << "the same intent keeps it";
  ASSERT_EQ(bitmap->SetRenderingIntent(EColorMatchingIntent::Perceptual), S_OK);
  ASSERT_EQ(bitmap->GetMatchedBitmap(&kGray8, &fourth), S_OK);
  EXPECT_NE(fourth.p, first.p);
  // Four requests, two conversions: the first and the fourth. The second and third were served
  // from the held bitmap.
  EXPECT_EQ(converter->calls["ConvertBitmap"], 2);
}

TEST_F(ColorMatchedBitmap, AlphaBitmapNeedsNoProfileAndIsKept) {
  CComPtr<IColorMatchedBitmap> bitmap = Make();
  ASSERT_EQ(bitmap->SetBitmap(Image(kRgba8)), S_OK);
  IBitmap* none = nullptr;
  EXPECT_EQ(bitmap->GetMatchedBitmap(&kBgr8, &none), E_PENDING) << "a colour target needs a profile";
  CComPtr<IBitmap> alpha1, alpha2;
  // Alpha has no colour to match, so this works without a profile where the colour target just
  // failed.
  ASSERT_EQ(bitmap->GetMatchedBitmap(&kAlpha8, &alpha1), S_OK);
  ASSERT_EQ(bitmap->SetRenderingIntent(EColorMatchingIntent::Saturation), S_OK);
  // The new bitmap has no alpha channel, yet the alpha bitmap taken from the first one is still
  // handed out. Neither a new intent nor a new bitmap drops it.
  ASSERT_EQ(bitmap->SetBitmap(Image(kBgr8)), S_OK);
  ASSERT_EQ(bitmap->GetMatchedBitmap(&kAlpha8, &alpha2), S_OK);
  EXPECT_EQ(alpha1.p, alpha2.p);
  EXPECT_EQ(converter->calls["ExtractAlpha"], 1);
}

// The made format need not be the asked one. A float target becomes 16-bit integer RGB, a 16-bit
// RGB target comes out as BGR, and a source with straight alpha gets a fourth channel although
// three were asked. Callers must read the format from the result.
TEST_F(ColorMatchedBitmap, TransformTargetsAreIntegerAndKeepTheSourceAlpha) {
  struct SRow {
    const char* name;
    SPixelFormat source;
    SPixelFormat target;
    SPixelFormat made;
  } rows[] = {
      {"float RGB target", kBgr8, Format(3, 4, EChannelType::Float, EAlphaMode::None, 0, EColorModel::RGB),
       Format(3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::RGB)},
      {"16-bit RGB target", kBgr8, Format(3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::RGB),
       Format(3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::BGR)},
      {"straight alpha source", kRgba8, kBgr8, Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR)},
      {"8-bit target kept", kBgr8, kRgb8, kRgb8},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IColorMatchedBitmap> bitmap = Make();
    ASSERT_EQ(bitmap->SetBitmap(Image(row.source)), S_OK);
    // A profile other than the default forces the transform path, even where source and target
    // formats are equal.
    ASSERT_EQ(bitmap->AddProfile(otherUri, otherProfile), S_OK);
    CComPtr<IBitmap> matched;
    ASSERT_EQ(bitmap->GetMatchedBitmap(&row.target, &matched), S_OK);
    SPixelFormat format;
    ASSERT_EQ(matched->GetPixelFormat(&format), S_OK);
    EXPECT_EQ(format, row.made);
    // The transform was given the same format the bitmap reports, so it writes straight into the
    // bitmap that is handed out.
    EXPECT_EQ(cache->last->lastTarget, row.made);
  }
}

TEST_F(ColorMatchedBitmap, AFailedTransformIsNotHeld) {
  CComPtr<IColorMatchedBitmap> bitmap = Make();
  ASSERT_EQ(bitmap->SetBitmap(Image(kBgr8)), S_OK);
  ASSERT_EQ(bitmap->AddProfile(otherUri, otherProfile), S_OK);
  cache->transformResult = E_ABORT;
  // Counted after the setup, so a later difference comes from the failing call alone.
  const long before = LiveObjects();
  IBitmap* none = nullptr;
  EXPECT_EQ(bitmap->GetMatchedBitmap(&kBgr8, &none), E_ABORT);
  EXPECT_EQ(none, nullptr);
  // The recording cache keeps a reference to the last transform it gave out. It must go before
  // counting, or that object would look like a leak.
  cache->last.Release();
  EXPECT_EQ(LiveObjects(), before) << "the made bitmap is not kept";
  cache->transformResult = S_OK;
  CComPtr<IBitmap> matched;
  ASSERT_EQ(bitmap->GetMatchedBitmap(&kBgr8, &matched), S_OK);
  EXPECT_EQ(cache->transforms, 2) << "the next call transformed again";
  const std::uint8_t* pixels = nullptr;
  void* data = nullptr;
  std::uint64_t size = 0;
  ASSERT_EQ(matched->Lock(&data, &size), S_OK);
  pixels = static_cast<const std::uint8_t*>(data);
  EXPECT_EQ(pixels[0], 0x5A);
  matched->Unlock();
}

TEST_F(ColorMatchedBitmap, PaddedAndLockedSourcesAreRead) {
  for (bool heldLocked : {false, true}) {
    SCOPED_TRACE(heldLocked ? "held locked by the caller" : "unlocked");
    CComPtr<Korv::Test::CTestBitmap> image;
    // Rows are 16 bytes apart and hold 3 pixels of 3 bytes, so 9 bytes are used and 7 are padding;
    // two rows make the 32 bytes. Attach takes over the reference from new without adding one.
    image.Attach(new Korv::Test::CTestBitmap(kBgr8, SBitmapSize{3, 2}, 16, 32));
    void* data = nullptr;
    std::uint64_t size = 0;
    if (heldLocked) { ASSERT_EQ(image->Lock(&data, &size), S_OK); }
    CComPtr<IColorMatchedBitmap> bitmap = Make();
    ASSERT_EQ(bitmap->SetBitmap(image), S_OK);
    ASSERT_EQ(bitmap->AddProfile(otherUri, otherProfile), S_OK);
    CComPtr<IBitmap> matched;
    ASSERT_EQ(bitmap->GetMatchedBitmap(&kBgr8, &matched), S_OK);
    // The count must return to what it was before the call: 1 while the caller still holds its own
    // lock, otherwise 0.
    EXPECT_EQ(image->Locks, heldLocked ? 1 : 0) << "the lock taken for the transform is given back";
    if (heldLocked) image->Unlock();
  }
}

TEST_F(ColorMatchedBitmap, RealTransformEqualsLittleCms) {
  CComPtr<IColorMatchingFactory> matching;
  ASSERT_EQ(CreateColorMatchingFactory(&matching), S_OK);
  CComPtr<IColorCache> realCache;
  ASSERT_EQ(CreateColorCache(matching, &realCache), S_OK);
  CComPtr<IBitmapConverter> realConverter;
  ASSERT_EQ(CreateBitmapConverter(&realConverter), S_OK);
  const auto srgbBytes = TestProfiles::SRgb();
  const auto wideBytes = TestProfiles::WideRgb();
  // Replaced before Make, which hands this stream to the factory as the default profile and so as
  // the target.
  defaultProfile = StreamOf(srgbBytes);

  CComPtr<Korv::Test::CTestBitmap> image;
  image.Attach(new Korv::Test::CTestBitmap(kBgr8, SBitmapSize{8, 8}, 28, 28 * 8));
  // The values wrap at 256: byte 0 is 11, byte 1 is 48, byte 7 is 270 and so 14. As 37 is odd, the
  // 224 bytes all differ, and a shifted or swapped read shows up. The 4 padding bytes of each row
  // are filled too.
  for (std::size_t i = 0; i < image->Pixels.size(); ++i) image->Pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
  CComPtr<IColorMatchedBitmap> bitmap = Make(realCache, realConverter);
  ASSERT_EQ(bitmap->SetBitmap(image), S_OK);
  CComBSTR wideUri(u"/wide.icc");
  ASSERT_EQ(bitmap->AddProfile(wideUri, StreamOf(wideBytes)), S_OK);
  CComPtr<IBitmap> matched;
  ASSERT_EQ(bitmap->GetMatchedBitmap(&kBgr8, &matched), S_OK);

  cmsHPROFILE source = cmsOpenProfileFromMem(wideBytes.data(), static_cast<cmsUInt32Number>(wideBytes.size()));
  cmsHPROFILE target = cmsOpenProfileFromMem(srgbBytes.data(), static_cast<cmsUInt32Number>(srgbBytes.size()));
  // The reference runs in the same direction, from the added wide profile to the default sRGB one,
  // with the intent the bitmap starts with.
  cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_BGR_8, target, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::uint64_t stride = 0;
  ASSERT_EQ(matched->GetStride(&stride), S_OK);
  void* data = nullptr;
  std::uint64_t size = 0;
  ASSERT_EQ(matched->Lock(&data, &size), S_OK);
  for (int y = 0; y < 8; ++y) {
    std::uint8_t expected[24];
    // The last argument counts pixels, not bytes: 8 pixels fill the 24 bytes of expected. The
    // source steps by 28 to pass over its padding.
    cmsDoTransform(transform, image->Pixels.data() + y * 28, expected, 8);
    // The matched bitmap has a stride of its own, which may differ from the source's 28.
    const auto* row = static_cast<const std::uint8_t*>(data) + y * stride;
    for (int i = 0; i < 24; ++i) EXPECT_NEAR(row[i], expected[i], 1) << "row " << y << " byte " << i;
  }
  matched->Unlock();
  cmsDeleteTransform(transform);
  cmsCloseProfile(source);
  cmsCloseProfile(target);
}

}  // namespace
}  // namespace Korv::Testing
