// The colour-system calls carried out by Little CMS 2.
//
// A profile handle is a reference-counted record around the lcms profile and a
// copy of the file's header; a transform handle keeps a reference on each of
// its profiles and builds one lcms transform per pair of bitmap formats on first
// use. Handles are registered while open, so a stale or foreign handle is
// refused with ERROR_INVALID_HANDLE instead of being followed.
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "com/LastError.h"
#include "icm/Icm.h"

namespace {

// lcms reports errors through the context's handler; ours keeps them quiet.
void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

cmsContext EngineContext() {
  static const cmsContext context = [] {
    cmsContext created = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(created, SilentErrorHandler);
    return created;
  }();
  return context;
}

// Builds of lcms transforms are serialised: they read the shared profiles' tags.
std::mutex g_buildLock;

struct Profile {
  std::atomic<long> references{1};
  cmsHPROFILE engine = nullptr;
  PROFILEHEADER header{};

  void AddRef() { references.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      cmsCloseProfile(engine);
      delete this;
    }
  }
};

struct Transform {
  std::vector<Profile*> chain;  // one reference each; intermediate device profiles twice
  cmsUInt32Number intent = 0;
  cmsUInt32Number flags = 0;
  cmsColorSpaceSignature entrySpace{};
  cmsColorSpaceSignature exitSpace{};
  std::mutex lock;
  std::map<std::pair<int, int>, cmsHTRANSFORM> engines;

  ~Transform() {
    for (auto& entry : engines) cmsDeleteTransform(entry.second);
    for (Profile* profile : chain) profile->Release();
  }
};

// Live handles. A handle leaves its set when closed or deleted.
std::mutex g_handleLock;
std::unordered_set<const void*>& LiveProfiles() {
  static std::unordered_set<const void*> set;
  return set;
}
std::unordered_set<const void*>& LiveTransforms() {
  static std::unordered_set<const void*> set;
  return set;
}

std::atomic<std::uint64_t> g_bandLimit{0xFFFFFFFFull};

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Takes a reference on the profile behind a live handle, or null.
Profile* ReferenceProfile(HPROFILE handle) {
  std::lock_guard<std::mutex> guard(g_handleLock);
  if (handle == nullptr || LiveProfiles().count(handle) == 0) return nullptr;
  Profile* profile = static_cast<Profile*>(handle);
  profile->AddRef();
  return profile;
}

DWORD FromBigEndian(DWORD value) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
  return (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | DWORD(bytes[3]);
}

// How a bitmap format lies in memory and what lcms is told about it.
enum class Kind { Engine, Fixed2_13 };

struct FormatInfo {
  cmsUInt32Number engineFormat;  // the lcms TYPE_* of the format
  int colorChannels;
  int bytesPerPixel;
  Kind kind;
};

constexpr cmsUInt32Number PlainBytes(int channels) { return CHANNELS_SH(channels) | BYTES_SH(1); }

