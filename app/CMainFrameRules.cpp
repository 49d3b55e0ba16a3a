// The command rules of the main frame that need no window.
#include <cmath>

#include "CMainFrame.h"
#include "CPageView.h"
#include "Resources.h"

namespace Korv {
namespace {

// Combo entries 0 to 8 in order; index 2 must stay 1.0, since the frame uses a literal 2 for
// actual size. Each value is exact in binary, so it survives the trip through float and still
// compares equal in ZoomEntryOf.
constexpr double kPresets[CMainFrame::kZoomPresetCount] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0};

}  // namespace

double CMainFrame::PresetScale(int index) {
  return index >= 0 && index < kZoomPresetCount ? kPresets[index] : 0.0;
}

// No tolerance: 1.25 gives 3, while 1.26 gives Custom.
int CMainFrame::ZoomEntryOf(double scale) {
  for (int i = 0; i < kZoomPresetCount; ++i) {
    if (scale == kPresets[i]) return i;
  }
  return kCustomZoom;
}

// 9.95 would step to 10.05 and is held at 10.0.
float CMainFrame::ZoomInScale(float scale) {
  const float next = scale + kZoomStep;
  return next < kMaxZoom ? next : kMaxZoom;
}

// 0.15 would step to 0.05 and is held at 0.1.
float CMainFrame::ZoomOutScale(float scale) {
  const float next = scale - kZoomStep;
  return next > kMinZoom ? next : kMinZoom;
}

// The view draws an image pixel for pixel when its percent is this one.
LONG CMainFrame::ZoomPercentOf(double scale) { return static_cast<LONG>(CPageView::ZoomPercentOf(scale)); }

// The negated test also catches a NaN old scale; the offset then stays as it is. Fractions are cut
// off: 15 from 1.0 to 1.25 is 18.75 and gives 18.
QPoint CMainFrame::ScaledOffset(QPoint offset, double oldScale, double newScale) {
  if (!(oldScale > 0) || !std::isfinite(newScale / oldScale)) return offset;
  return QPoint(static_cast<int>(offset.x() * newScale / oldScale), static_cast<int>(offset.y() * newScale / oldScale));
}

float CMainFrame::FitScale(int mode, double width, double height, double hbar, double vbar, double pageWidth,
                           double pageHeight, float current) {
  // A page of no size (none shown yet, or an empty page) has no fit.
  if (!(pageWidth > 0) || !(pageHeight > 0)) return current;
  const double fw = width / pageWidth;
  const double fh = height / pageHeight;
  double scale = current;
  switch (mode) {
    case kFitWidth:
      scale = fw;
      // At full width the page may be too tall, and the vertical bar then takes its share. Client
      // 900 × 600, page 600 × 800, bar 20: fw is 1.5, the height 1200 exceeds 600, so the scale is
      // 880 / 600, cut to 1.46.
      if (fw * pageHeight > height) scale = (width - vbar) / pageWidth;
      break;
    case kFitHeight:
      scale = fh;
      // The same with the axes swapped: a page too wide brings the horizontal bar.
      if (fh * pageWidth > width) scale = (height - hbar) / pageHeight;
      break;
    case kFitPage:
      // The smaller ratio fits both directions, so no bar is allowed for.
      scale = fw < fh ? fw : fh;
      break;
    default:
      return current;
  }
  // Must come before the conversion to unsigned below, which is undefined for infinity or NaN.
  if (!std::isfinite(scale)) return current;
  if (scale < kMinZoom) scale = kMinZoom;
  if (scale > kMaxZoom) scale = kMaxZoom;
  // Cut rather than rounded, as rounding up could make the page larger than the client.
  return static_cast<float>(static_cast<unsigned>(scale * 100)) / 100;
}

// Expects 0, 90, 180 or 270; 0 wraps to 270.
LONG CMainFrame::RotatedLeft(LONG rotation) { return rotation == 0 ? 270 : rotation - 90; }

LONG CMainFrame::RotatedRight(LONG rotation) { return rotation == 270 ? 0 : rotation + 90; }

// With page 2 of 5 current, 4 is shown, 0 and 6 are refused, and 2 does nothing.
CMainFrame::EGoToPage CMainFrame::GoToPageAction(int n, int currentPage, int pageCount) {
  if (n != currentPage && n >= 1 && n <= pageCount) return EGoToPage::Show;
  if (n > pageCount || n <= 0) return EGoToPage::Refuse;
  return EGoToPage::Nothing;
}

// Next needs only a further page to be known, while Last also waits for the end of parsing, when
// the count no longer grows.
std::vector<CMainFrame::SCommandState> CMainFrame::CommandStates(const SIdleInput& in) {
  const bool shown = in.pageShown;
  return {
      {ID_ZOOM_TO, shown, false},
      {ID_ACTUAL_SIZE, shown, in.zoomSelection == 2},
      {ID_ZOOM_IN, shown, false},
      {ID_ZOOM_OUT, shown, false},
      {ID_FIT_WIDTH, shown, in.zoomSelection == kFitWidth},
      {ID_FIT_HEIGHT, shown, in.zoomSelection == kFitHeight},
      {ID_FIT_PAGE, shown, in.zoomSelection == kFitPage},
      {ID_GOTO_PAGE, shown, false},
      {ID_ROTATE_LEFT, shown, false},
      {ID_ROTATE_RIGHT, shown, false},
      {ID_EDGE_MODE, shown, in.antiAliased},
      {ID_FIRST_PAGE, shown && in.currentPage > 1, false},
      {ID_PREVIOUS_PAGE, shown && in.currentPage > 1, false},
      {ID_NEXT_PAGE, shown && in.currentPage < in.pageCount, false},
      {ID_LAST_PAGE, shown && in.currentPage < in.pageCount && in.parseFinished, false},
      {ID_RECENT_FILES, true, in.recentPopupVisible},
  };
}

}  // namespace Korv
