// Recording stand-ins for the converter, the colour cache and its transforms.
// The converter forwards to the real one and counts each kind of call; the
// cache hands out a transform that writes a fixed pattern (or fails) and
// counts its calls.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IBitmapConverter.h"
#include "IColorCache.h"
#include "IColorTransform.h"
#include "atl/CComPtr.h"

namespace Korv::Testing {

// Lets a test steer and inspect colour matching without a real colour engine. Each successful
// GetTransform on the cache makes a new pattern transform, hands it the result it should give and
// points it at the cache's own counter, so calls on several transforms add up in one place. The
// cache must therefore outlive the transforms it gave out. Results to be forced have to be set
// before GetTransform, which copies them into the new transform, while the recorded arguments are
// read back afterwards.
class CRecordingConverter final : public CUnknownImplT<IBitmapConverter, IID_IBitmapConverter> {
 public:
  CRecordingConverter() { CreateBitmapConverter(&m_real); }

  HRESULT ConvertBuffer(const void* s, std::uint64_t ss, std::uint64_t st, const SPixelFormat* sf, void* d,
                        std::uint64_t ds, std::uint64_t dt, const SPixelFormat* df) override {
    // Counted before forwarding, so a call the real converter refuses counts as well. The map
    // starts a new key at zero.
    ++calls["ConvertBuffer"];
    return m_real->ConvertBuffer(s, ss, st, sf, d, ds, dt, df);
  }
  HRESULT ConvertBitmap(IBitmap* s, const SPixelFormat* f, IBitmap** o) override {
    ++calls["ConvertBitmap"];
    return m_real->ConvertBitmap(s, f, o);
  }
  HRESULT ExtractAlpha(IBitmap* s, EChannelType t, IBitmap** o) override {
    ++calls["ExtractAlpha"];
    return m_real->ExtractAlpha(s, t, o);
  }
  HRESULT LinearToSRGBBuffer(const void* s, std::uint64_t ss, std::uint64_t st, const SPixelFormat* sf, void* d,
                             std::uint64_t ds, std::uint64_t dt, const SPixelFormat* df) override {
    ++calls["LinearToSRGBBuffer"];
    return m_real->LinearToSRGBBuffer(s, ss, st, sf, d, ds, dt, df);
  }
  HRESULT LinearToSRGBBitmap(IBitmap* s, EChannelType t, EColorModel m, IBitmap** o) override {
    ++calls["LinearToSRGBBitmap"];
    return m_real->LinearToSRGBBitmap(s, t, m, o);
  }
  HRESULT SetAlpha(float a, void* b, std::uint64_t s, std::uint64_t st, const SPixelFormat* f) override {
    ++calls["SetAlpha"];
    return m_real->SetAlpha(a, b, s, st, f);
  }
  HRESULT CopyAlpha(const void* s, std::uint64_t ss, std::uint64_t st, const SPixelFormat* sf, void* d,
                    std::uint64_t ds, std::uint64_t dt, const SPixelFormat* df) override {
    ++calls["CopyAlpha"];
    return m_real->CopyAlpha(s, ss, st, sf, d, ds, dt, df);
  }
  // This method and the two below answer E_NOTIMPL, write no output and leave no entry in calls.
  HRESULT Transform(IBitmap*, SRasterRect*, SRect*, CTransformT<double>*, EResampleFilter, IBitmap**) override {
    return E_NOTIMPL;
  }
  HRESULT StripOpaqueAlpha(IBitmap*, IBitmap**) override { return E_NOTIMPL; }
  HRESULT BlendOnColor(IBitmap*, const void*, std::uint64_t, const SPixelFormat*, double, BOOL, const SPixelFormat*,
                       IBitmap**) override {
    return E_NOTIMPL;
  }

  // Keyed by method name. Reading a name through operator[] inserts it with zero, so the map's
  // size is not the number of methods called.
  std::map<std::string, int> calls;