bool LookUpFormat(BMFORMAT format, FormatInfo* info) {
  switch (format) {
    case BM_BGRTRIPLETS: *info = {TYPE_RGB_8, 3, 3, Kind::Engine}; return true;
    case BM_RGBTRIPLETS: *info = {TYPE_BGR_8, 3, 3, Kind::Engine}; return true;
    case BM_xBGRQUADS: *info = {TYPE_RGBA_8, 3, 4, Kind::Engine}; return true;
    case BM_xRGBQUADS: *info = {TYPE_BGRA_8, 3, 4, Kind::Engine}; return true;
    case BM_KYMCQUADS: *info = {TYPE_CMYK_8, 4, 4, Kind::Engine}; return true;
    case BM_16b_RGB: *info = {TYPE_BGR_16, 3, 6, Kind::Engine}; return true;
    case BM_GRAY: *info = {TYPE_GRAY_8, 1, 1, Kind::Engine}; return true;
    case BM_16b_GRAY: *info = {TYPE_GRAY_16, 1, 2, Kind::Engine}; return true;
    case BM_XYZTRIPLETS:
    case BM_YxyTRIPLETS:
    case BM_LabTRIPLETS:
    case BM_G3CHTRIPLETS: *info = {PlainBytes(3), 3, 3, Kind::Engine}; return true;
    case BM_5CHANNEL: *info = {PlainBytes(5), 5, 5, Kind::Engine}; return true;
    case BM_6CHANNEL: *info = {PlainBytes(6), 6, 6, Kind::Engine}; return true;
    case BM_7CHANNEL: *info = {PlainBytes(7), 7, 7, Kind::Engine}; return true;
    case BM_8CHANNEL: *info = {PlainBytes(8), 8, 8, Kind::Engine}; return true;
    case BM_32b_scRGB: *info = {TYPE_RGB_FLT, 3, 12, Kind::Engine}; return true;
    case BM_32b_scARGB: *info = {TYPE_RGBA_FLT, 3, 16, Kind::Engine}; return true;
    // Signed 2.13 travels through float rows of three channels.
    case BM_S2DOT13FIXED_scRGB: *info = {TYPE_RGB_FLT, 3, 6, Kind::Fixed2_13}; return true;
    case BM_S2DOT13FIXED_scARGB: *info = {TYPE_RGB_FLT, 3, 8, Kind::Fixed2_13}; return true;
  }
  return false;
}

// The format lcms gets for one end of the chain. A TYPE_* keeps its colour space
// when the profile at that end has that space (lcms then chooses its tables and
// optimisations for it); otherwise the field becomes PT_ANY and only the channel
// count, checked by the caller, binds.
cmsUInt32Number EngineFormatAt(cmsUInt32Number format, cmsColorSpaceSignature space) {
  const cmsUInt32Number kind = T_COLORSPACE(format);
  const bool agrees = (kind == PT_RGB && space == cmsSigRgbData) || (kind == PT_GRAY && space == cmsSigGrayData) ||
                      (kind == PT_CMYK && space == cmsSigCmykData);
  return agrees ? format : (format & ~COLORSPACE_SH(31u));
}

int ChannelsOf(cmsColorSpaceSignature space) {
  const cmsInt32Number channels = cmsChannelsOfColorSpace(space);
  return channels > 0 ? channels : 3;
}

bool IsLinkOrAbstract(cmsHPROFILE profile) {
  const cmsProfileClassSignature deviceClass = cmsGetDeviceClass(profile);
  return deviceClass == cmsSigLinkClass || deviceClass == cmsSigAbstractClass;
}

cmsUInt32Number EngineFlags(DWORD flags) {
  switch (flags & 0xFFFFu) {
    case BEST_MODE: return cmsFLAGS_HIGHRESPRECALC;
    case PROOF_MODE: return cmsFLAGS_LOWRESPRECALC;
    default: return 0;
  }
}

cmsHTRANSFORM BuildEngine(const std::vector<Profile*>& chain, cmsUInt32Number inputFormat,
                          cmsUInt32Number outputFormat, cmsUInt32Number intent, cmsUInt32Number flags) {
  std::vector<cmsHPROFILE> handles;
  handles.reserve(chain.size());
  for (Profile* profile : chain) handles.push_back(profile->engine);
  std::lock_guard<std::mutex> guard(g_buildLock);
  return cmsCreateMultiprofileTransformTHR(EngineContext(), handles.data(), cmsUInt32Number(handles.size()),
                                           inputFormat, outputFormat, intent, flags);
}

// ----- the six calls -----

