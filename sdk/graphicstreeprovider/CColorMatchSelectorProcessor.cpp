/*
 * Asks a selector for a new target before each colour and bitmap, then passes the answer on
 * through the base class. The brush cases all come down to MatchObject, which gets the object, its
 * pixel format and three numbers for kind, role and brush kind. SelectProfile turns these into
 * m_profile, m_uri and m_intent, which are valid for that one object, so SetTarget has to follow
 * directly. Nested runs use the same cache and selector.
 */
#include "CColorMatchSelectorProcessor.h"

#include "CException.h"
#include "EBrushType.h"
#include "IDataBrushImage.h"
#include "IDataBrushSolid.h"

namespace Korv {

CColorMatchSelectorProcessor::CColorMatchSelectorProcessor(IGraphicsTreeNavigator* input, IResourceCache* cache,
                                                           IObjectColorMatchSelector* selector, SVisuals* shared)
    : CColorMatchDataProcessor(input, shared), m_cache(cache), m_selector(selector) {
  KORV_CHECK_POINTER(cache);
  KORV_CHECK_POINTER(selector);
}

void CColorMatchSelectorProcessor::RunNested(IGraphicsTreeNavigator* visual, SVisuals* shared) {
  CColorMatchSelectorProcessor nested(visual, m_cache, m_selector, shared);
  nested.Run();
}

void CColorMatchSelectorProcessor::MatchSolid(IColorMatchedColor* color, std::uint32_t kind, std::uint32_t role) {
  // Brush kind 0 is reported both for a colour held alone and for a solid brush, so the selector
  // cannot tell the two apart.
  MatchColor(color, kind, role, 0);
}

void CColorMatchSelectorProcessor::MatchBrush(IDataBrush* brush, std::uint32_t kind, std::uint32_t role) {
  KORV_CHECK_POINTER(brush);
  const EBrushType type = brush->GetType();
  switch (type) {
    case EBrushType::Solid:
      MatchSolid(SolidColorOf(brush), kind, role);
      return;
    case EBrushType::Image: {
      const CComPtr<IColorMatchedBitmap> bitmap = ImageOf(brush);
      // Checked here because the pixel format is read from the bitmap before MatchObject makes its
      // own null check.
      KORV_CHECK_POINTER(bitmap.p);
      SPixelFormat format;
      KORV_CHECK_HR(bitmap->GetPixelFormat(&format));
      MatchObject(bitmap, format, kind, role, 1);
      return;
    }
    case EBrushType::Visual:
      // The selector is not asked about the visual brush itself. The nested run asks about the
      // objects inside the visual under their own kind and role, so those of the brush's owner are
      // dropped.
      MatchVisual(brush);
      return;
    case EBrushType::LinearGradient:
    case EBrushType::RadialGradient: {
      // The enum's numeric value goes to the selector as it is, so renumbering EBrushType would
      // change what selectors receive, and a value above 4 would be refused in SelectProfile.
      const auto brushKind = static_cast<std::uint32_t>(type);
      MatchGradientStops(brush,
                         [&](IColorMatchedColor* color) { MatchColor(color, kind, role, brushKind); });
      return;
    }
    default:
      KORV_THROW(E_INVALIDARG);
  }
}

void CColorMatchSelectorProcessor::MatchColor(IColorMatchedColor* color, std::uint32_t kind, std::uint32_t role,
                                              std::uint32_t brushKind) {
  KORV_CHECK_POINTER(color);
  SPixelFormat format;
  KORV_CHECK_HR(color->GetPixelFormat(&format));
  MatchObject(color, format, kind, role, brushKind);
}

void CColorMatchSelectorProcessor::MatchObject(IColorMatched* object, const SPixelFormat& format,
                                               std::uint32_t kind, std::uint32_t role, std::uint32_t brushKind) {
  KORV_CHECK_POINTER(object);
  SelectProfile(kind, role, brushKind, format);
  SetTarget(object);
}

void CColorMatchSelectorProcessor::SelectProfile(std::uint32_t kind, std::uint32_t role, std::uint32_t brushKind,
                                                 const SPixelFormat& format) {
  KORV_CHECK(kind <= 1 && role <= 1 && brushKind <= 4, E_INVALIDARG);
  // The selector is told about the object in two calls and asked in a third, so both descriptions
  // must come before GetDestinationProfile.
  KORV_CHECK_HR(m_selector->SetObjectType(kind, role, brushKind));
  KORV_CHECK_HR(m_selector->SetPixelFormat(&format));
  // The previous object's target is dropped first and the new one is stored only after the last
  // check, so a failure in between leaves no target that belongs to another object.
  m_profile.Release();
  m_uri = nullptr;
  m_intent = kNoIntent;

  // Starts out of range on purpose: a selector that reports success without writing an intent
  // leaves 4 here and fails the range check below.
  std::int32_t intent = 4;
  CComPtr<ISequentialStream> stream;
  CComBSTR uri;
  KORV_CHECK_HR(m_selector->GetDestinationProfile(&intent, &stream, &uri));
  KORV_CHECK(intent >= 0 && intent <= 3, E_INVALIDARG);
  KORV_CHECK_POINTER(stream.p);
  KORV_CHECK(uri.Length() > 0, E_INVALIDARG);

  BOOL found = FALSE;
  KORV_CHECK_HR(m_cache->Contains(uri, &found));
  // The stream is copied only for a URI the cache does not have yet. If two objects are given the
  // same URI with different streams, the second stream is not read.
  if (!found) {
    CComPtr<ILockStream> copy;
    KORV_CHECK_HR(CreateLockStreamCopy(stream, &copy));
    KORV_CHECK_POINTER(copy.p);
    KORV_CHECK_HR(m_cache->AddIfAbsent(uri, copy));
  }
  CComPtr<IUnknown> stored;
  // The profile is read back from the cache even when it was just added, so the one used is the
  // one stored under the URI, not necessarily this call's copy.
  KORV_CHECK_HR(m_cache->Get(uri, &stored));
  KORV_CHECK_POINTER(stored.p);
  CComPtr<ILockStream> profile;
  // The cache hands out plain IUnknown, so an entry of another type under the same URI is refused
  // here.
  KORV_CHECK(SUCCEEDED(stored->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&profile))) && profile,
             E_NOINTERFACE);
  m_profile = profile;
  m_uri = static_cast<BSTR>(uri);
  m_intent = static_cast<EColorMatchingIntent>(intent);
}

}  // namespace Korv
