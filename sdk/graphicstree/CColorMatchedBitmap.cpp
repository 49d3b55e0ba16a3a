/*
 * Holds a source bitmap and produces from it, on request, a version matched to the target profile.
 * GetMatchedBitmap drives the work: it re-encodes linear input where needed, settles the target
 * profile, then reuses the bitmap, converts its format or runs a colour transform through
 * Transformed. The result is kept in m_matched until Invalidate drops it. A bitmap must be set
 * first, and at least one profile added, except for alpha-only requests.
 */
#include "CColorMatchedBitmap.h"

#include "CLockHandler.h"
#include "IColorTransform.h"

namespace Korv {

namespace {

bool HasAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

}  // namespace

CColorMatchedBitmap::CColorMatchedBitmap(IColorCache* cache, BSTR defaultUri, ILockStream* defaultProfile,
                                         IBitmapConverter* converter)
    : CColorMatched<IColorMatchedBitmap, IID_IColorMatchedBitmap>(cache, defaultUri, defaultProfile, converter) {}

CColorMatchedBitmap::~CColorMatchedBitmap() { SysFreeString(m_imageUri); }

HRESULT CColorMatchedBitmap::GetPixelFormat(SPixelFormat* format) {
  if (format == nullptr) return E_POINTER;
  if (!m_bitmap) return E_PENDING;
  return m_bitmap->GetPixelFormat(format);
}

// A bitmap that does not offer IBitmapEx counts as opaque, as does having no bitmap at all.
BOOL CColorMatchedBitmap::IsTranslucent() {
  if (!m_bitmap) return FALSE;
  CComPtr<IBitmapEx> extended;
  if (FAILED(m_bitmap->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(&extended))) || !extended) {
    return FALSE;
  }
  return extended->HasTransparency();
}

// The new URI is copied before the old one is freed, so a failed allocation leaves the previous
// URI and source in place.
HRESULT CColorMatchedBitmap::SetSource(BSTR uri, IUnknown* source) {
  if (uri == nullptr || SysStringLen(uri) == 0) return E_INVALIDARG;
  if (source == nullptr) return E_POINTER;
  KORV_TRY {
    BSTR copy = CopyBstr(uri);
    SysFreeString(m_imageUri);
    m_imageUri = copy;
    if (source != m_source) m_source = source;
  }
  KORV_CATCH_RETURN
}

// The caller receives its own copy of the URI and its own reference to the source, and has to free
// both. Before any SetSource the two come back null with success.
HRESULT CColorMatchedBitmap::GetSource(BSTR* uri, IUnknown** source) {
  if (uri == nullptr || source == nullptr) return E_POINTER;
  KORV_TRY {
    *uri = CopyBstr(m_imageUri);
    *source = m_source;
    if (*source != nullptr) (*source)->AddRef();
  }
  KORV_CATCH_RETURN
}

HRESULT CColorMatchedBitmap::SetBitmap(IBitmap* bitmap) {
  if (bitmap == nullptr) return E_POINTER;
  if (bitmap != m_bitmap) m_bitmap = bitmap;
  return S_OK;
}

HRESULT CColorMatchedBitmap::GetBitmap(IBitmap** bitmap) {
  if (bitmap == nullptr) return E_POINTER;
  if (!m_bitmap) return E_PENDING;
  *bitmap = m_bitmap;
  (*bitmap)->AddRef();
  return S_OK;
}

// The base class calls this when the target profile or intent changes. The extracted alpha stays,
// as neither plays a part in it.
void CColorMatchedBitmap::Invalidate() { m_matched.Release(); }

