// The program's main window. This header holds the frame's command rules as
// static members (zoom steps, fit scales, rotation, page navigation and the
// idle-time command states), free of any window, so they can be checked alone.
#pragma once

#include <QMainWindow>
#include <QPoint>

#include <vector>

#include "com/WinTypes.h"

namespace Korv {

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // The zoom selections: 0-8 the presets, then the fits and custom.
  static constexpr int kZoomPresetCount = 9;
  static constexpr int kFitWidth = 9;
  static constexpr int kFitHeight = 10;
  static constexpr int kFitPage = 11;
  static constexpr int kCustomZoom = 12;
  static constexpr float kMinZoom = 0.1f;
  static constexpr float kMaxZoom = 10.0f;
  static constexpr float kZoomStep = 0.1f;

  // The scale of preset 0..8; 0 for any other index.
  static double PresetScale(int index);
  // The combo entry of a scale: the preset it equals exactly, else Custom.
  static int ZoomEntryOf(double scale);
  // One step in or out, held at the limits.
  static float ZoomInScale(float scale);
  static float ZoomOutScale(float scale);
  // The zoom percent the render settings keep for a scale.
  static LONG ZoomPercentOf(double scale);
  // The scroll offset kept proportional through a change of scale.
  static QPoint ScaledOffset(QPoint offset, double oldScale, double newScale);

  // The fit scale of a mode (9, 10 or 11) for a client of width × height
  // without scroll bars, bars of hbar height and vbar width, and a page of
  // pageWidth × pageHeight; truncated to hundredths within 0.1..10.0. A page
  // size that is not positive, or a scale that is not finite, keeps current.
  static float FitScale(int mode, double width, double height, double hbar, double vbar, double pageWidth,
                        double pageHeight, float current);

  // Rotation by 90 degrees, kept in 0..270.
  static LONG RotatedLeft(LONG rotation);
  static LONG RotatedRight(LONG rotation);

  // What a request for page n does.
  enum class EGoToPage { Show, Refuse, Nothing };
  static EGoToPage GoToPageAction(int n, int currentPage, int pageCount);

  // The idle-time states of the commands.
  struct SIdleInput {
    bool pageShown = false;
    int currentPage = 0;
    int pageCount = 0;
    bool parseFinished = false;
    int zoomSelection = 2;
    bool antiAliased = true;
    bool recentPopupVisible = false;
  };
  struct SCommandState {
    UINT command;
    bool enabled;
    bool checked;
  };
  // Every command the idle handler sets, with its state; the toolbar's zoom
  // combo, page edit and page label are enabled as the page-shown flag.
  static std::vector<SCommandState> CommandStates(const SIdleInput& input);
};

}  // namespace Korv
