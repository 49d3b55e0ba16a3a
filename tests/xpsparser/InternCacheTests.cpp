// The clip and colour caches: equal objects interned once, every differing
// field kept apart, failures leaving the set as it was.
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CEnumUnknown.h"
#include "CPointBuffer.h"
#include "CUnknownImplT.h"
#include "CreateObject.h"
#include "IClipCache.h"
#include "ISolidColorCache.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

// A counted object whose count the test reads; deleted by its last Release.
class CProfile final : public CUnknownImplT<IUnknown> {
 public:
  ULONG Count() {
    AddRef();
    return Release();
  }
};

// Clip path data built from plain fields, over a real point buffer.
class CTestPath final : public CUnknownImplT<IDataPath, IID_IDataPath> {
 public:
  HRESULT SetTransform(const CTransformT<double>* transform) override {
    matrix = *transform;
    return S_OK;
  }
  CTransformT<double> GetTransform() override { return matrix; }
  HRESULT SetGeometry(IPointBuffer* geometry) override {
    buffer = geometry;
    return S_OK;
  }
  HRESULT AppendGeometry(IPointBuffer*) override { return E_NOTIMPL; }
  HRESULT GetGeometry(IPointBuffer** geometry) override {
    if (!buffer) return E_PENDING;
    return buffer.CopyTo(geometry);
  }
  HRESULT GetTransformedGeometry(const CTransformT<double>*, IPointBuffer**) override { return E_NOTIMPL; }
  HRESULT SetFillRule(UINT value) override {
    rule = value;
    return S_OK;
  }
  UINT GetFillRule() override { return rule; }
  BOOL HasUnstrokedSegments() override { return FALSE; }
  BOOL HasUnfilledFigures() override { return unfilled; }
  HRESULT Clone(IDataPath**) override { return E_NOTIMPL; }

  UINT rule = 0;
  CTransformT<double> matrix;
  BOOL unfilled = FALSE;
  CComPtr<IPointBuffer> buffer;
};

// A clip of fill rule, transform and one line per pair of values.
CComPtr<IDataPath> MakeClip(UINT rule, std::vector<double> values, EPointPrecision precision = PointPrecisionFloat,
                            CTransformT<double> matrix = CTransformT<double>(), BOOL unfilled = FALSE) {
  CComPtr<IDataPath> clip;
  CTestPath* path = new CTestPath;
  path->rule = rule;
  path->matrix = matrix;
  path->unfilled = unfilled;
  EXPECT_EQ(CreatePointBuffer(precision, &path->buffer), S_OK);
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    if (precision == PointPrecisionFloat) {
      const float v[2] = {static_cast<float>(values[i]), static_cast<float>(values[i + 1])};
      EXPECT_EQ(path->buffer->AddSegment(v, sizeof(v), 2, i == 0 ? SegmentMove : SegmentLine), S_OK);
    } else {
      const double v[2] = {values[i], values[i + 1]};
      EXPECT_EQ(path->buffer->AddSegment(v, sizeof(v), 2, i == 0 ? SegmentMove : SegmentLine), S_OK);
    }
  }
  clip.Attach(path);
  return clip;
}

