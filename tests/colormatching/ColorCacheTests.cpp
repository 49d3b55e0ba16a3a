/*
 * Checks which calls of the colour cache reuse a profile or transform and which make a new one.
 * Most tests run the cache over a factory and streams that count their calls, so a hit shows as an
 * unchanged count and a repeated pointer. Fixture joins these parts: it keeps one stream per name,
 * with the name itself as the bytes, and the fake profile keeps those bytes, so a test can tell
 * which stream a profile came from. Two tests use the factory from CreateColorMatchingFactory with
 * real profile bytes instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CEnumUnknown.h"
#include "CUnknownImplT.h"
#include "IColorCache.h"
#include "TestProfiles.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

// A stream over fixed bytes that counts its locks.
class CountingStream : public CUnknownImplT<ILockStream, IID_ILockStream, IID_IStream, IID_ISequentialStream> {
 public:
  explicit CountingStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  // Hands out a pointer into m_bytes, which stays valid for the life of the stream because the
  // vector doesn't change after construction. Locks are counted but not limited, so a test sees a
  // second read as a number and not as an error.
  HRESULT Lock(void** data, ULONGLONG* size) override {
    ++locks;
    *data = m_bytes.empty() ? nullptr : m_bytes.data();
    *size = m_bytes.size();
    return S_OK;
  }
  // Counted apart from the locks, so that a lock that is never given back shows as a difference
  // between the two.
  void Unlock() override { ++unlocks; }
  // The rest of IStream fails, so a cache that read by any way other than Lock would get an error
  // instead of escaping the lock count.
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  int locks = 0;
  int unlocks = 0;

 private:
  std::vector<std::uint8_t> m_bytes;
};

// Attach adopts the new object without a further AddRef; plain assignment would add one and leak
// the stream.
CComPtr<CountingStream> Stream(const std::string& text) {
  CComPtr<CountingStream> stream;
  stream.Attach(new CountingStream(std::vector<std::uint8_t>(text.begin(), text.end())));
  return stream;
}

// Keeps the bytes it was made from, which lets a test ask which of several streams was read for a
// name.
class FakeProfile : public CUnknownImplT<IColorProfile, IID_IColorProfile> {
 public:
  explicit FakeProfile(std::string bytes) : bytes(std::move(bytes)) {}
  HPROFILE GetHandle() override { return this; }
  EColorSpace GetColorSpace() override { return EColorSpace::RGB; }
  std::string bytes;
};

// Converts nothing. Tests that use it compare transforms by address only.
class FakeTransform : public CUnknownImplT<IColorTransform, IID_IColorTransform> {
 public:
  HRESULT Transform(const void*, std::uint64_t, std::uint64_t, const SPixelFormat*, SBitmapSize, void*,
                    std::uint64_t, std::uint64_t, const SPixelFormat*) override {
    return S_OK;
  }
};

// Opens any bytes except "bad"; counts what it makes.
class CountingFactory : public CUnknownImplT<IColorMatchingFactory, IID_IColorMatchingFactory> {
 public:
  HRESULT CreateProfile(const void* bytes, std::uint64_t size, IColorProfile** out) override {
    // Counted before the bytes are looked at, so a refused profile counts as an attempt too.
    ++profiles;
    std::string text(static_cast<const char*>(bytes), std::size_t(size));
    if (text == "bad") return HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE);
    *out = new FakeProfile(text);
    return S_OK;
  }
  // Looks at the count alone and makes a new object for each accepted call. If two calls give the
  // same transform, that can only come from the cache.
  HRESULT CreateTransform(IUnknown* const* sources, std::uint64_t count, IColorProfile* destination,
                          EColorMatchingIntent, IColorTransform** out) override {
    ++transforms;
    // The cache passes an empty chain on to here, and the count-zero test sees this result come
    // back.
    if (count == 0) return E_INVALIDARG;
    *out = new FakeTransform;
    return S_OK;
  }
  int profiles = 0;
  int transforms = 0;
};

struct Fixture {
  CComPtr<CountingFactory> factory;
  CComPtr<IColorCache> cache;
  // Owns the streams whose raw pointers StreamFor gives out, and lets a test read their lock
  // counts afterwards.
  std::map<std::u16string, CComPtr<CountingStream>> streams;

  Fixture() {
    factory.Attach(new CountingFactory);
    // A constructor can't use the ASSERT macros, since they return from the function, so a failure
    // here is recorded and the test goes on.
    EXPECT_EQ(CreateColorCache(factory, &cache), S_OK);
  }

  // Gives the same stream each time a name is asked for, so its lock count adds up over several
  // calls. The name is narrowed to one byte per character and becomes the profile bytes: the
  // stream for d holds the single byte d. The map keeps the reference, so callers must not release
  // the pointer.
  CountingStream* StreamFor(const std::u16string& name) {
    auto& s = streams[name];
    if (s == nullptr) s = Stream(std::string(name.begin(), name.end()));
    return s;
  }

  // Asks the cache for a transform, with the stream of each name taken from StreamFor, and checks
  // the HRESULT against the expected one. The result is null when the call fails without writing
  // its output.
  CComPtr<IColorTransform> Get(const std::vector<std::u16string>& sources, const std::u16string& destination,
                               EColorMatchingIntent intent = EColorMatchingIntent::Perceptual,
                               HRESULT expected = S_OK) {
    std::vector<CComBSTR> names;
    std::vector<BSTR> raw;
    std::vector<ILockStream*> bytes;
    // All strings are made before the first raw BSTR is taken. Growing the vector can copy its
    // elements and free the old strings, which would leave dangling pointers in raw.
    for (const auto& s : sources) names.emplace_back(s.c_str());
    for (std::size_t i = 0; i < sources.size(); ++i) {
      raw.push_back(names[i]);
      bytes.push_back(StreamFor(sources[i]));
    }
    CComBSTR target(destination.c_str());
    CComPtr<IColorTransform> transform;
    // An empty vector may give a null data pointer, and the cache answers a null array with
    // E_POINTER. These one-element arrays keep the pointers valid, so that only the count is zero.
    BSTR none[1] = {nullptr};
    ILockStream* noBytes[1] = {nullptr};
    EXPECT_EQ(cache->GetTransform(raw.empty() ? none : raw.data(), bytes.empty() ? noBytes : bytes.data(),
                                  sources.size(), target, StreamFor(destination), intent, &transform),
              expected);
    return transform;
  }

  // Unlike Get, this takes the stream from the caller, so one name can be paired with different
  // bytes.
  CComPtr<IColorProfile> Profile(const std::u16string& name, ILockStream* stream) {
    CComPtr<IColorProfile> profile;
    CComBSTR bstr(name.c_str());
    EXPECT_EQ(cache->GetProfile(bstr, stream, &profile), S_OK);
    return profile;
  }
};

TEST(ColorCache, SameKeysGiveTheSameTransform) {
  Fixture f;
  auto first = f.Get({u"a", u"b"}, u"d");
  // The comparisons below change one part of the key at a time: source order, intent, destination
  // and chain length.
  EXPECT_EQ(f.Get({u"a", u"b"}, u"d").p, first.p);
  EXPECT_NE(f.Get({u"b", u"a"}, u"d").p, first.p);
  EXPECT_NE(f.Get({u"a", u"b"}, u"d", EColorMatchingIntent::Saturation).p, first.p);
  EXPECT_NE(f.Get({u"a", u"b"}, u"e").p, first.p);
  EXPECT_NE(f.Get({u"a"}, u"d").p, first.p);
  // One for the first key and one for each of the four changed keys; the repeated call adds none.
  EXPECT_EQ(f.factory->transforms, 5);
  EXPECT_EQ(f.factory->profiles, 4);  // a, b, d, e
  // Stream a takes part in all six calls, yet it is locked once, because the later calls find its
  // profile by name.
  for (auto& [name, stream] : f.streams) EXPECT_EQ(stream->locks, 1) << std::string(name.begin(), name.end());
  for (auto& [name, stream] : f.streams) EXPECT_EQ(stream->unlocks, 1);
}

TEST(ColorCache, NamesDifferingInCaseAreTwoEntries) {
  Fixture f;
  auto lower = f.Profile(u"a.icc", Stream("x"));
  auto upper = f.Profile(u"A.icc", Stream("y"));
  // Both profiles are still held here, so different addresses do mean different objects.
  EXPECT_NE(lower.p, upper.p);
  EXPECT_EQ(f.factory->profiles, 2);
}

TEST(ColorCache, CachedNameKeepsItsFirstProfile) {
  Fixture f;
  auto first = f.Profile(u"p", Stream("one"));
  auto second = Stream("two");
  EXPECT_EQ(f.Profile(u"p", second).p, first.p);
  // The name alone decides. A cached name leaves the stream that comes with it untouched.
  EXPECT_EQ(second->locks, 0);
  EXPECT_EQ(static_cast<FakeProfile*>(first.p)->bytes, "one");
  // The name is cut at its first NUL.
  CComBSTR withNul(3, u"p\0q");
  CComPtr<IColorProfile> same;
  // The BSTR is three characters long, but the search uses only p and so finds the first profile.
  EXPECT_EQ(f.cache->GetProfile(withNul, second, &same), S_OK);
  EXPECT_EQ(same.p, first.p);
}

TEST(ColorCache, CountZeroFailsAfterCachingTheDestination) {
  Fixture f;
  // The destination profile is opened before the factory refuses the empty chain, and it stays in
  // the cache after the failure.
  f.Get({}, u"d", EColorMatchingIntent::Perceptual, E_INVALIDARG);
  EXPECT_EQ(f.factory->profiles, 1);
  auto other = Stream("other");
  auto d = f.Profile(u"d", other);
  // No lock on the new stream shows that d came from the cache; its bytes are still those of the
  // failed call.
  EXPECT_EQ(other->locks, 0);
  EXPECT_EQ(static_cast<FakeProfile*>(d.p)->bytes, "d");
}

TEST(ColorCache, ArgumentTests) {
  Fixture f;
  CComBSTR a(u"a"), empty(u"");
  // The calls pass a count of 1, so the null second entries lie outside the range that is read.
  BSTR names[2] = {a, nullptr};
  auto stream = Stream("s");
  ILockStream* streams[2] = {stream, nullptr};
  IColorTransform* out = nullptr;
  const auto P = EColorMatchingIntent::Perceptual;
  EXPECT_EQ(f.cache->GetTransform(nullptr, streams, 1, a, stream, P, &out), E_POINTER);
  EXPECT_EQ(f.cache->GetTransform(names, nullptr, 1, a, stream, P, &out), E_POINTER);
  EXPECT_EQ(f.cache->GetTransform(names, streams, 1, empty, stream, P, &out), E_INVALIDARG);
  EXPECT_EQ(f.cache->GetTransform(names, streams, 1, nullptr, stream, P, &out), E_INVALIDARG);
  EXPECT_EQ(f.cache->GetTransform(names, streams, 1, a, nullptr, P, &out), E_POINTER);
  // The value 4 is no accepted intent, and it is refused before a profile is opened.
  EXPECT_EQ(f.cache->GetTransform(names, streams, 1, a, stream, EColorMatchingIntent(4), &out), E_INVALIDARG);
  EXPECT_EQ(f.cache->GetTransform(names, streams, 1, a, stream, P, nullptr), E_POINTER);
  // An empty or null source name fails even when its stream is null too.
  BSTR emptyNames[1] = {empty};
  BSTR nullNames[1] = {nullptr};
  ILockStream* nullStreams[1] = {nullptr};
  // With both the name and the stream missing, the result is that of the name: E_INVALIDARG, not
  // E_POINTER.
  EXPECT_EQ(f.cache->GetTransform(emptyNames, nullStreams, 1, a, stream, P, &out), E_INVALIDARG);
  EXPECT_EQ(f.cache->GetTransform(nullNames, nullStreams, 1, a, stream, P, &out), E_INVALIDARG);
  EXPECT_EQ(f.cache->GetTransform(names, nullStreams, 1, a, stream, P, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
  IColorProfile* profile = nullptr;
  EXPECT_EQ(f.cache->GetProfile(empty, stream, &profile), E_INVALIDARG);
  // The same order holds here: a null name wins over a null stream.
  EXPECT_EQ(f.cache->GetProfile(nullptr, nullptr, &profile), E_INVALIDARG);
  EXPECT_EQ(f.cache->GetProfile(a, nullptr, &profile), E_POINTER);
  EXPECT_EQ(f.cache->GetProfile(a, stream, nullptr), E_POINTER);
  EXPECT_EQ(profile, nullptr);
  // All the refusals above came before the first call to the factory, so nothing was cached by
  // them.
  EXPECT_EQ(f.factory->profiles, 0);
  IColorCache* cache = nullptr;
  EXPECT_EQ(CreateColorCache(nullptr, &cache), E_POINTER);
  EXPECT_EQ(CreateColorCache(f.factory, nullptr), E_POINTER);
}

TEST(ColorCache, FailedProfileIsTriedAgain) {
  Fixture f;
  CComBSTR name(u"p");
  IColorProfile* out = nullptr;
  // The temporary stream lives until the end of the full expression, long enough for the call.
  EXPECT_EQ(f.cache->GetProfile(name, Stream("bad"), &out), HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE));
  EXPECT_EQ(out, nullptr);
  // A failure leaves no entry behind, so the same name can succeed with other bytes. From then on
  // the good profile stays, and the stream with later is ignored.
  auto good = f.Profile(u"p", Stream("good"));
  EXPECT_EQ(static_cast<FakeProfile*>(good.p)->bytes, "good");
  EXPECT_EQ(f.Profile(u"p", Stream("later")).p, good.p);
}

TEST(ColorCache, ClearReadsTheStreamsAgain) {
  Fixture f;
  // Holding this transform across Clear keeps its memory in use, so the new one can't turn up at
  // the same address and look like the old one.
  auto before = f.Get({u"a"}, u"d");
  EXPECT_EQ(f.cache->Clear(), S_OK);
  auto after = f.Get({u"a"}, u"d");
  EXPECT_NE(after.p, before.p);
  // One lock before Clear and one after it: the profiles are dropped along with the transforms.
  EXPECT_EQ(f.streams[u"a"]->locks, 2);
  EXPECT_EQ(f.streams[u"d"]->locks, 2);
  EXPECT_EQ(f.factory->transforms, 2);
}

TEST(ColorCache, KeysInsertedInShuffledOrdersAreFoundAgain) {
  // Keys that differ only in the destination, or only in a middle source.
  std::vector<std::pair<std::vector<std::u16string>, std::u16string>> keys;
  // Three destinations with four middle sources give 12 keys. The two below add a shorter and a
  // longer chain, 14 in all, to test keys where one chain is the start of another or lacks its
  // middle.
  for (const char16_t* destination : {u"d1", u"d2", u"d3"}) {
    for (const char16_t* middle : {u"m1", u"m2", u"m3", u"m4"}) keys.push_back({{u"s", middle, u"t"}, destination});
  }
  keys.push_back({{u"s", u"t"}, u"d1"});
  keys.push_back({{u"s", u"m1", u"t", u"u"}, u"d1"});
  // Fixed seeds make a failure repeatable. Each round starts from an empty cache and shuffles the
  // order left by the round before.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::shuffle(keys.begin(), keys.end(), random);
    Fixture f;
    std::vector<IColorTransform*> made;
    // Only raw pointers are kept. The cache's own references must keep the transforms alive, or an
    // address could be used again and the distinct count would fall.
    for (const auto& k : keys) made.push_back(f.Get(k.first, k.second).p);
    std::set<IColorTransform*> distinct(made.begin(), made.end());
    EXPECT_EQ(distinct.size(), keys.size());
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Searching in an order other than that of insertion shows that a find doesn't depend on what
    // was added last.
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i : order) EXPECT_EQ(f.Get(keys[i].first, keys[i].second).p, made[i]) << "seed " << seed;
    for (auto intent : {EColorMatchingIntent::Saturation, EColorMatchingIntent::AbsoluteColorimetric}) {
      EXPECT_EQ(distinct.count(f.Get(keys[0].first, keys[0].second, intent).p), 0u);
    }
    // 14 keys and two further intents for the first key make 16; the second pass over the keys
    // made none.
    EXPECT_EQ(f.factory->transforms, int(keys.size()) + 2);
  }
}

TEST(ColorCache, TransformForProfiles) {
  CComPtr<IColorMatchingFactory> factory;
  ASSERT_EQ(CreateColorMatchingFactory(&factory), S_OK);
  CComPtr<IColorCache> cache;
  ASSERT_EQ(CreateColorCache(factory, &cache), S_OK);
  const auto srgb = TestProfiles::SRgb();
  CComPtr<IColorProfile> profile;
  ASSERT_EQ(factory->CreateProfile(srgb.data(), srgb.size(), &profile), S_OK);
  // Gives the enumerator a valid array pointer although its count is zero.
  IUnknown* none[1] = {nullptr};
  CComPtr<IEnumUnknown> empty;
  empty.Attach(new CEnumUnknown(none, 0));
  IColorTransform* out = nullptr;
  EXPECT_EQ(cache->GetTransformForProfiles(empty, profile, EColorMatchingIntent::Perceptual, &out), E_INVALIDARG);
  // The factory is a valid IUnknown but no IColorProfile, so the element is refused when the cache
  // asks for that interface.
  IUnknown* notProfile[1] = {factory};
  CComPtr<IEnumUnknown> wrong;
  ASSERT_EQ(CreateEnumUnknown(notProfile, 1, &wrong), S_OK);
  EXPECT_EQ(cache->GetTransformForProfiles(wrong, profile, EColorMatchingIntent::Perceptual, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IColorProfile* list[1] = {profile};
  CComPtr<IEnumUnknown> good;
  ASSERT_EQ(CreateEnumUnknown(list, 1, &good), S_OK);
  CComPtr<IColorTransform> first, second;
  EXPECT_EQ(cache->GetTransformForProfiles(good, profile, EColorMatchingIntent::Perceptual, &first), S_OK);
  // Another enumerator over the same profiles finds the same key.
  CComPtr<IEnumUnknown> again;
  ASSERT_EQ(CreateEnumUnknown(list, 1, &again), S_OK);
  EXPECT_EQ(cache->GetTransformForProfiles(again, profile, EColorMatchingIntent::Perceptual, &second), S_OK);
  EXPECT_EQ(first.p, second.p);
  // A missing list or destination gives E_POINTER and an unknown intent E_INVALIDARG, even though
  // this key is already cached for the perceptual intent.
  EXPECT_EQ(cache->GetTransformForProfiles(nullptr, profile, EColorMatchingIntent::Perceptual, &out), E_POINTER);
  EXPECT_EQ(cache->GetTransformForProfiles(good, nullptr, EColorMatchingIntent::Perceptual, &out), E_POINTER);
  EXPECT_EQ(cache->GetTransformForProfiles(good, profile, EColorMatchingIntent(7), &out), E_INVALIDARG);
}

TEST(ColorCache, WithTheColourSystem) {
  CComPtr<IColorMatchingFactory> factory;
  ASSERT_EQ(CreateColorMatchingFactory(&factory), S_OK);
  CComPtr<IColorCache> cache;
  ASSERT_EQ(CreateColorCache(factory, &cache), S_OK);
  const auto srgbBytes = TestProfiles::SRgb();
  const auto wideBytes = TestProfiles::WideRgb();
  CComPtr<ILockStream> srgb, wide, empty;
  ASSERT_EQ(CreateLockStream(0, &empty), S_OK);
  srgb.Attach(new CountingStream(srgbBytes));
  wide.Attach(new CountingStream(wideBytes));
  CComBSTR a(u"sRGB"), b(u"Wide"), e(u"Empty");
  BSTR names[1] = {a};
  ILockStream* streams[1] = {srgb};
  CComPtr<IColorTransform> transform;
  ASSERT_EQ(cache->GetTransform(names, streams, 1, b, wide, EColorMatchingIntent::RelativeColorimetric, &transform),
            S_OK);
  // An empty profile stream locks and then fails as a profile.
  IColorProfile* out = nullptr;
  EXPECT_EQ(cache->GetProfile(e, empty, &out), HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE));
  // After Clear the transform handed out still converts.
  EXPECT_EQ(cache->Clear(), S_OK);
  const SPixelFormat bgr24{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR, 0};
  // In BGR order the last byte is red, so this is one pixel of pure red, and index 2 of the result
  // is red again.
  std::uint8_t source[3] = {0, 0, 255}, destination[3] = {};
  EXPECT_EQ(transform->Transform(source, 3, 3, &bgr24, SBitmapSize{1, 1}, destination, 3, 3, &bgr24), S_OK);
  EXPECT_GT(destination[2], 150);  // red stays mostly red in a wider space
  EXPECT_LT(destination[0], 100);
}

}  // namespace

// Profiles are found by name without a copy of it: among names whose order
// changes when letters are folded ("A_" and "a[" sit on either side of the
// letters), inserted in shuffled orders, every name finds its own profile
// again, whatever stream comes with the search, and a name cut at a NUL
// finds the name before the NUL.
TEST(ColorCache, ProfileNamesAreFoundAmongNamesThatFoldAlike) {
  const std::u16string names[] = {u"a",  u"A",  u"ab", u"aB", u"Ab", u"AB", u"b",   u"B",   u"a[", u"A[",
                                   u"a_", u"A_", u"Z",  u"z",  u"`",  u"{",  u"abc", u"ABC", u"a\u00e9", u"A\u00c9"};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::vector<std::u16string> order(std::begin(names), std::end(names));
    std::mt19937 random(seed);
    std::shuffle(order.begin(), order.end(), random);
    Fixture f;
    std::map<std::u16string, IColorProfile*> made;
    // Keeps a reference to each profile, so that the raw pointers in made stay valid and their
    // addresses distinct.
    std::vector<CComPtr<IColorProfile>> held;
    for (const auto& name : order) {
      // None of these names narrows to the word bad, so the factory accepts them all.
      held.push_back(f.Profile(name, Stream(std::string(name.begin(), name.end()))));
      made[name] = held.back().p;
    }
    EXPECT_EQ(f.factory->profiles, int(std::size(names)));
    std::set<IColorProfile*> distinct;
    for (const auto& [name, profile] : made) distinct.insert(profile);
    EXPECT_EQ(distinct.size(), std::size(names));
    std::shuffle(order.begin(), order.end(), random);
    // If a search did read this stream, the factory would refuse its bytes, so a wrong miss fails
    // by its HRESULT as well as by the lock count.
    const auto unread = Stream("bad");
    for (const auto& name : order) {
      EXPECT_EQ(f.Profile(name, unread).p, made[name]) << seed;
      // For ab this builds the five characters a, b, NUL, z, z. The BSTR is made with an explicit
      // length, because a copy from a plain string pointer would stop at the NUL and test nothing
      // new.
      const std::u16string cut = name + std::u16string(1, u'\0') + u"zz";
      CComBSTR withNul(static_cast<int>(cut.size()), cut.data());
      CComPtr<IColorProfile> found;
      EXPECT_EQ(f.cache->GetProfile(withNul, unread, &found), S_OK);
      EXPECT_EQ(found.p, made[name]) << seed;
    }
    EXPECT_EQ(unread->locks, 0);
    // Still one profile per name after two searches for each of them.
    EXPECT_EQ(f.factory->profiles, int(std::size(names)));
  }
}