// The target format is taken by value because it is adjusted here: the bitmap returned may differ
// from the requested format in alpha, channel order and depth.
CComPtr<IBitmap> CColorMatchedBitmap::Transformed(const SPixelFormat& source, SPixelFormat target) {
  if (source.AlphaMode != EAlphaMode::None) {
    KORV_CHECK(HasAlpha(source.AlphaMode), E_INVALIDARG);
    // Room for the source's alpha: a three-channel target without alpha becomes four channels, and
    // AlphaIndex is then set to 3. A target that already has alpha keeps its count.
    if (!HasAlpha(target.AlphaMode)) ++target.ChannelCount;
    target.AlphaMode = source.AlphaMode;
  }
  if (target.ColorModel == EColorModel::RGB && target.DataType == EChannelType::UInt16) {
    target.ColorModel = EColorModel::BGR;
  }
  if (target.AlphaMode != EAlphaMode::None) {
    KORV_CHECK(HasAlpha(target.AlphaMode), E_INVALIDARG);
    target.AlphaIndex = target.ChannelCount - 1;
  }
  // Relies on the numeric order of EChannelType: types numbered above UInt16 are brought down to
  // it, and the bytes per channel must follow.
  if (static_cast<std::int32_t>(target.DataType) > static_cast<std::int32_t>(EChannelType::UInt16)) {
    target.DataType = EChannelType::UInt16;
    target.BytesPerChannel = 2;
  }
  CComPtr<IColorTransform> transform = GetTransform();
  SBitmapSize size;
  SResolution resolution;
  KORV_CHECK_HR(m_bitmap->GetSize(&size));
  KORV_CHECK_HR(m_bitmap->GetResolution(&resolution));
  CComPtr<IBitmap> matched;
  KORV_CHECK_HR(CreateBitmap(target, size, resolution, &matched));
  std::uint64_t sourceStride = 0;
  std::uint64_t targetStride = 0;
  KORV_CHECK_HR(m_bitmap->GetStride(&sourceStride));
  KORV_CHECK_HR(matched->GetStride(&targetStride));
  // Both handlers live until the return, so the data pointers taken through them are used by
  // Transform while the handlers still exist.
  CLockHandler<IBitmap> sourceLock(m_bitmap);
  CLockHandler<IBitmap> targetLock(matched);
  void* sourceData = nullptr;
  void* targetData = nullptr;
  const auto sourceSize = sourceLock.GetData(&sourceData);
  const auto targetSize = targetLock.GetData(&targetData);
  KORV_CHECK_HR(transform->Transform(sourceData, sourceSize, sourceStride, &source, size, targetData, targetSize,
                                     targetStride, &target));
  return matched;
}

HRESULT CColorMatchedBitmap::GetMatchedBitmap(const SPixelFormat* target, IBitmap** bitmap) {
  if (target == nullptr || bitmap == nullptr) return E_POINTER;
  if (!m_bitmap) return E_PENDING;
  KORV_TRY {
    SPixelFormat format;
    KORV_CHECK_HR(m_bitmap->GetPixelFormat(&format));
    if (IsAlphaOnlyTarget(*target)) {
      // Extracted on the first request and kept. This branch precedes the chain check because
      // alpha needs no profile.
      if (!m_alpha) {
        CComPtr<IBitmap> alpha;
        KORV_CHECK_HR(m_converter->ExtractAlpha(m_bitmap, target->DataType, &alpha));
        KORV_CHECK_POINTER(alpha.p);
        m_alpha = alpha;
      }
      *bitmap = m_alpha;
      (*bitmap)->AddRef();
      return S_OK;
    }
    if (m_chain.IsEmpty()) return E_PENDING;
    if (!m_matched) {
      if (ReencodesLinear(format)) {
        CComPtr<IBitmap> encoded;
        KORV_CHECK_HR(m_converter->LinearToSRGBBitmap(m_bitmap, EChannelType::UInt16, EColorModel::BGR, &encoded));
        KORV_CHECK_POINTER(encoded.p);
        KORV_CHECK_HR(encoded->GetPixelFormat(&format));
        // The encoded bitmap replaces the source for good, so the first profile has to change with
        // it. Should a later step fail, the next request finds 16-bit data, which no longer counts
        // as linear, and does not encode twice.
        m_bitmap = encoded;
        FirstProfileBecomesDefault();
      }
      // Must come before the comparison and the transform, since both read the target URI.
      DefaultTargetIfUnset();
      const SPixelFormat working = *target;
      CComPtr<IBitmap> matched;
      if (SameProfileAsTarget()) {
        // With profile and format both equal, the result is the source bitmap itself under another
        // reference, not a copy.
        if (format == working) {
          matched = m_bitmap;
        } else {
          const auto model = static_cast<std::int32_t>(format.ColorModel);
          if (model < 0 || model > 4) return E_INVALIDARG;
          KORV_CHECK_HR(m_converter->ConvertBitmap(m_bitmap, &working, &matched));
          KORV_CHECK_POINTER(matched.p);
        }
      } else {
        matched = Transformed(format, working);
      }
      // Held only once made whole: a failure above leaves nothing held, so the
      // next request tries again.
      m_matched = matched;
    }
    *bitmap = m_matched;
    (*bitmap)->AddRef();
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