// A colour of plain bytes, format and profile objects.
class CTestColor final : public CUnknownImplT<IColorMatchedColor, IID_IColorMatchedColor> {
 public:
  HRESULT SetTargetProfile(BSTR, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetTargetProfile(BSTR*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT AddProfile(BSTR, IUnknown* profile) override {
    profiles.push_back(profile);
    return S_OK;
  }
  HRESULT EnumProfiles(IEnumUnknown** out) override {
    if (profiles.empty()) return E_PENDING;
    std::vector<IUnknown*> items;
    for (auto& p : profiles) items.push_back(p.p);
    return CreateObject<CEnumUnknown>(out, items.data(), items.size());
  }
  HRESULT GetProfileUris(BSTR**, std::size_t*) override { return E_NOTIMPL; }
  HRESULT SetRenderingIntent(EColorMatchingIntent) override { return E_NOTIMPL; }
  EColorMatchingIntent GetRenderingIntent() override { return EColorMatchingIntent{}; }
  HRESULT GetPixelFormat(SPixelFormat* out) override {
    *out = format;
    return S_OK;
  }
  BOOL IsTranslucent() override { return FALSE; }
  HRESULT SetColor(const void*, std::size_t, const SPixelFormat*) override { return E_NOTIMPL; }
  HRESULT GetColor(const void** data, std::size_t* size, SPixelFormat* out) override {
    if (bytes.empty()) return E_PENDING;
    *data = bytes.data();
    *size = bytes.size();
    *out = format;
    return S_OK;
  }
  HRESULT GetMatchedColor(const SPixelFormat*, const void**, std::size_t*) override { return E_NOTIMPL; }

  std::vector<BYTE> bytes;
  SPixelFormat format;
  std::vector<CComPtr<IUnknown>> profiles;
};

SPixelFormat Rgb8() {
  SPixelFormat f;
  f.ChannelCount = 3;
  f.BytesPerChannel = 1;
  f.DataType = EChannelType::UInt8;
  f.ColorModel = EColorModel::RGB;
  return f;
}

CComPtr<IColorMatchedColor> MakeColor(std::vector<BYTE> bytes, SPixelFormat format, std::vector<IUnknown*> profiles) {
  CTestColor* color = new CTestColor;
  color->bytes = std::move(bytes);
  color->format = format;
  for (IUnknown* p : profiles) color->profiles.emplace_back(p);
  CComPtr<IColorMatchedColor> out;
  out.Attach(color);
  return out;
}

template <class TCache, class TObject>
TObject* Intern(TCache* cache, TObject* object, HRESULT expected = S_OK) {
  TObject* out = nullptr;
  EXPECT_EQ(cache->Intern(object, &out), expected);
  if (out != nullptr) out->Release();  // the test's objects outlive the cache
  return out;
}

ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace

TEST(ParserCaches, ClipCacheKeepsOneObjectPerDistinctClip) {
  EXPECT_EQ(CreateClipCache(nullptr), E_POINTER);
  CComPtr<IClipCache> cache;
  ASSERT_EQ(CreateClipCache(&cache), S_OK);
  void* asked = nullptr;
  ASSERT_EQ(cache->QueryInterface(IID_IClipCache, &asked), S_OK);
  cache->Release();

  CTransformT<double> shifted;
  shifted.dx = 1;
  const CComPtr<IDataPath> base = MakeClip(0, {0, 0, 10, 10});
  const CComPtr<IDataPath> kept[] = {
      base,
      MakeClip(1, {0, 0, 10, 10}),                                  // fill rule
      MakeClip(0, {0, 0, 10, 10}, PointPrecisionFloat, shifted),    // transform
      MakeClip(0, {0, 0, 10, std::nextafter(10.0f, 11.0f)}),        // one coordinate bit
      MakeClip(0, {0, 0, 10, 10}, PointPrecisionDouble),            // precision
      MakeClip(0, {0, 0, 10, 10}, PointPrecisionFloat, {}, TRUE),   // unfilled figures
      MakeClip(0, {0, 0, 10, 10, 20, 20}),                          // one more segment
      MakeClip(2, {0, 0, 10, 10}),                                  // no rule set
  };
  for (const auto& clip : kept) EXPECT_EQ(Intern(cache.p, clip.p), clip.p);
  // Equal clips built separately, in any order, give the first object.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(kept); ++i) {
      const CComPtr<IDataPath>& first = kept[i];
      CComPtr<IPointBuffer> geometry;
      ASSERT_EQ(first->GetGeometry(&geometry), S_OK);
      CTestPath* again = new CTestPath;
      CTestPath* from = static_cast<CTestPath*>(first.p);
      again->rule = from->rule;
      again->matrix = from->matrix;
      again->unfilled = from->unfilled;
      ASSERT_EQ(CreatePointBuffer(geometry->GetPrecision(), &again->buffer), S_OK);
      ASSERT_EQ(again->buffer->AppendPath(geometry), S_OK);
      EXPECT_EQ(Intern(cache.p, static_cast<IDataPath*>(again)), first.p) << i;
      again->Release();
    }
  }
  // The same object twice is held once: one reference from the cache (the
  // test holds two, base and kept[0]).
  EXPECT_EQ(Intern(cache.p, base.p), base.p);
  EXPECT_EQ(CountOf(base), 3u);
  IDataPath* out = nullptr;
  EXPECT_EQ(cache->Intern(nullptr, &out), E_POINTER);
  EXPECT_EQ(cache->Intern(base, nullptr), E_POINTER);
  // A NaN in the transform compares neither way and passes on.
  CTransformT<double> nan;
  nan.m12 = std::nan("");
  const CComPtr<IDataPath> nanClip = MakeClip(0, {0, 0, 10, 10}, PointPrecisionFloat, nan);
  EXPECT_EQ(Intern(cache.p, nanClip.p), base.p);

  // A clip without geometry fails the comparison and changes nothing.
  CComPtr<IDataPath> empty;
  empty.Attach(new CTestPath);
  EXPECT_EQ(Intern(cache.p, empty.p, E_PENDING), nullptr);
  EXPECT_EQ(CountOf(empty), 1u);
  for (const auto& clip : kept) EXPECT_EQ(Intern(cache.p, clip.p), clip.p);

