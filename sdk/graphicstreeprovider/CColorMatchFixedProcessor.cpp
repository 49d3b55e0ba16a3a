/*
 * Gives a whole tree one target. The constructor fills the inherited profile, URI and intent once
 * and nothing changes them later, so each brush case only has to find its colours or bitmap and
 * call SetTarget. Nested runs are built from the same three values.
 */
#include "CColorMatchFixedProcessor.h"

#include "CException.h"
#include "EBrushType.h"
#include "IDataBrushImage.h"
#include "IDataBrushSolid.h"

namespace Korv {

CColorMatchFixedProcessor::CColorMatchFixedProcessor(IGraphicsTreeNavigator* input, EColorMatchingIntent intent,
                                                     BSTR profileUri, ILockStream* profile, SVisuals* shared)
    : CColorMatchDataProcessor(input, shared) {
  // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and fails, and so
  // does kNoIntent (4).
  KORV_CHECK(static_cast<std::uint32_t>(intent) <= 3, E_INVALIDARG);
  KORV_CHECK_POINTER(profile);
  KORV_CHECK(profileUri != nullptr && SysStringLen(profileUri) > 0, E_INVALIDARG);
  m_intent = intent;
  m_uri = profileUri;
  // The source is known to be non-empty, so a null copy can only mean that the allocation failed.
  KORV_CHECK(!!m_uri, E_OUTOFMEMORY);
  m_profile = profile;
}

void CColorMatchFixedProcessor::RunNested(IGraphicsTreeNavigator* visual, SVisuals* shared) {
  CColorMatchFixedProcessor nested(visual, m_intent, m_uri, m_profile, shared);
  nested.Run();
}

void CColorMatchFixedProcessor::MatchSolid(IColorMatchedColor* color, std::uint32_t, std::uint32_t) {
  // Comparing addresses is enough because m_lastSolid holds a reference, so the address cannot
  // pass to another colour. Null is excluded so that it reaches SetTarget and fails there, even
  // before any colour has been recorded.
  if (color != nullptr && color == m_lastSolid) return;
  SetTarget(color);
  m_lastSolid = color;
}

void CColorMatchFixedProcessor::MatchBrush(IDataBrush* brush, std::uint32_t, std::uint32_t) {
  KORV_CHECK_POINTER(brush);
  switch (brush->GetType()) {
    case EBrushType::Solid:
      MatchSolid(SolidColorOf(brush), 0, 0);
      return;
    case EBrushType::Image:
      SetTarget(ImageOf(brush));
      return;
    case EBrushType::Visual:
      MatchVisual(brush);
      return;
    case EBrushType::LinearGradient:
    case EBrushType::RadialGradient:
      MatchGradientStops(brush, [this](IColorMatchedColor* color) { SetTarget(color); });
      return;
    default:
      KORV_THROW(E_INVALIDARG);
  }
}

}  // namespace Korv
