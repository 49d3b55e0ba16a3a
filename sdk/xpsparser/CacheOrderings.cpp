/*
 * Decides how two clips or two colours sort against each other, going from property to property
 * and stopping at the first that differs, so later getters are called only while everything before
 * them ties. Clips end in the comparison of their geometry as point buffers; the colour functions
 * share one three-way order, so "less" and "equal" cannot disagree. The summary copies a colour's
 * size and leading bytes once, after which comparing and hashing need no calls on the object. A
 * tie between summaries is not yet equality: the full comparison has to settle it.
 */
#include "CacheOrderings.h"

#include <cstring>
#include <functional>
#include <tuple>

#include "CException.h"
#include "atl/CComPtr.h"
#include "com/Streams.h"

namespace Korv {

namespace {

// -1, 0 or 1 as memcmp orders count bytes; zero bytes compare equal.
int CompareBytes(const void* a, const void* b, std::size_t count) {
  // memcmp must not be given a null pointer even for zero bytes, and an empty buffer may have one.
  if (count == 0) return 0;
  // Callers use only the sign, because memcmp may return any nonzero magnitude.
  return std::memcmp(a, b, count);
}

template <class T>
int CompareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

bool PointBufferLess(IPointBuffer* a, IPointBuffer* b) {
  KORV_CHECK_POINTER(a);
  KORV_CHECK_POINTER(b);
  // A strict ordering must answer false for an object against itself; this does so without calling
  // its getters.
  if (a == b) return false;
  const std::uint8_t* typesA = nullptr;
  const std::uint8_t* typesB = nullptr;
  std::size_t typeCountA = 0;
  std::size_t typeCountB = 0;
  KORV_CHECK_HR(a->GetTypes(&typesA, &typeCountA));
  KORV_CHECK_HR(b->GetTypes(&typesB, &typeCountB));
  // Equal counts are settled first, so the byte comparison reads a length that both arrays have.
  if (typeCountA != typeCountB) return typeCountA < typeCountB;
  if (const int order = CompareBytes(typesA, typesB, typeCountA); order != 0) return order < 0;

  void* pointsA = nullptr;
  void* pointsB = nullptr;
  std::size_t sizeA = 0;
  std::size_t sizeB = 0;
  std::size_t valuesA = 0;
  std::size_t valuesB = 0;
  KORV_CHECK_HR(a->GetPoints(&pointsA, &sizeA, &valuesA));
  KORV_CHECK_HR(b->GetPoints(&pointsB, &sizeB, &valuesB));
  if (valuesA != valuesB) return valuesA < valuesB;
  // Four values take 16 bytes as floats and 32 as doubles, so buffers of different precision are
  // parted here and their bytes are never compared with each other.
  if (sizeA != sizeB) return sizeA < sizeB;
  // This is an order of bytes, not of numbers: 0.0 and -0.0 count as different coordinates.
  return CompareBytes(pointsA, pointsB, sizeA) < 0;
}

bool ClipPathLess(IDataPath* a, IDataPath* b) {
  KORV_CHECK_POINTER(a);
  KORV_CHECK_POINTER(b);
  if (a == b) return false;
  const auto ruleA = static_cast<std::int32_t>(a->GetFillRule());
  const auto ruleB = static_cast<std::int32_t>(b->GetFillRule());
  if (ruleA != ruleB) return ruleA < ruleB;

  const CTransformT<double> ma = a->GetTransform();
  const CTransformT<double> mb = b->GetTransform();
  const double va[6] = {ma.m11, ma.m12, ma.m21, ma.m22, ma.dx, ma.dy};
  const double vb[6] = {mb.m11, mb.m12, mb.m21, mb.m22, mb.dx, mb.dy};
  // Here the numbers themselves are compared, so 0.0 and -0.0 tie and the next element decides.
  for (int i = 0; i < 6; ++i) {
    if (va[i] < vb[i]) return true;
    if (vb[i] < va[i]) return false;
  }

  const bool unfilledA = a->HasUnfilledFigures() != FALSE;
  const bool unfilledB = b->HasUnfilledFigures() != FALSE;
  // The flags differ, so a is less exactly when b is the one with unfilled figures: false sorts
  // before true.
  if (unfilledA != unfilledB) return unfilledB;

  CComPtr<IPointBuffer> geometryA;
  CComPtr<IPointBuffer> geometryB;
  KORV_CHECK_HR(a->GetGeometry(&geometryA));
  KORV_CHECK_HR(b->GetGeometry(&geometryB));
  return PointBufferLess(geometryA, geometryB);
}

int SolidColorOrder(IColorMatchedColor* a, IColorMatchedColor* b) {
  KORV_CHECK_POINTER(a);
  KORV_CHECK_POINTER(b);
  if (a == b) return 0;
  const void* dataA = nullptr;
  const void* dataB = nullptr;
  std::size_t sizeA = 0;
  std::size_t sizeB = 0;
  SPixelFormat formatA;
  SPixelFormat formatB;
  KORV_CHECK_HR(a->GetColor(&dataA, &sizeA, &formatA));
  KORV_CHECK_HR(b->GetColor(&dataB, &sizeB, &formatB));
  if (sizeA != sizeB) return sizeA < sizeB ? -1 : 1;
  if (const int order = CompareBytes(dataA, dataB, sizeA); order != 0) return order < 0 ? -1 : 1;
  // The enumerations are widened to integers so that the tuples compare field by field, the first
  // difference deciding.
  const auto fields = [](const SPixelFormat& f) {
    return std::make_tuple(f.ChannelCount, f.BytesPerChannel, static_cast<std::int64_t>(f.DataType),
                           static_cast<std::int64_t>(f.AlphaMode), f.AlphaIndex, static_cast<std::int64_t>(f.ColorModel));
  };
  if (const auto fa = fields(formatA), fb = fields(formatB); fa != fb) return fa < fb ? -1 : 1;

  CComPtr<IEnumUnknown> profilesA;
  CComPtr<IEnumUnknown> profilesB;
  KORV_CHECK_HR(a->EnumProfiles(&profilesA));
  KORV_CHECK_HR(b->EnumProfiles(&profilesB));
  KORV_CHECK_POINTER(profilesA.p);
  KORV_CHECK_POINTER(profilesB.p);
  // Both walks must begin at the first profile, wherever the enumerators stood.
  KORV_CHECK_HR(profilesA->Reset());
  KORV_CHECK_HR(profilesB->Reset());
  for (;;) {
    CComPtr<IUnknown> profileA;
    CComPtr<IUnknown> profileB;
    ULONG fetchedA = 0;
    ULONG fetchedB = 0;
    KORV_CHECK_HR(profilesA->Next(1, &profileA, &fetchedA));
    KORV_CHECK_HR(profilesB->Next(1, &profileB, &fetchedB));
    // One list ended before the other: with two profiles against three, the third round fetches 0
    // and 1 and gives -1.
    if (fetchedA != fetchedB) return fetchedA < fetchedB ? -1 : 1;
    if (fetchedA == 0) return 0;
    // std::less orders unrelated pointers consistently, which the built-in < does not promise.
    if (profileA.p != profileB.p) return std::less<const void*>()(profileA.p, profileB.p) ? -1 : 1;
  }
}

bool SolidColorLess(IColorMatchedColor* a, IColorMatchedColor* b) { return SolidColorOrder(a, b) < 0; }

SSolidColorSummary SSolidColorSummary::Of(IColorMatchedColor* color) {
  KORV_CHECK_POINTER(color);
  const void* data = nullptr;
  SPixelFormat format;
  SSolidColorSummary summary;
  KORV_CHECK_HR(color->GetColor(&data, &summary.size, &format));
  // The size stays whole while the bytes are cut: a 20-byte colour keeps size 20 and its first 16
  // bytes.
  const std::size_t kept = summary.size < kBytes ? summary.size : kBytes;
  if (kept > 0) std::memcpy(summary.bytes, data, kept);
  return summary;
}

int SSolidColorSummary::Compare(const SSolidColorSummary& a, const SSolidColorSummary& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  // The bytes past the size are zero in both, so they never decide.
  const std::size_t kept = a.size < kBytes ? a.size : kBytes;
  // Two 20-byte colours that differ only in their last four bytes give 0 here, and Equal must tell
  // them apart.
  const int order = CompareBytes(a.bytes, b.bytes, kept);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::size_t SSolidColorSummary::Hash(const SSolidColorSummary& summary) {
  // The size and the bytes Compare reads, as two words with the bytes past
  // the size left out, mixed (two rounds of a 64-bit finaliser) so that every
  // bit of the hash depends on all of them: a few independent multiplies
  // where a byte-at-a-time hash chains one per byte.
  const auto mix = [](std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  };
  // The low n bytes of a word (n <= 8).
  const auto low = [](std::size_t n) { return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1; };
  static_assert(kBytes == 16, "two words");
  const std::size_t kept = summary.size < kBytes ? summary.size : kBytes;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::memcpy(&first, summary.bytes, 8);
  std::memcpy(&second, summary.bytes + 8, 8);
  // For a size of 12 all of first is kept and four bytes of second; for a size of 3 the masks are
  // 0xFFFFFF and 0. A full word is a case of its own in low because shifting by 64 bits is
  // undefined.
  first &= low(kept);
  second &= low(kept > 8 ? kept - 8 : 0);
  const std::uint64_t hash =
      mix(mix(first + 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(summary.size)) ^ second);
  return static_cast<std::size_t>(hash);
}

// Unlike Compare this also covers the bytes past the sixteenth, the pixel format and the profiles.
bool SSolidColorSummary::Equal(IColorMatchedColor* a, IColorMatchedColor* b) { return SolidColorOrder(a, b) == 0; }

}  // namespace Korv