 private:
  CComPtr<IBitmapConverter> m_real;
  [[no_unique_address]] CLiveCountT<CRecordingConverter> m_live;
};

class CPatternTransform final : public CUnknownImplT<IColorTransform, IID_IColorTransform> {
 public:
  HRESULT Transform(const void*, std::uint64_t, std::uint64_t, const SPixelFormat*, SBitmapSize size, void* d,
                    std::uint64_t ds, std::uint64_t dt, const SPixelFormat* df) override {
    // The counter pointer must be set before the first call; GetTransform does so for the
    // transforms it creates.
    ++*transforms;
    lastSize = size;
    lastTarget = *df;
    if (FAILED(result)) return result;
    // Fills all ds bytes, row padding included, since the stride plays no part: with ds 64, all 64
    // bytes become 0x5A. A failing result returns earlier and leaves the target untouched.
    std::memset(d, 0x5A, static_cast<std::size_t>(ds));
    (void)dt;
    return S_OK;
  }
  HRESULT result = S_OK;
  // Borrowed from the cache, not owned.
  int* transforms = nullptr;
  SBitmapSize lastSize;
  SPixelFormat lastTarget;

 private:
  [[no_unique_address]] CLiveCountT<CPatternTransform> m_live;
};

class CRecordingCache final : public CUnknownImplT<IColorCache, IID_IColorCache> {
 public:
  HRESULT GetTransform(const BSTR* names, ILockStream* const* streams, std::uint64_t count, BSTR target,
                       ILockStream* targetStream, EColorMatchingIntent intent, IColorTransform** out) override {
    // The arguments are recorded before cacheResult is looked at, so a refused request can be
    // inspected too.
    ++getTransform;
    lastCount = count;
    lastTargetStream = targetStream;
    lastIntent = intent;
    // Copies the pointers, not the strings or streams, and takes no references. They may be
    // followed only while the caller keeps them alive.
    lastNames.assign(names, names + count);
    lastStreams.assign(streams, streams + count);
    (void)target;
    if (FAILED(cacheResult)) return cacheResult;
    CComPtr<CPatternTransform> transform;
    transform.Attach(new CPatternTransform());
    transform->result = transformResult;
    transform->transforms = &transforms;
    // The cache takes a reference of its own here, so the newest transform can be inspected after
    // the caller has released it. Detach then passes the first reference to the caller.
    last = transform;
    *out = transform.Detach();
    return S_OK;
  }
  HRESULT GetProfile(BSTR, ILockStream*, IColorProfile**) override { return E_NOTIMPL; }
  HRESULT GetTransformForProfiles(IEnumUnknown*, IColorProfile*, EColorMatchingIntent, IColorTransform**) override {
    return E_NOTIMPL;
  }
  // Leaves the counters and recorded arguments as they are.
  HRESULT Clear() override { return S_OK; }

  // Counts requests to the cache, refused ones included; transforms below counts the Transform
  // calls made on what it handed out.
  int getTransform = 0;
  int transforms = 0;
  HRESULT cacheResult = S_OK;
  HRESULT transformResult = S_OK;
  std::uint64_t lastCount = 0;
  ILockStream* lastTargetStream = nullptr;
  EColorMatchingIntent lastIntent = EColorMatchingIntent::Perceptual;
  std::vector<BSTR> lastNames;
  std::vector<ILockStream*> lastStreams;
  CComPtr<CPatternTransform> last;

 private:
  [[no_unique_address]] CLiveCountT<CRecordingCache> m_live;
};

// Channels, bytes and alphaIndex share one integer type, so arguments in the wrong order still
// compile.
inline SPixelFormat Format(std::uint64_t channels, std::uint64_t bytes, EChannelType type, EAlphaMode alpha,
                           std::uint64_t alphaIndex, EColorModel model) {
  SPixelFormat f;
  f.ChannelCount = channels;
  f.BytesPerChannel = bytes;
  f.DataType = type;
  f.AlphaMode = alpha;
  f.AlphaIndex = alphaIndex;
  f.ColorModel = model;
  return f;
}

}  // namespace Korv::Testing