  // Clear releases all; a former value then goes in anew.
  EXPECT_EQ(cache->Clear(), S_OK);
  EXPECT_EQ(CountOf(base), 2u);
  const CComPtr<IDataPath> fresh = MakeClip(0, {0, 0, 10, 10});
  EXPECT_EQ(Intern(cache.p, fresh.p), fresh.p);
  // The first object goes into an empty set without a comparison.
  EXPECT_EQ(cache->Clear(), S_OK);
  EXPECT_EQ(Intern(cache.p, empty.p), empty.p);
}

TEST(ParserCaches, ClipCacheMatchesANaiveReferenceOverRandomClips) {
  std::mt19937 random(7);
  CComPtr<IClipCache> cache;
  ASSERT_EQ(CreateClipCache(&cache), S_OK);
  std::vector<CComPtr<IDataPath>> distinct;  // the naive O(n^2) reference
  const double pool[] = {0.0, 1.0, -1.0, 0.5};
  for (int i = 0; i < 10000; ++i) {
    CTransformT<double> m;
    m.dx = pool[random() % 2];
    const std::size_t pairs = 1 + random() % 2;
    std::vector<double> values;
    for (std::size_t k = 0; k < pairs * 2; ++k) values.push_back(pool[random() % 4]);
    const CComPtr<IDataPath> clip = MakeClip(random() % 2, values, random() % 2 ? PointPrecisionFloat : PointPrecisionDouble,
                                             m, static_cast<BOOL>(random() % 2));
    auto same = [&](IDataPath* a, IDataPath* b) {
      CTestPath* x = static_cast<CTestPath*>(a);
      CTestPath* y = static_cast<CTestPath*>(b);
      if (x->rule != y->rule || x->matrix.dx != y->matrix.dx || x->unfilled != y->unfilled) return false;
      if (x->buffer->GetPrecision() != y->buffer->GetPrecision()) return false;
      void* px = nullptr;
      void* py = nullptr;
      std::size_t sx = 0, sy = 0, cx = 0, cy = 0;
      x->buffer->GetPoints(&px, &sx, &cx);
      y->buffer->GetPoints(&py, &sy, &cy);
      return sx == sy && std::memcmp(px, py, sx) == 0 && x->buffer->GetTypeCount() == y->buffer->GetTypeCount();
    };
    IDataPath* expected = clip.p;
    for (const auto& d : distinct) {
      if (same(d.p, clip.p)) {
        expected = d.p;
        break;
      }
    }
    if (expected == clip.p) distinct.push_back(clip);
    ASSERT_EQ(Intern(cache.p, clip.p), expected) << i;
  }
  // Every distinct clip is held by the reference and by the cache only.
  for (const auto& d : distinct) EXPECT_EQ(CountOf(d), 2u);
}

TEST(ParserCaches, SolidColorCacheKeepsOneObjectPerDistinctColour) {
  EXPECT_EQ(CreateSolidColorCache(nullptr), E_POINTER);
  CComPtr<ISolidColorCache> cache;
  ASSERT_EQ(CreateSolidColorCache(&cache), S_OK);
  CComPtr<IUnknown> p1;
  CComPtr<IUnknown> p2;
  p1.Attach(new CProfile);
  p2.Attach(new CProfile);

  const SPixelFormat rgb = Rgb8();
  SPixelFormat withAlpha = rgb;
  withAlpha.AlphaMode = EAlphaMode::Straight;
  SPixelFormat otherIndex = rgb;
  otherIndex.AlphaIndex = 1;
  SPixelFormat otherReserved = rgb;
  otherReserved.Reserved = 7;

  const CComPtr<IColorMatchedColor> red = MakeColor({255, 0, 0}, rgb, {p1});
  const CComPtr<IColorMatchedColor> kept[] = {
      red,
      MakeColor({255, 0, 1}, rgb, {p1}),        // one byte
      MakeColor({255, 0, 0, 0}, rgb, {p1}),     // byte size
      MakeColor({255, 0, 0}, withAlpha, {p1}),  // format field
      MakeColor({255, 0, 0}, otherIndex, {p1}), // alpha index
      MakeColor({255, 0, 0}, rgb, {p2}),        // another profile object
      MakeColor({255, 0, 0}, rgb, {p1, p2}),    // a longer profile list
      MakeColor({255, 0, 0}, rgb, {p2, p1}),
  };
  for (const auto& color : kept) EXPECT_EQ(Intern(cache.p, color.p), color.p);
  // Equal colours (same bytes, format, the very same profiles) are one; the
  // reserved word of the format does not count.
  EXPECT_EQ(Intern(cache.p, MakeColor({255, 0, 0}, rgb, {p1}).p), red.p);
  EXPECT_EQ(Intern(cache.p, MakeColor({255, 0, 0}, otherReserved, {p1}).p), red.p);
  EXPECT_EQ(Intern(cache.p, MakeColor({255, 0, 0}, rgb, {p1, p2}).p), kept[6].p);
  EXPECT_EQ(Intern(cache.p, red.p), red.p);
  EXPECT_EQ(CountOf(red), 3u);  // red, kept[0] and the cache

  // A colour without bytes or without profiles fails and inserts nothing.
  const CComPtr<IColorMatchedColor> noBytes = MakeColor({}, rgb, {p1});
  const CComPtr<IColorMatchedColor> noProfiles = MakeColor({255, 0, 0}, rgb, {});
  EXPECT_EQ(Intern(cache.p, noBytes.p, E_PENDING), nullptr);
  EXPECT_EQ(Intern(cache.p, noProfiles.p, E_PENDING), nullptr);
  EXPECT_EQ(CountOf(noBytes), 1u);
  EXPECT_EQ(CountOf(noProfiles), 1u);
  for (const auto& color : kept) EXPECT_EQ(Intern(cache.p, color.p), color.p);
  IColorMatchedColor* out = nullptr;
  EXPECT_EQ(cache->Intern(nullptr, &out), E_POINTER);
  EXPECT_EQ(cache->Intern(red, nullptr), E_POINTER);

  EXPECT_EQ(cache->Clear(), S_OK);
  EXPECT_EQ(CountOf(red), 2u);
  const CComPtr<IColorMatchedColor> again = MakeColor({255, 0, 0}, rgb, {p1});
  EXPECT_EQ(Intern(cache.p, again.p), again.p);
  // Destruction releases the entries, and the profiles with the colours.
  const ULONG before = CountOf(p1);
  cache.Release();
  EXPECT_EQ(CountOf(again), 1u);
  EXPECT_EQ(CountOf(p1), before);
}

