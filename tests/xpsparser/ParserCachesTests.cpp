// The per-document resource cache.
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "IResourceCache.h"

using namespace Korv;

namespace {

// A test object whose reference count can be watched; it is never deleted
// by Release.
class CCounted : public IUnknown {
 public:
  // A refused query leaves the output unwritten; a granted one adds a reference, as COM requires.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count; }
  // Test objects live on the stack, so reaching zero must not delete them.
  ULONG Release() override { return --count; }
  // The initial 1 is the test's own reference, so a count of 1 means that nobody else holds the
  // object.
  ULONG count = 1;
};

struct SCache {
  IResourceCache* cache = nullptr;
  // The constructor uses EXPECT because ASSERT returns from the function, which a constructor does
  // not allow. The destructor therefore has to cope with a null cache.
  SCache() { EXPECT_EQ(CreateResourceCache(&cache), S_OK); }
  ~SCache() {
    if (cache != nullptr) cache->Release();
  }
  BOOL Contains(const char16_t* key) {
    // 2 is neither TRUE nor FALSE, so a call that succeeds without writing its answer is noticed
    // by the caller's comparison.
    BOOL found = 2;
    EXPECT_EQ(cache->Contains(key, &found), S_OK);
    return found;
  }
  IUnknown* Get(const char16_t* key) {
    IUnknown* out = nullptr;
    if (FAILED(cache->Get(key, &out))) return nullptr;
    // Giving the reference back at once keeps the counts unchanged. The result is a borrowed
    // pointer, fit for comparison while the cache or the test keeps the object alive.
    out->Release();
    return out;
  }
};

}  // namespace

