/*
 * Answers requests for profiles and transforms from two maps and calls the factory on a miss. A
 * request by names first turns each name into a cached profile, wraps the profiles in an
 * enumerator, then follows the same path as a request that brings its own profiles. A result is
 * stored only after the factory has succeeded. Transform keys are ordered by walking their
 * enumerators, so a look-up can move cursors, and a walk starts with a reset. Helpers throw, and
 * the public methods turn that into an HRESULT.
 */
#include "CColorCache.h"

#include <cstdint>
#include <string>
#include <vector>

#include "CEnumUnknown.h"
#include "CException.h"
#include "CLockHandler.h"
#include "CreateObject.h"

namespace Korv {

namespace {

bool IsEmptyName(BSTR name) { return SysStringLen(name) == 0; }

// The unsigned cast lets one comparison refuse both ends: -1 becomes 4294967295, which is above 3.
void CheckIntent(EColorMatchingIntent intent) { KORV_CHECK(std::uint32_t(intent) <= 3u, E_INVALIDARG); }

std::uintptr_t HandleOf(IColorProfile* profile) { return reinterpret_cast<std::uintptr_t>(profile->GetHandle()); }

// One element of an enumerator with its reference, or null at the end.
CComPtr<IUnknown> NextOf(IEnumUnknown* enumerator) {
  CComPtr<IUnknown> item;
  ULONG fetched = 0;
  KORV_CHECK_HR(enumerator->Next(1, &item, &fetched));
  // The end is told by the count, because Next reports it with S_FALSE, which is a success code.
  if (fetched == 0) item = nullptr;
  return item;
}

CComPtr<IColorProfile> AsProfile(IUnknown* item) {
  CComPtr<IColorProfile> profile;
  KORV_CHECK_HR(item->QueryInterface(IID_IColorProfile, reinterpret_cast<void**>(&profile)));
  return profile;
}

}  // namespace

bool CColorCache::SNameLess::operator()(std::u16string_view a, std::u16string_view b) const {
  // ASCII letters folded over the common length first, then the length, then
  // the exact code units.
  const auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = fold(a[i]);
    const char16_t y = fold(b[i]);
    if (x != y) return x < y;
  }
  // Reached when the folded common part is equal, so length decides: "ab" comes before "ABC",
  // while "b" against "abc" was already settled by its first letter.
  if (a.size() != b.size()) return a.size() < b.size();
  // Names that differ only in case stay separate keys: "Ab" comes before "ab" because 65 is less
  // than 97.
  return a < b;
}

CColorCache::CColorCache(IColorMatchingFactory* factory) : m_factory(factory) { KORV_CHECK_POINTER(factory); }

CColorCache::~CColorCache() {
  m_transforms.clear();
  m_profiles.clear();
}

bool CColorCache::TransformKeyLess(const STransformKey& a, const STransformKey& b) {
  if (a.Destination.p != b.Destination.p) {
    const std::uintptr_t left = HandleOf(a.Destination), right = HandleOf(b.Destination);
    if (left != right) return left < right;
  }
  // One enumerator has one cursor, so walking it for both sides would deal its elements out
  // alternately. The same list is equal anyway, and only the intent is left to compare.
  if (a.Sources.p == b.Sources.p) return std::int32_t(a.Intent) < std::int32_t(b.Intent);
  // Earlier comparisons stop wherever the lists differ, so the cursors may stand anywhere.
  KORV_CHECK_HR(a.Sources->Reset());
  KORV_CHECK_HR(b.Sources->Reset());
  for (;;) {
    CComPtr<IUnknown> left = NextOf(a.Sources);
    CComPtr<IUnknown> right = NextOf(b.Sources);
    if (left == nullptr || right == nullptr) {
      // With handles {5} and {5, 7} the first pair ties and the left list then runs out, so the
      // left key is smaller.
      if (left == nullptr && right != nullptr) return true;
      if (left != nullptr && right == nullptr) return false;
      break;
    }
    if (left.p != right.p) {
      CComPtr<IColorProfile> leftProfile = AsProfile(left);
      CComPtr<IColorProfile> rightProfile = AsProfile(right);
      if (leftProfile.p != rightProfile.p) {
        const std::uintptr_t l = HandleOf(leftProfile), r = HandleOf(rightProfile);
        if (l != r) return l < r;
      }
    }
  }
  return std::int32_t(a.Intent) < std::int32_t(b.Intent);
}

CComPtr<IColorProfile> CColorCache::FindOrCreateProfile(BSTR name, ILockStream* stream) {
  // The key is the name up to its first null, as a copy made from it would be.
  const std::u16string_view key(name, std::char_traits<char16_t>::length(name));
  auto entry = m_profiles.find(key);
  if (entry == m_profiles.end()) {
    // The entry goes in with a null profile. The iterator stays valid while the factory runs,
    // since inserting into a std::map moves no other entry.
    entry = m_profiles.try_emplace(CComBSTR(key)).first;
  }
  if (entry->second != nullptr) return entry->second;  // the stream is not read on a hit

  // Stays in scope until the return, since data points into what it locked and the factory reads
  // from there.
  CLockHandler<ILockStream> lock(stream);
  void* data = nullptr;
  ULONGLONG size = 0;
  try {
    size = lock.GetData(&data);
  } catch (const CException& error) {
    if (error.hr != E_PENDING) throw;  // an empty stream may lock without an address
  }
  static const std::uint8_t kNoBytes = 0;
  if (data == nullptr) {
    // The built-in factory refuses a null pointer, so zero bytes are passed with a real address
    // and opening the profile decides the outcome.
    data = const_cast<std::uint8_t*>(&kNoBytes);
    size = 0;
  }
  CComPtr<IColorProfile> profile;
  KORV_CHECK_HR(m_factory->CreateProfile(data, size, &profile));
  entry->second = profile;
  return profile;
}