// The colour cache holds a summary of each colour's first bytes and hashes
// it; colours whose first 16 bytes agree (long channel lists) and colours that
// differ only past them, in format or in profiles, must still be told apart
// exactly as the ordering tells them.
TEST(ParserCaches, SolidColorCacheMatchesANaiveReferenceOverRandomColours) {
  std::mt19937 random(11);
  CComPtr<ISolidColorCache> cache;
  ASSERT_EQ(CreateSolidColorCache(&cache), S_OK);
  CComPtr<IUnknown> profiles[2];
  profiles[0].Attach(new CProfile);
  profiles[1].Attach(new CProfile);
  struct SMade {
    CComPtr<IColorMatchedColor> color;
    std::vector<BYTE> bytes;
    bool alpha;
    int profile;
  };
  std::vector<SMade> distinct;  // the naive O(n^2) reference
  for (int i = 0; i < 4000; ++i) {
    // 3, 16, 17 or 32 bytes, all but the last two fixed: the summary sees
    // only the first 16, so longer colours meet in one hash.
    static const std::size_t kSizes[] = {3, 16, 17, 32};
    const std::size_t size = kSizes[random() % 4];
    std::vector<BYTE> bytes(size, 0x5A);
    bytes[size - 1] = static_cast<BYTE>(random() % 3);
    bytes[size / 2] = static_cast<BYTE>(random() % 2);
    SPixelFormat format = Rgb8();
    const bool alpha = random() % 2 == 0;
    if (alpha) format.AlphaMode = EAlphaMode::Straight;
    const int profile = static_cast<int>(random() % 2);
    const CComPtr<IColorMatchedColor> color = MakeColor(bytes, format, {profiles[profile].p});
    IColorMatchedColor* expected = color.p;
    for (const SMade& made : distinct) {
      if (made.bytes == bytes && made.alpha == alpha && made.profile == profile) {
        expected = made.color.p;
        break;
      }
    }
    if (expected == color.p) distinct.push_back({color, bytes, alpha, profile});
    ASSERT_EQ(Intern(cache.p, color.p), expected) << i;
  }
  for (const SMade& made : distinct) EXPECT_EQ(CountOf(made.color), 2u);
}

