// The program's main window: menus, toolbar, status bar with four panes and
// the page view. It owns the two workers and the UI's render settings, runs the
// document lifecycle (open, close, a fresh pair of worker threads for each
// document) and turns the workers' events into the shown image, the status
// texts and error boxes. Its command rules (zoom steps, fit scales, rotation,
// page navigation, idle-time states) are static members free of any window, so
// they can be checked alone.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <map>
#include <string>
#include <vector>

#include "CDocumentProcessor.h"
#include "CRecentDocumentList.h"
#include "CRenderProcess.h"
#include "CRenderSettings.h"
#include "CToolBarControls.h"
#include "com/WinTypes.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QToolBar;

namespace Korv {

class CPageNumberEdit;
class CPageView;
class CRecentFilesList;
class CTransparentStatic;

class CMainFrame : public QMainWindow, public CToolBarControls {
  Q_OBJECT

 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  // Stops both workers if the window was never closed.
  ~CMainFrame() override;

  // The document lifecycle.
  // Closes the current document, starts fresh workers and opens path; false
  // on any failure (nothing is shown).
  bool OpenDocument(const QString& path);
  // Stops both workers, forgets the document and every event they posted.
  void CloseDocument();
  // Opens path and records it, or shows "Unable to load XPS file: ...".
  void OpenFromCommandLine(const QString& path);
  // Lets the render worker render the UI settings when they changed.
  void RequestRender();
  void ShowPage(int number);
  void SetTitle(const QString& name);
  void ResetZoom();
  void UpdateStatus();
  void UpdatePageTexts(bool updateEdit);
  void UpdateAliasingPane();

  // The commands.
  void OnCommand(UINT command);
  void GoToPage(int number);
  void ApplyZoom(float scale);
  void ApplyFitZoom(int mode);
  float FitScale(int mode) const;
  void SelectZoomEntry(double scale);
  void OnZoomSelection(int index);
  // Refreshes the enabled and checked states; runs whenever the event loop
  // is about to wait.
  void OnIdle();

  // Parts for the tests and for start-up.
  QAction* Action(UINT command) const;
  CPageView* PageView() const { return m_view; }
  QComboBox* ZoomCombo() const { return m_zoomCombo; }
  CPageNumberEdit* PageEdit() const { return m_pageEdit; }
  CTransparentStatic* PageLabel() const { return m_pageLabel; }
  QToolBar* ToolBar() const { return m_toolbar; }
  QMenu* RecentMenu() const { return m_recentMenu; }
  QMenu* ContextMenu() const { return m_contextMenu; }
  CRecentFilesList* RecentPopup() const { return m_recentPopup; }
  CRecentDocumentList& RecentList() { return m_recent; }
  QLabel* StatusText() const { return m_statusText; }
  QLabel* PagePane() const { return m_pagePane; }
  QLabel* SizePane() const { return m_sizePane; }
  QLabel* ZoomPane() const { return m_zoomPane; }
  QLabel* EdgePane() const { return m_edgePane; }
  CRenderSettings& UiSettings() { return m_settings; }
  CDocumentProcessor& DocumentWorker() { return m_documents; }
  CRenderProcess& RenderWorker() { return m_renderer; }
  const QString& DocumentPath() const { return m_documentPath; }
  int CurrentPage() const { return m_currentPage; }
  int PageCount() const { return m_pageCount; }
  bool ParseFinished() const { return m_parseFinished; }
  int ZoomSelection() const { return m_zoomSelection; }
  bool PageShown() const;
  // 0 ready, 1 parsing, 2 rendering.
  int Activity() const { return m_activity; }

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

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  enum EActivity { kReady = 0, kParsing = 1, kRendering = 2 };

  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  QAction* AddAction(UINT command, const QString& text, const QString& prompt);
  void OnDocumentProgress(UINT finished, UINT pageCount);
  void OnRenderDone(QImage image, UINT zoomPercent);
  // The failure's system text, and on a line of its own the description it
  // came with.
  void OnWorkerFailed(HRESULT hr, const std::u16string& description);
  void StopWorkers();
  void RemoveWorkerEvents();
  void OnClientSizeChanged();
  void OnOpen();
  void OnRecentFile(UINT command);
  void OnRecentFilesPopup();
  void OnZoomTo();
  void OnGoToPageDialog();
  void OnColorProfiles();
  void OnPageEntered(int number);
  void ShowError(const QString& text);
  static QString FileNameOf(const QString& path);

  std::map<UINT, QAction*> m_actions;
  CRecentDocumentList m_recent;
  CRecentFilesList* m_recentPopup = nullptr;
  CPageView* m_view = nullptr;
  QToolBar* m_toolbar = nullptr;
  QMenu* m_recentMenu = nullptr;
  QMenu* m_contextMenu = nullptr;
  QLabel* m_statusText = nullptr;
  QLabel* m_pagePane = nullptr;
  QLabel* m_sizePane = nullptr;
  QLabel* m_zoomPane = nullptr;
  QLabel* m_edgePane = nullptr;
  QComboBox* m_zoomCombo = nullptr;
  int m_zoomSelection = 2;
  CPageNumberEdit* m_pageEdit = nullptr;
  CTransparentStatic* m_pageLabel = nullptr;
  bool m_toolbarVisible = true;
  bool m_parseFinished = false;
  int m_pageCount = 0;
  int m_currentPage = 0;
  bool m_antiAliased = true;
  double m_pageWidth = 0;
  double m_pageHeight = 0;
  CDocumentProcessor m_documents;
  CRenderProcess m_renderer;
  CRenderSettings m_settings;
  int m_activity = kReady;
  QString m_documentPath;
  bool m_workersStopped = false;
};

}  // namespace Korv
