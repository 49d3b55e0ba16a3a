/*
 * Walks a tree and hands what each path fill, stroke and glyph fill is painted with to MatchSolid
 * or MatchBrush, which a derived class supplies. The work that does not depend on how a profile is
 * chosen stays here: unwrapping brushes, stepping through gradient stops and descending into
 * visual brushes. The derived class fills m_profile, m_uri and m_intent, and SetTarget passes them
 * on, so they have to be set before SetTarget is called. Nested runs work on the outermost run's
 * SVisuals through a pointer, so that processor must outlive them.
 */
#include "CColorMatchDataProcessor.h"

#include "CGraphicPath.h"
#include "CException.h"
#include "EBrushType.h"
#include "IDataBrushImage.h"
#include "IDataBrushSolid.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushVisual.h"
#include "IDataGradientStopIterator.h"

namespace Korv {

// m_visuals is never null after this. Pointing at the processor's own member is also the mark by
// which Run recognises an outermost run.
CColorMatchDataProcessor::CColorMatchDataProcessor(IGraphicsTreeNavigator* input, SVisuals* shared)
    : CGraphicsTreeProcessor(input), m_visuals(shared != nullptr ? shared : &m_ownVisuals) {}

void CColorMatchDataProcessor::Run() {
  const bool outermost = m_visuals == &m_ownVisuals;
  // Registers the starting tree, so that a visual brush leading back to it is caught in
  // MatchVisual. Nested trees are registered by MatchVisual itself, around RunNested.
  if (outermost) m_visuals->inProgress.insert(m_input.p);
  Dispatch(InputRoot());
  if (outermost) m_visuals->inProgress.erase(m_input.p);
}

BOOL CColorMatchDataProcessor::OnPath(IGraphicPath* path) {
  KORV_CHECK_POINTER(path);
  if (path->HasFill()) MatchFill(path, kPath, kFill);
  if (path->HasStroke()) {
    CComPtr<IDataStroke> stroke;
    KORV_CHECK_HR(path->GetStroke(&stroke));
    KORV_CHECK_POINTER(stroke.p);
    // A stroke offers its paint through the same IFillAccess as a path or glyph run, so one
    // routine serves all three and only the role differs.
    MatchFill(stroke, kPath, kStroke);
  }
  return FALSE;
}

BOOL CColorMatchDataProcessor::OnGlyphs(IGraphicGlyphs* glyphs) {
  KORV_CHECK_POINTER(glyphs);
  if (glyphs->HasFill()) MatchFill(glyphs, kGlyphs, kFill);
  return FALSE;
}

void CColorMatchDataProcessor::MatchFill(IFillAccess* fill, std::uint32_t kind, std::uint32_t role) {
  // A colour alone is matched as the solid brush GetFill would make of it,
  // without making one. The SDK's own path is read as held (what
  // GetFillColor answers): it keeps its colour while the colour is matched.
  CComPtr<IColorMatchedColor> asked;
  IColorMatchedColor* color = nullptr;
  if (const CGraphicPath* own = CGraphicPath::Own(fill)) {
    const CFillAccess& held = own->Fill();
    // A held brush wins over a held colour: null here sends the fill on to GetFill and MatchBrush.
    color = held.HeldBrush() != nullptr ? nullptr : held.HeldColor();
  } else {
    KORV_CHECK_HR(fill->GetFillColor(&asked));
    // asked keeps its reference until the function returns, which keeps the raw pointer valid
    // during MatchSolid.
    color = asked;
  }
  if (color != nullptr) {
    MatchSolid(color, kind, role);
    return;
  }
  CComPtr<IDataBrush> brush;
  KORV_CHECK_HR(fill->GetFill(&brush));
  MatchBrush(brush, kind, role);
}

CComPtr<IColorMatchedColor> CColorMatchDataProcessor::SolidColorOf(IDataBrush* brush) {
  CComPtr<IDataBrushSolid> solid;
  KORV_CHECK(SUCCEEDED(brush->QueryInterface(IID_IDataBrushSolid, reinterpret_cast<void**>(&solid))) && solid,
             E_NOINTERFACE);
  CComPtr<IColorMatchedColor> color;
  KORV_CHECK_HR(solid->GetColor(&color));
  return color;
}

CComPtr<IColorMatchedBitmap> CColorMatchDataProcessor::ImageOf(IDataBrush* brush) {
  CComPtr<IDataBrushImage> image;
  KORV_CHECK(SUCCEEDED(brush->QueryInterface(IID_IDataBrushImage, reinterpret_cast<void**>(&image))) && image,
             E_NOINTERFACE);
  CComPtr<IColorMatchedBitmap> bitmap;
  KORV_CHECK_HR(image->GetImage(&bitmap));
  return bitmap;
}

void CColorMatchDataProcessor::MatchVisual(IDataBrush* brush) {
  CComPtr<IDataBrushVisual> visualBrush;
  KORV_CHECK(SUCCEEDED(brush->QueryInterface(IID_IDataBrushVisual, reinterpret_cast<void**>(&visualBrush))) &&
                 visualBrush,
             E_NOINTERFACE);
  CComPtr<IGraphicsTreeNavigator> visual;
  KORV_CHECK_HR(visualBrush->GetVisual(&visual));
  // A brush without a visual is skipped, not refused. The same tree used by ten brushes is walked
  // for the first one and skipped for the other nine.
  if (!visual || m_visuals->done.count(visual.p) != 0) return;
  // Stops endless recursion. If tree A has a brush showing B, and B has a brush showing A, then A
  // is still in progress when it is met again and the run fails.
  KORV_CHECK(m_visuals->inProgress.count(visual.p) == 0, E_INVALIDARG);
  m_visuals->inProgress.insert(visual.p);
  RunNested(visual, m_visuals);
  m_visuals->inProgress.erase(visual.p);
  m_visuals->done.insert(visual.p);
  // The sets store bare addresses. Without this reference a released navigator's address could be
  // reused by a different tree, which would then be taken as done.
  m_visuals->held.push_back(visual);
}

void CColorMatchDataProcessor::MatchGradientStops(IDataBrush* brush,
                                                  const std::function<void(IColorMatchedColor*)>& match) {
  CComPtr<IDataGradientStopIterator> stops;
  // Callers pass linear or radial gradients only; another kind of brush would end in the else
  // branch and fail with E_NOINTERFACE.
  if (brush->GetType() == EBrushType::LinearGradient) {
    CComPtr<IDataBrushLinearGradient> gradient;
    KORV_CHECK(
        SUCCEEDED(brush->QueryInterface(IID_IDataBrushLinearGradient, reinterpret_cast<void**>(&gradient))) &&
            gradient,
        E_NOINTERFACE);
    KORV_CHECK_HR(gradient->GetGradientStopIterator(&stops));
  } else {
    CComPtr<IDataBrushRadialGradient> gradient;
    KORV_CHECK(
        SUCCEEDED(brush->QueryInterface(IID_IDataBrushRadialGradient, reinterpret_cast<void**>(&gradient))) &&
            gradient,
        E_NOINTERFACE);
    KORV_CHECK_HR(gradient->GetGradientStopIterator(&stops));
  }
  KORV_CHECK_POINTER(stops.p);
  for (;;) {
    // Declared inside the loop so that each pass starts with an empty pointer and lets go of the
    // previous stop.
    CComPtr<IDataGradientStop> stop;
    ULONG fetched = 0;
    KORV_CHECK_HR(stops->Next(1, &stop, &fetched));
    // The end is recognised by the count or a null stop, not by a particular success code. A
    // gradient without stops makes no call to match.
    if (fetched == 0 || !stop) break;
    CComPtr<IColorMatchedColor> color;
    KORV_CHECK_HR(stop->GetColor(&color));
    match(color);
  }
}

// A null object, such as the missing colour of a gradient stop, is an error here and is not
// skipped.
void CColorMatchDataProcessor::SetTarget(IColorMatched* object) {
  KORV_CHECK_POINTER(object);
  KORV_CHECK_HR(object->SetTargetProfile(m_uri, m_profile));
  KORV_CHECK_HR(object->SetRenderingIntent(m_intent));
}

}  // namespace Korv