// Thousands of distinct colours, held across many growths of the cache: each
// is still found by an equal copy afterwards, none is mistaken for another,
// and so are the texts remembered for them; Clear lets every one go.
TEST(ParserCaches, SolidColorCacheFindsEveryColourAndTextAfterGrowing) {
  CComPtr<ISolidColorCache> cache;
  ASSERT_EQ(CreateSolidColorCache(&cache), S_OK);
  CComPtr<IUnknown> profile;
  profile.Attach(new CProfile);
  constexpr int kCount = 5000;
  const auto bytesOf = [](int i) {
    return std::vector<BYTE>{static_cast<BYTE>(i), static_cast<BYTE>(i >> 8), 0x42};
  };
  const auto textOf = [](int i) { return u"#" + std::u16string(1, static_cast<char16_t>(0x100 + i)); };
  std::vector<CComPtr<IColorMatchedColor>> held;
  for (int i = 0; i < kCount; ++i) {
    held.push_back(MakeColor(bytesOf(i), Rgb8(), {profile.p}));
    ASSERT_EQ(Intern(cache.p, held.back().p), held.back().p) << i;
    const std::u16string text = textOf(i);
    ASSERT_EQ(cache->RememberText(text.data(), text.size(), Rgb8(), held.back(), profile), S_OK) << i;
  }
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(Intern(cache.p, MakeColor(bytesOf(i), Rgb8(), {profile.p}).p), held[i].p) << i;
    const std::u16string text = textOf(i);
    SPixelFormat format;
    IColorMatchedColor* color = nullptr;
    IUnknown* found = nullptr;
    ASSERT_EQ(cache->FindText(text.data(), text.size(), &format, &color, &found), S_OK) << i;
    EXPECT_EQ(color, held[i].p) << i;
    EXPECT_EQ(found, profile.p) << i;
    if (color != nullptr) color->Release();
    EXPECT_EQ(CountOf(held[i]), 3u) << i;  // held, the set and the text
  }
  EXPECT_EQ(cache->Clear(), S_OK);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(CountOf(held[i]), 1u) << i;
}