CComPtr<IColorTransform> CColorCache::FindOrCreateTransform(IEnumUnknown* sources, IColorProfile* destination,
                                                            EColorMatchingIntent intent) {
  KORV_CHECK_POINTER(sources);
  KORV_CHECK_POINTER(destination);
  CheckIntent(intent);
  STransformKey key;
  key.Sources = sources;
  key.Destination = destination;
  key.Intent = intent;
  auto found = m_transforms.find(key);
  if (found != m_transforms.end() && found->second != nullptr) return found->second;

  // Every element must be a profile before the key joins the map: a key that
  // cannot be compared would make every later look-up fail.
  KORV_CHECK_HR(sources->Reset());
  std::vector<CComPtr<IColorProfile>> held;
  std::vector<IUnknown*> profiles;
  held.reserve(2);
  for (;;) {
    CComPtr<IUnknown> item = NextOf(sources);
    if (item == nullptr) break;
    held.push_back(AsProfile(item));
  }
  for (const auto& profile : held) profiles.push_back(profile.p);
  // The key is moved from only when it is inserted. Its enumerator is the caller's own, so later
  // look-ups may reset and move that cursor.
  auto entry = found != m_transforms.end() ? found : m_transforms.try_emplace(std::move(key)).first;

  // An empty list still passes an array, so the factory reports the count.
  IUnknown* const none[1] = {nullptr};
  CComPtr<IColorTransform> transform;
  KORV_CHECK_HR(m_factory->CreateTransform(profiles.empty() ? none : profiles.data(), profiles.size(), destination,
                                           intent, &transform));
  entry->second = transform;
  return transform;
}

HRESULT CColorCache::GetProfile(BSTR name, ILockStream* profileBytes, IColorProfile** out) {
  KORV_TRY {
    KORV_CHECK(!IsEmptyName(name), E_INVALIDARG);
    KORV_CHECK_POINTER(profileBytes);
    KORV_CHECK_POINTER(out);
    *out = FindOrCreateProfile(name, profileBytes).Detach();
  }
  KORV_CATCH_RETURN
}

// Each call makes a new enumerator, yet a repeated request finds the stored transform, because
// keys compare profile handles and equal names give the same cached profile. Profiles made before
// a later name fails stay in the cache. A count of zero skips the loop and asks for a transform
// with an empty source list.
HRESULT CColorCache::GetTransform(const BSTR* sourceNames, ILockStream* const* sourceProfiles, std::uint64_t count,
                                  BSTR destinationName, ILockStream* destinationProfile, EColorMatchingIntent intent,
                                  IColorTransform** out) {
  KORV_TRY {
    KORV_CHECK_POINTER(sourceNames);
    KORV_CHECK_POINTER(sourceProfiles);
    KORV_CHECK(!IsEmptyName(destinationName), E_INVALIDARG);
    KORV_CHECK_POINTER(destinationProfile);
    CheckIntent(intent);
    KORV_CHECK_POINTER(out);

    std::vector<CComPtr<IColorProfile>> held;
    std::vector<IColorProfile*> profiles;
    for (std::uint64_t i = 0; i < count; ++i) {
      KORV_CHECK(!IsEmptyName(sourceNames[i]), E_INVALIDARG);
      KORV_CHECK_POINTER(sourceProfiles[i]);
      held.push_back(FindOrCreateProfile(sourceNames[i], sourceProfiles[i]));
      profiles.push_back(held.back().p);
    }
    CComPtr<IColorProfile> destination = FindOrCreateProfile(destinationName, destinationProfile);
    KORV_CHECK(count <= 0xFFFFFFFFull, E_INVALIDARG);
    CComPtr<IEnumUnknown> enumerator;
    IColorProfile* const none[1] = {nullptr};
    IColorProfile* const* items = profiles.empty() ? none : profiles.data();
    KORV_CHECK_HR(CreateEnumUnknown(items, ULONG(count), &enumerator));
    *out = FindOrCreateTransform(enumerator, destination, intent).Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CColorCache::GetTransformForProfiles(IEnumUnknown* sourceProfiles, IColorProfile* destination,
                                             EColorMatchingIntent intent, IColorTransform** out) {
  KORV_TRY {
    KORV_CHECK_POINTER(sourceProfiles);
    KORV_CHECK_POINTER(destination);
    KORV_CHECK_POINTER(out);
    CheckIntent(intent);
    *out = FindOrCreateTransform(sourceProfiles, destination, intent).Detach();
  }
  KORV_CATCH_RETURN
}

// Objects already handed out live on through their callers' references. The next request by name
// locks and reads its stream again.
HRESULT CColorCache::Clear() {
  KORV_TRY {
    m_profiles.clear();
    m_transforms.clear();
  }
  KORV_CATCH_RETURN
}

HRESULT CreateColorCache(IColorMatchingFactory* factory, IColorCache** out) {
  if (out == nullptr) return E_POINTER;
  return CreateObject<CColorCache>(out, factory);
}

}  // namespace Korv