HPROFILE LcmsOpenColorProfileW(PROFILE* record, DWORD desiredAccess, DWORD, DWORD) {
  try {
    if (record == nullptr || record->dwType != PROFILE_MEMBUFFER || desiredAccess != PROFILE_READ) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Nothing shorter than the header is a profile; the size check comes before
    // any byte is looked at.
    if (record->cbDataSize < sizeof(PROFILEHEADER)) {
      SetLastError(ERROR_INVALID_PROFILE);
      return nullptr;
    }
    if (record->pProfileData == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // lcms copies the bytes it is given.
    cmsHPROFILE engine = cmsOpenProfileFromMemTHR(EngineContext(), record->pProfileData, record->cbDataSize);
    if (engine == nullptr) {
      SetLastError(ERROR_INVALID_PROFILE);
      return nullptr;
    }
    Profile* profile = new (std::nothrow) Profile;
    if (profile == nullptr) {
      cmsCloseProfile(engine);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    profile->engine = engine;
    DWORD words[sizeof(PROFILEHEADER) / sizeof(DWORD)];
    std::memcpy(words, record->pProfileData, sizeof(words));
    // Every 32-bit field up to the creator turns to native order; the reserved
    // bytes stay as they are.
    constexpr std::size_t fieldWords = offsetof(PROFILEHEADER, phReserved) / sizeof(DWORD);
    for (std::size_t i = 0; i < fieldWords; ++i) words[i] = FromBigEndian(words[i]);
    std::memcpy(&profile->header, words, sizeof(words));
    {
      std::lock_guard<std::mutex> guard(g_handleLock);
      LiveProfiles().insert(profile);
    }
    return profile;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL LcmsGetColorProfileHeader(HPROFILE handle, PROFILEHEADER* header) {
  try {
    Profile* profile = ReferenceProfile(handle);
    if (profile == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (header == nullptr) {
      profile->Release();
      return Fail(ERROR_INVALID_PARAMETER);
    }
    *header = profile->header;
    profile->Release();
    return TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL LcmsCloseColorProfile(HPROFILE handle) {
  try {
    {
      std::lock_guard<std::mutex> guard(g_handleLock);
      if (handle == nullptr || LiveProfiles().erase(handle) == 0) return Fail(ERROR_INVALID_HANDLE);
    }
    static_cast<Profile*>(handle)->Release();
    return TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

HTRANSFORM LcmsCreateMultiProfileTransform(HPROFILE* profiles, DWORD profileCount, DWORD* intents,
                                           DWORD intentCount, DWORD flags, DWORD) {
  Transform* transform = nullptr;
  try {
    if (profiles == nullptr || profileCount == 0 || intents == nullptr || intentCount == 0 ||
        intents[0] > INTENT_ABSOLUTE_COLORIMETRIC) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    transform = new Transform;
    transform->intent = intents[0];
    transform->flags = EngineFlags(flags);
    for (DWORD i = 0; i < profileCount; ++i) {
      Profile* profile = ReferenceProfile(profiles[i]);
      if (profile == nullptr) {
        delete transform;
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      transform->chain.push_back(profile);
      // lcms turns a device profile's direction by the space it meets; the
      // colour system uses each intermediate one as an output, then as an input.
      const bool intermediate = i > 0 && i + 1 < profileCount;
      if (intermediate && !IsLinkOrAbstract(profile->engine)) {
        profile->AddRef();
        transform->chain.push_back(profile);
      }
    }
    cmsHPROFILE first = transform->chain.front()->engine;
    cmsHPROFILE last = transform->chain.back()->engine;
    transform->entrySpace = cmsGetColorSpace(first);
    transform->exitSpace = (IsLinkOrAbstract(last) || transform->chain.size() == 1) ? cmsGetPCS(last)
                                                                                   : cmsGetColorSpace(last);
    // Link the chain once, so a chain lcms cannot link fails here.
    const cmsUInt32Number entryFormat =
        FLOAT_SH(1) | CHANNELS_SH(ChannelsOf(transform->entrySpace)) | BYTES_SH(4);
    const cmsUInt32Number exitFormat = FLOAT_SH(1) | CHANNELS_SH(ChannelsOf(transform->exitSpace)) | BYTES_SH(4);
    cmsHTRANSFORM probe = BuildEngine(transform->chain, entryFormat, exitFormat, transform->intent,
                                      cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (probe == nullptr) {
      delete transform;
      SetLastError(ERROR_INVALID_TRANSFORM);
      return nullptr;
    }
    cmsDeleteTransform(probe);
    {
      std::lock_guard<std::mutex> guard(g_handleLock);
      LiveTransforms().insert(transform);
    }
    return transform;
  } catch (const std::bad_alloc&) {
    delete transform;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// The lcms transform for a pair of formats, built on first use.
cmsHTRANSFORM EngineFor(Transform* transform, BMFORMAT source, const FormatInfo& sourceInfo, BMFORMAT destination,
                        const FormatInfo& destinationInfo) {
  std::lock_guard<std::mutex> guard(transform->lock);
  const auto key = std::make_pair(int(source), int(destination));
  auto found = transform->engines.find(key);
  if (found != transform->engines.end()) return found->second;
  cmsHTRANSFORM engine = BuildEngine(transform->chain, EngineFormatAt(sourceInfo.engineFormat, transform->entrySpace),
                                     EngineFormatAt(destinationInfo.engineFormat, transform->exitSpace),
                                     transform->intent, transform->flags);
  if (engine == nullptr) return nullptr;
  try {
    transform->engines.emplace(key, engine);
  } catch (...) {
    cmsDeleteTransform(engine);
    throw;
  }
  return engine;
}

// Rows that one engine call may cover on a side with this stride and row size.
std::uint64_t RowsPerBand(std::uint64_t stride, std::uint64_t rowBytes, std::uint64_t limit) {
  if (rowBytes >= limit) return 1;
  return (limit - rowBytes) / stride + 1;
}

void FixedRowToFloat(const BYTE* row, std::uint64_t width, int bytesPerPixel, float* out) {
  for (std::uint64_t x = 0; x < width; ++x) {
    const BYTE* pixel = row + x * std::uint64_t(bytesPerPixel);
    for (int c = 0; c < 3; ++c) {
      std::int16_t value;
      std::memcpy(&value, pixel + 2 * c, sizeof(value));
      out[x * 3 + c] = float(value) / 8192.0f;
    }
  }
}

void FloatRowToFixed(const float* in, std::uint64_t width, int bytesPerPixel, BYTE* row) {
  for (std::uint64_t x = 0; x < width; ++x) {
    BYTE* pixel = row + x * std::uint64_t(bytesPerPixel);
    for (int c = 0; c < 3; ++c) {
      const float scaled = in[x * 3 + c] * 8192.0f;
      std::int16_t value = 0;
      if (scaled >= 32767.0f) {
        value = 32767;
      } else if (scaled <= -32768.0f) {
        value = -32768;
      } else if (scaled == scaled) {  // NaN stays 0
        value = std::int16_t(std::lround(scaled));
      }
      std::memcpy(pixel + 2 * c, &value, sizeof(value));
    }
  }
}

BOOL LcmsTranslateBitmapBits(HTRANSFORM handle, void* sourceBits, BMFORMAT sourceFormat, DWORD width, DWORD height,
                             DWORD sourceStride, void* destinationBits, BMFORMAT destinationFormat,
                             DWORD destinationStride, PBMCALLBACKFN, LPARAM) {
  Transform* transform = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (handle != nullptr && LiveTransforms().count(handle) != 0) transform = static_cast<Transform*>(handle);
  }
  if (transform == nullptr) return Fail(ERROR_INVALID_HANDLE);
  try {
    FormatInfo in{};
    FormatInfo out{};
    if (sourceBits == nullptr || destinationBits == nullptr || !LookUpFormat(sourceFormat, &in) ||
        !LookUpFormat(destinationFormat, &out)) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    // With PT_ANY lcms checks no channel counts, so they are checked here.
    if (in.colorChannels != ChannelsOf(transform->entrySpace) ||
        out.colorChannels != ChannelsOf(transform->exitSpace)) {
      return Fail(ERROR_COLORSPACE_MISMATCH);
    }
    if (width == 0 || height == 0) return TRUE;
    const std::uint64_t inRow = std::uint64_t(width) * std::uint64_t(in.bytesPerPixel);
    const std::uint64_t outRow = std::uint64_t(width) * std::uint64_t(out.bytesPerPixel);
    const std::uint64_t inStride = sourceStride != 0 ? sourceStride : (inRow + 3) & ~std::uint64_t(3);
    const std::uint64_t outStride = destinationStride != 0 ? destinationStride : (outRow + 3) & ~std::uint64_t(3);
    if (inStride < inRow || outStride < outRow || inStride > 0xFFFFFFFFull || outStride > 0xFFFFFFFFull) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    cmsHTRANSFORM engine = EngineFor(transform, sourceFormat, in, destinationFormat, out);
    if (engine == nullptr) return Fail(ERROR_INVALID_TRANSFORM);

    const BYTE* source = static_cast<const BYTE*>(sourceBits);
    BYTE* destination = static_cast<BYTE*>(destinationBits);
    if (in.kind == Kind::Engine && out.kind == Kind::Engine) {
      const std::uint64_t limit = g_bandLimit.load(std::memory_order_relaxed);
      const std::uint64_t band =
          std::max<std::uint64_t>(1, std::min(RowsPerBand(inStride, inRow, limit), RowsPerBand(outStride, outRow, limit)));
      for (std::uint64_t y = 0; y < height;) {
        const std::uint64_t rows = std::min<std::uint64_t>(band, height - y);
        cmsDoTransformLineStride(engine, source + y * inStride, destination + y * outStride, width,
                                 cmsUInt32Number(rows), cmsUInt32Number(inStride), cmsUInt32Number(outStride), 0,
                                 0);
        y += rows;
      }
      return TRUE;
    }
    // Signed 2.13 on either side: one row at a time through float rows.
    std::vector<float> inFloats(in.kind == Kind::Fixed2_13 ? std::size_t(width) * 3 : 0);
    std::vector<float> outFloats(out.kind == Kind::Fixed2_13 ? std::size_t(width) * 3 : 0);
    for (std::uint64_t y = 0; y < height; ++y) {
      const void* rowIn = source + y * inStride;
      void* rowOut = destination + y * outStride;
      if (in.kind == Kind::Fixed2_13) {
        FixedRowToFloat(static_cast<const BYTE*>(rowIn), width, in.bytesPerPixel, inFloats.data());
        rowIn = inFloats.data();
      }
      if (out.kind == Kind::Fixed2_13) rowOut = outFloats.data();
      cmsDoTransform(engine, rowIn, rowOut, width);
      if (out.kind == Kind::Fixed2_13) {
        FloatRowToFixed(outFloats.data(), width, out.bytesPerPixel, destination + y * outStride);
      }
    }
    return TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL LcmsDeleteColorTransform(HTRANSFORM handle) {
  {
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (handle == nullptr || LiveTransforms().erase(handle) == 0) return Fail(ERROR_INVALID_HANDLE);
  }
  delete static_cast<Transform*>(handle);
  return TRUE;
}

const IcmFunctionTable g_lcmsTable = {
    LcmsOpenColorProfileW,           LcmsGetColorProfileHeader, LcmsCloseColorProfile,
    LcmsCreateMultiProfileTransform, LcmsTranslateBitmapBits,   LcmsDeleteColorTransform,
};

}  // namespace

const IcmFunctionTable* GetLcmsIcmFunctionTable() { return &g_lcmsTable; }

std::uint64_t SetIcmBandLimit(std::uint64_t limit) {
  return g_bandLimit.exchange(limit == 0 ? 0xFFFFFFFFull : limit, std::memory_order_relaxed);
}