// The colours remembered by text: a text finds exactly what was remembered
// for the same code units (never for a prefix, an extension or a text that
// differs past a null), a second remembrance replaces the first and releases
// it, the limits refuse without harm, and Clear and destruction release
// every colour and profile held for a text.
TEST(ParserCaches, SolidColorCacheRemembersColoursByTheirExactText) {
  CComPtr<ISolidColorCache> cache;
  ASSERT_EQ(CreateSolidColorCache(&cache), S_OK);
  CComPtr<IUnknown> p1;
  CComPtr<IUnknown> p2;
  p1.Attach(new CProfile);
  p2.Attach(new CProfile);
  SPixelFormat rgb = Rgb8();
  SPixelFormat floats = Rgb8();
  floats.DataType = EChannelType::Float;
  floats.BytesPerChannel = 4;
  floats.ChannelCount = 4;
  floats.AlphaMode = EAlphaMode::Straight;
  const CComPtr<IColorMatchedColor> red = MakeColor({255, 0, 0}, rgb, {p1});
  const CComPtr<IColorMatchedColor> other = MakeColor({0, 0, 255}, floats, {p2});

  // What a search hands out: S_FALSE and nulls, or the entry with a reference.
  struct SFound {
    HRESULT hr;
    IColorMatchedColor* color;
    IUnknown* profile;
    SPixelFormat format;
  };
  const auto find = [&](std::u16string_view text) {
    SFound found{E_FAIL, reinterpret_cast<IColorMatchedColor*>(1), reinterpret_cast<IUnknown*>(1), {}};
    CComPtr<IColorMatchedColor> held;
    found.hr = cache->FindText(text.data(), text.size(), &found.format, &held, &found.profile);
    found.color = held;
    return found;
  };
  const auto remember = [&](std::u16string_view text, const SPixelFormat& format, IColorMatchedColor* color,
                            IUnknown* profile) { return cache->RememberText(text.data(), text.size(), format, color, profile); };

  SFound none = find(u"#FF102030");
  EXPECT_EQ(none.hr, S_FALSE);
  EXPECT_EQ(none.color, nullptr);
  EXPECT_EQ(none.profile, nullptr);
  const ULONG redAlone = CountOf(red);
  ASSERT_EQ(remember(u"#FF102030", rgb, red, p1), S_OK);
  EXPECT_EQ(CountOf(red), redAlone + 1);
  SFound hit = find(u"#FF102030");
  EXPECT_EQ(hit.hr, S_OK);
  EXPECT_EQ(hit.color, red.p);
  EXPECT_EQ(hit.profile, p1.p);
  EXPECT_TRUE(hit.format == rgb);
  EXPECT_EQ(CountOf(red), redAlone + 1);  // the search's reference is gone with it

  const std::u16string_view nulls[] = {std::u16string_view(u"a\0b", 3), std::u16string_view(u"a\0c", 3)};
  ASSERT_EQ(remember(nulls[0], floats, other, p2), S_OK);
  const std::u16string_view misses[] = {u"#FF10203", u"#FF1020300", u"#ff102030", u"", u"a", nulls[1],
                                        std::u16string_view(u"#FF102030\0", 10)};
  for (const std::u16string_view text : misses) {
    EXPECT_EQ(find(text).hr, S_FALSE) << text.size();
  }
  EXPECT_EQ(find(nulls[0]).color, other.p);

  // A second remembrance replaces the first and lets its colour go.
  ASSERT_EQ(remember(u"#FF102030", floats, other, p2), S_OK);
  EXPECT_EQ(CountOf(red), redAlone);
  hit = find(u"#FF102030");
  EXPECT_EQ(hit.color, other.p);
  EXPECT_EQ(hit.profile, p2.p);
  EXPECT_TRUE(hit.format == floats);

  // The longest remembered text, and one more unit.
  const std::u16string longest(ISolidColorCache::kMaxRememberedText, u'1');
  const std::u16string tooLong = longest + u'1';
  EXPECT_EQ(remember(longest, rgb, red, p1), S_OK);
  EXPECT_EQ(remember(tooLong, rgb, red, p1), S_FALSE);
  EXPECT_EQ(find(longest).color, red.p);
  EXPECT_EQ(find(tooLong).hr, S_FALSE);

  // Once full, new texts are refused, held ones still replaced and found.
  std::size_t held = 3;
  for (std::uint32_t i = 0; held < ISolidColorCache::kMaxRememberedTexts; ++i, ++held) {
    const std::u16string text = u"t" + std::u16string(1, static_cast<char16_t>(0x100 + (i & 0xFFF))) +
                                std::u16string(1, static_cast<char16_t>(0x100 + (i >> 12)));
    ASSERT_EQ(remember(text, rgb, red, p1), S_OK) << i;
  }
  EXPECT_EQ(remember(u"#000000", rgb, red, p1), S_FALSE);
  EXPECT_EQ(find(u"#000000").hr, S_FALSE);
  EXPECT_EQ(remember(u"#FF102030", rgb, red, p1), S_OK);
  EXPECT_EQ(find(u"#FF102030").color, red.p);

  // Refusals change nothing.
  IColorMatchedColor* out = nullptr;
  IUnknown* profile = nullptr;
  SPixelFormat format;
  EXPECT_EQ(cache->FindText(u"x", 1, nullptr, &out, &profile), E_POINTER);
  EXPECT_EQ(cache->FindText(u"x", 1, &format, nullptr, &profile), E_POINTER);
  EXPECT_EQ(cache->FindText(u"x", 1, &format, &out, nullptr), E_POINTER);
  EXPECT_EQ(cache->FindText(nullptr, 1, &format, &out, &profile), E_POINTER);
  EXPECT_EQ(cache->FindText(nullptr, 0, &format, &out, &profile), S_FALSE);
  EXPECT_EQ(cache->RememberText(u"x", 1, rgb, nullptr, p1), E_POINTER);
  EXPECT_EQ(cache->RememberText(u"x", 1, rgb, red, nullptr), E_POINTER);
  EXPECT_EQ(cache->RememberText(nullptr, 1, rgb, red, p1), E_POINTER);
  EXPECT_EQ(find(u"#FF102030").color, red.p);

  // Clear forgets every text and releases what they held; so does the end.
  const ULONG p2Before = CountOf(p2);
  ASSERT_EQ(cache->Clear(), S_OK);
  EXPECT_EQ(find(u"#FF102030").hr, S_FALSE);
  EXPECT_EQ(find(nulls[0]).hr, S_FALSE);
  EXPECT_EQ(CountOf(red), redAlone);
  EXPECT_EQ(CountOf(p2), p2Before - 1);
  ASSERT_EQ(remember(u"#FF102030", rgb, red, p1), S_OK);
  const ULONG p1Before = CountOf(p1);
  cache.Release();
  EXPECT_EQ(CountOf(red), redAlone);
  EXPECT_EQ(CountOf(p1), p1Before - 1);
}