TEST(ParserCaches, ResourceCacheAnswersItsInterfaces) {
  EXPECT_EQ(CreateResourceCache(nullptr), E_POINTER);
  SCache c;
  void* object = nullptr;
  ASSERT_EQ(c.cache->QueryInterface(IID_IResourceCache, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(c.cache));
  c.cache->Release();
  ASSERT_EQ(c.cache->QueryInterface(IID_IUnknown, &object), S_OK);
  c.cache->Release();
  const IID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(c.cache->QueryInterface(other, &object), E_NOINTERFACE);
}

TEST(ParserCaches, ResourceCacheKeepsTheFirstObjectAndReleasesWhatItDrops) {
  // Declared outside the block so that the objects outlive the cache, which releases them when it
  // is destroyed.
  CCounted a, b, c2;
  {
    SCache c;
    // Preset to a known object to show that a failed Get leaves the output alone.
    IUnknown* out = &c2;
    EXPECT_EQ(c.cache->Get(u"/a.png", &out), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    EXPECT_EQ(out, &c2);
    EXPECT_EQ(c.Contains(u"/a.png"), FALSE);

    EXPECT_EQ(c.cache->AddIfAbsent(u"/a.png", &a), S_OK);
    // A key already in use is still a success, but b is neither stored nor retained.
    EXPECT_EQ(c.cache->AddIfAbsent(u"/a.png", &b), S_OK);
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(c.Contains(u"/a.png"), TRUE);
    EXPECT_EQ(c.Contains(u"/A.png"), FALSE);
    ASSERT_EQ(c.cache->Get(u"/a.png", &out), S_OK);
    EXPECT_EQ(out, &a);
    // Three holders: the test, the cache and out.
    EXPECT_EQ(a.count, 3u);
    out->Release();

    // Set replaces the entry, releasing a and taking a reference to b.
    EXPECT_EQ(c.cache->Set(u"/a.png", &b), S_OK);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(b.count, 2u);
    EXPECT_EQ(c.Get(u"/a.png"), &b);
    EXPECT_EQ(c.cache->Set(u"/a.png", &b), S_OK);
    // Storing the same object again must balance out: one reference taken, one dropped, still 2.
    EXPECT_EQ(b.count, 2u);

    // An empty key is an ordinary key; Set also adds.
    EXPECT_EQ(c.cache->Set(u"", &a), S_OK);
    EXPECT_EQ(c.Get(u""), &a);
    EXPECT_EQ(c.cache->AddIfAbsent(u"StdResICCsRGB", &c2), S_OK);
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(c2.count, 2u);

    EXPECT_EQ(c.cache->Clear(), S_OK);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(c2.count, 1u);
    for (const char16_t* key : {u"/a.png", u"", u"StdResICCsRGB"}) EXPECT_EQ(c.Contains(key), FALSE);

    // After Clear a former key takes a new object.
    EXPECT_EQ(c.cache->AddIfAbsent(u"/a.png", &c2), S_OK);
    EXPECT_EQ(c.Get(u"/a.png"), &c2);
    EXPECT_EQ(c.cache->AddIfAbsent(u"/b.png", &a), S_OK);
  }
  // The cache's destruction releases what it held.
  EXPECT_EQ(a.count, 1u);
  // Clear already dropped b and it was not added again, so destruction must not release it a
  // second time. The other two were stored anew after Clear.
  EXPECT_EQ(b.count, 1u);
  EXPECT_EQ(c2.count, 1u);
}

TEST(ParserCaches, ResourceCacheRefusesNullArguments) {
  SCache c;
  CCounted a;
  BOOL found = FALSE;
  IUnknown* out = nullptr;
  EXPECT_EQ(c.cache->Contains(nullptr, &found), E_POINTER);
  EXPECT_EQ(c.cache->Contains(u"k", nullptr), E_POINTER);
  EXPECT_EQ(c.cache->AddIfAbsent(nullptr, &a), E_POINTER);
  EXPECT_EQ(c.cache->AddIfAbsent(u"k", nullptr), E_POINTER);
  EXPECT_EQ(c.cache->Set(nullptr, &a), E_POINTER);
  EXPECT_EQ(c.cache->Set(u"k", nullptr), E_POINTER);
  EXPECT_EQ(c.cache->Get(nullptr, &out), E_POINTER);
  EXPECT_EQ(c.cache->Get(u"k", nullptr), E_POINTER);
  // The refused calls must leave nothing behind: no reference to a and no entry under the key.
  EXPECT_EQ(a.count, 1u);
  EXPECT_EQ(c.Contains(u"k"), FALSE);
}

TEST(ParserCaches, ResourceCacheKeysCompareByCodeUnit) {
  // Keys that differ in one code unit anywhere, beyond ASCII included, are
  // distinct; a random series of adds and sets matches a map of the same keys.
  std::mt19937 random(41);
  // 0xD800 alone is not valid UTF-16, so a cache that converted its keys could merge or reject
  // some. Zero is left out because it would end the key early.
  static const char16_t kUnits[] = {u'a', u'A', u'/', 0x00E9, 0x20AC, 0xD800, 0xFFFF};
  CCounted objects[8];
  std::map<std::u16string, int> model;
  {
    SCache c;
    for (int step = 0; step < 2000; ++step) {
      std::u16string key;
      // Lengths 0 to 3 over seven units allow 1 + 7 + 49 + 343 = 400 keys, so 2000 steps are bound
      // to reuse keys.
      const int length = static_cast<int>(random() % 4);
      for (int i = 0; i < length; ++i) key.push_back(kUnits[random() % 7]);
      const int object = static_cast<int>(random() % 8);
      if (random() % 2) {
        ASSERT_EQ(c.cache->AddIfAbsent(key.c_str(), &objects[object]), S_OK);
        // Like AddIfAbsent, emplace keeps an existing entry, while the indexed assignment in the
        // other branch overwrites as Set does.
        model.emplace(key, object);
      } else {
        ASSERT_EQ(c.cache->Set(key.c_str(), &objects[object]), S_OK);
        model[key] = object;
      }
    }
    std::map<int, ULONG> held;
    for (const auto& [key, object] : model) {
      EXPECT_EQ(c.Get(key.c_str()), &objects[object]);
      // The cache holds one reference per key, not per object, so an object stored under five keys
      // should show a count of 6.
      ++held[object];
    }
    // Indexing held gives 0 for an object that ended up under no key, which leaves the expected
    // count at 1.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(objects[i].count, 1u + held[i]) << i;
  }
  for (const CCounted& object : objects) EXPECT_EQ(object.count, 1u);
}