// The text generation moves with every change of the remembered texts (a new
// text, a replaced one, Clear) and with nothing else: finds, prefetches of
// colour bytes (held, unknown, overlong and none, with and without slots),
// interning, refusals and texts past the limits leave it, and every find and
// interning answers as before while it stays.
TEST(ParserCaches, SolidColorCacheTextGenerationMovesWithTheTextsAlone) {
  CComPtr<ISolidColorCache> cache;
  ASSERT_EQ(CreateSolidColorCache(&cache), S_OK);
  CComPtr<IUnknown> profile;
  profile.Attach(new CProfile);
  const CComPtr<IColorMatchedColor> red = MakeColor({0xFF, 0, 0}, Rgb8(), {profile.p});
  const CComPtr<IColorMatchedColor> blue = MakeColor({0, 0, 0xFF}, Rgb8(), {profile.p});
  const std::u16string tooLong(ISolidColorCache::kMaxRememberedText + 1, u'1');
  struct SStep {
    const char* name;
    std::function<HRESULT()> act;
    bool moves;
  };
  const auto findsRed = [&] {
    SPixelFormat format;
    CComPtr<IColorMatchedColor> color;
    IUnknown* found = nullptr;
    const HRESULT hr = cache->FindText(u"#F00", 4, &format, &color, &found);
    return hr == S_OK && color.p == red.p && found == profile.p ? S_OK : E_FAIL;
  };
  const auto prefetchColor = [&](const void* bytes, std::size_t size) {
    return [&cache, bytes, size] {
      cache->PrefetchColor(bytes, size);
      return S_OK;
    };
  };
  static const std::uint8_t kRed[] = {0xFF, 0, 0};
  static const std::uint8_t kLong[40] = {1, 2, 3};
  const std::vector<SStep> steps = {
      {"prefetch colour without slots", prefetchColor(kRed, sizeof kRed), false},
      {"intern", [&] { return Intern(cache.p, red.p) == red.p ? S_OK : E_FAIL; }, false},
      {"new text", [&] { return cache->RememberText(u"#F00", 4, Rgb8(), red, profile); }, true},
      {"prefetch held colour", prefetchColor(kRed, sizeof kRed), false},
      {"prefetch long colour", prefetchColor(kLong, sizeof kLong), false},
      {"prefetch no bytes", prefetchColor(nullptr, 0), false},
      {"prefetch null bytes", prefetchColor(nullptr, 3), false},
      {"found after prefetches", findsRed, false},
      {"interned after prefetches",
       [&] { return Intern(cache.p, MakeColor({0xFF, 0, 0}, Rgb8(), {profile.p}).p) == red.p ? S_OK : E_FAIL; },
       false},
      {"find", [&] {
         SPixelFormat format;
         IColorMatchedColor* color = nullptr;
         IUnknown* found = nullptr;
         const HRESULT hr = cache->FindText(u"#F00", 4, &format, &color, &found);
         if (color != nullptr) color->Release();
         return hr;
       }, false},
      {"replaced text", [&] { return cache->RememberText(u"#F00", 4, Rgb8(), blue, profile); }, true},
      {"refused",
       [&] { return cache->RememberText(u"#F00", 4, Rgb8(), nullptr, profile) == E_POINTER ? S_OK : E_FAIL; }, false},
      {"too long", [&] {
         return cache->RememberText(tooLong.data(), tooLong.size(), Rgb8(), red, profile) == S_FALSE ? S_OK : E_FAIL;
       }, false},
      {"clear", [&] { return cache->Clear(); }, true},
      {"clear again", [&] { return cache->Clear(); }, true},
  };
  std::uint64_t generation = cache->GetTextGeneration();
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_TRUE(SUCCEEDED(step.act()));
    const std::uint64_t now = cache->GetTextGeneration();
    EXPECT_EQ(now != generation, step.moves);
    generation = now;
  }
}

// The format remembered with a text reads back with every byte as given,
// Reserved too, whichever formats other texts share or add, before and after
// a replacement and a Clear.
TEST(ParserCaches, SolidColorCacheTextsReadBackTheirOwnFormatByteForByte) {
  CComPtr<ISolidColorCache> cache;
  ASSERT_EQ(CreateSolidColorCache(&cache), S_OK);
  CComPtr<IUnknown> profile;
  profile.Attach(new CProfile);
  const CComPtr<IColorMatchedColor> color = MakeColor({1, 2, 3}, Rgb8(), {profile.p});
  SPixelFormat reserved = Rgb8();
  reserved.Reserved = 7;
  SPixelFormat alpha = Rgb8();
  alpha.ChannelCount = 4;
  alpha.AlphaMode = EAlphaMode::Straight;
  alpha.AlphaIndex = 3;
  const SPixelFormat formats[] = {Rgb8(), reserved, Rgb8(), alpha, reserved, alpha, Rgb8()};
  const std::u16string texts[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g"};
  const auto readsBack = [&](const std::u16string& text, const SPixelFormat& expected) {
    SPixelFormat format;
    CComPtr<IColorMatchedColor> found;
    IUnknown* foundProfile = nullptr;
    return cache->FindText(text.data(), text.size(), &format, &found, &foundProfile) == S_OK &&
           std::memcmp(&format, &expected, sizeof(SPixelFormat)) == 0;
  };
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      ASSERT_EQ(cache->RememberText(texts[i].data(), texts[i].size(), formats[i], color, profile), S_OK) << i;
    }
    for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_TRUE(readsBack(texts[i], formats[i])) << round << i;
    // Replaced with the next text's format.
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      const SPixelFormat& next = formats[(i + 1) % std::size(formats)];
      ASSERT_EQ(cache->RememberText(texts[i].data(), texts[i].size(), next, color, profile), S_OK) << i;
    }
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      EXPECT_TRUE(readsBack(texts[i], formats[(i + 1) % std::size(formats)])) << round << i;
    }
    ASSERT_EQ(cache->Clear(), S_OK);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      SPixelFormat format;
      CComPtr<IColorMatchedColor> found;
      IUnknown* foundProfile = nullptr;
      EXPECT_EQ(cache->FindText(texts[i].data(), texts[i].size(), &format, &found, &foundProfile), S_FALSE);
    }
  }
}

// Filled, cleared and filled again with other colours and texts, at sizes on
// both sides of the point where the entries, the texts' units and the hash
// tables leave the heap for blocks that grow in place (blocks a cleared cache
// hands back and the next fill may take again, with what they held): every
// second-fill colour and text is found, no first-fill text is, and the counts
// come back to the caller's alone after Clear.
TEST(ParserCaches, SolidColorCacheRefillsAfterClearAtEverySize) {
  struct SCase {
    int count;
    std::size_t textLength;
  };
  const SCase cases[] = {{1, 1}, {40, 7}, {3000, 7}, {1200, 64}, {9000, 12}};
  for (const SCase& c : cases) {
    CComPtr<ISolidColorCache> cache;
    ASSERT_EQ(CreateSolidColorCache(&cache), S_OK);
    CComPtr<IUnknown> profile;
    profile.Attach(new CProfile);
    const auto bytesOf = [](int fill, int i) {
      return std::vector<BYTE>{static_cast<BYTE>(i), static_cast<BYTE>(i >> 8), static_cast<BYTE>(fill)};
    };
    const auto textOf = [&c](int fill, int i) {
      std::u16string text(c.textLength, static_cast<char16_t>(u'a' + fill));
      text[0] = static_cast<char16_t>(0x100 + 2 * i + fill);
      return text;
    };
    for (int fill = 0; fill < 2; ++fill) {
      std::vector<CComPtr<IColorMatchedColor>> held;
      for (int i = 0; i < c.count; ++i) {
        held.push_back(MakeColor(bytesOf(fill, i), Rgb8(), {profile.p}));
        ASSERT_EQ(Intern(cache.p, held.back().p), held.back().p) << c.count << " " << fill << " " << i;
        const std::u16string text = textOf(fill, i);
        ASSERT_EQ(cache->RememberText(text.data(), text.size(), Rgb8(), held.back(), profile), S_OK) << i;
      }
      for (int i = 0; i < c.count; ++i) {
        EXPECT_EQ(Intern(cache.p, MakeColor(bytesOf(fill, i), Rgb8(), {profile.p}).p), held[i].p) << i;
        for (int other = 0; other < 2; ++other) {
          const std::u16string text = textOf(other, i);
          SPixelFormat format;
          CComPtr<IColorMatchedColor> color;
          IUnknown* found = nullptr;
          const HRESULT hr = cache->FindText(text.data(), text.size(), &format, &color, &found);
          if (other == fill) {
            ASSERT_EQ(hr, S_OK) << c.count << " " << fill << " " << i;
            EXPECT_EQ(color.p, held[i].p) << i;
            EXPECT_EQ(found, profile.p) << i;
          } else {
            EXPECT_EQ(hr, S_FALSE) << c.count << " " << fill << " " << i;
          }
        }
        EXPECT_EQ(CountOf(held[i]), 3u) << i;  // held, the set and the text
      }
      // Every seventh text remembered again for the colour after it: found
      // with that one, which the old colour's text no longer holds.
      for (int i = 0; i + 1 < c.count; i += 7) {
        const std::u16string text = textOf(fill, i);
        ASSERT_EQ(cache->RememberText(text.data(), text.size(), Rgb8(), held[i + 1], profile), S_OK) << i;
      }
      for (int i = 0; i + 1 < c.count; i += 7) {
        const std::u16string text = textOf(fill, i);
        SPixelFormat format;
        CComPtr<IColorMatchedColor> color;
        IUnknown* found = nullptr;
        ASSERT_EQ(cache->FindText(text.data(), text.size(), &format, &color, &found), S_OK) << i;
        EXPECT_EQ(color.p, held[i + 1].p) << i;
        color.Release();
        EXPECT_EQ(CountOf(held[i]), 2u) << i;  // held and the set
      }
      ASSERT_EQ(cache->Clear(), S_OK);
      for (int i = 0; i < c.count; ++i) EXPECT_EQ(CountOf(held[i]), 1u) << i;
    }
    EXPECT_EQ(static_cast<CProfile*>(profile.p)->Count(), 1u) << c.count;
  }
}
