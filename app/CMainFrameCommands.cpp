// The main frame's commands: files, navigation, zoom, rotation, edge mode,
// colour profiles, bars, web pages and the About box.
#include <QAction>
#include <QComboBox>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include <exception>

#include "CAboutDialog.h"
#include "CColorProfileDialog.h"
#include "CException.h"
#include "CGoToPageDialog.h"
#include "CMainFrame.h"
#include "CPageNumberEdit.h"
#include "CPageView.h"
#include "CRecentFilesList.h"
#include "CTransparentStatic.h"
#include "CZoomDialog.h"
#include "Resources.h"
#include "ui/UiHooks.h"

namespace Korv {

// Page commands act only while PageShown() holds. The flag is read once before the switch, so a
// command that arrives with no page shown falls through without effect, even if its action was
// still enabled.
void CMainFrame::OnCommand(UINT command) {
  // No exception leaves a command: it would end up in Qt's event loop.
  try {
    // Recent entries use a continuous range of ids, so they are sorted out here rather than as
    // cases of the switch.
    if (command >= ID_FILE_MRU_FIRST && command <= ID_FILE_MRU_LAST) {
      OnRecentFile(command);
      return;
    }
    const bool shown = PageShown();
    switch (command) {
      case ID_FILE_OPEN:
        OnOpen();
        break;
      case ID_FILE_CLOSE:
        // The inner handler takes every exception type, also those the two outer handlers do not
        // name.
        try {
          CloseDocument();
        } catch (...) {
        }
        break;
      case ID_APP_EXIT:
        // Queued, so the window closes from the event loop after this command has returned, not in
        // the middle of the action that triggered it.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        break;
      case ID_RECENT_FILES:
        OnRecentFilesPopup();
        break;
      case ID_FIRST_PAGE:
        // The texts are refreshed even when page 1 is already current and ShowPage is skipped. The
        // same holds for the other three page commands.
        if (shown && m_currentPage != 1) ShowPage(1);
        if (shown) UpdatePageTexts(true);
        break;
      case ID_PREVIOUS_PAGE:
        if (shown && m_currentPage > 1) ShowPage(m_currentPage - 1);
        if (shown) UpdatePageTexts(true);
        break;
      case ID_NEXT_PAGE:
        if (shown && m_currentPage < m_pageCount) ShowPage(m_currentPage + 1);
        if (shown) UpdatePageTexts(true);
        break;
      case ID_LAST_PAGE:
        // CommandStates enables this command only once parsing has finished, because m_pageCount
        // is the target page.
        if (shown && m_currentPage < m_pageCount) ShowPage(m_pageCount);
        if (shown) UpdatePageTexts(true);
        break;
      case ID_GOTO_PAGE:
        if (shown) OnGoToPageDialog();
        break;
      case ID_ZOOM_TO:
        if (shown) OnZoomTo();
        break;
      case ID_ACTUAL_SIZE:
        if (shown) {
          // 1.0 is preset 2, so the combo entry and m_zoomSelection agree, and the idle pass
          // checks the Actual Size action.
          SelectZoomEntry(1.0);
          m_zoomSelection = 2;
          ApplyZoom(1.0f);
        }
        break;
      case ID_ZOOM_IN:
      case ID_ZOOM_OUT:
        if (shown) {
          const float scale =
              command == ID_ZOOM_IN ? ZoomInScale(m_view->ZoomScale()) : ZoomOutScale(m_view->ZoomScale());
          // A step leaves any fit mode. The selection becomes custom even when the combo shows a
          // preset that the new scale happens to equal.
          m_zoomSelection = kCustomZoom;
          SelectZoomEntry(scale);
          ApplyZoom(scale);
        }
        break;
      case ID_FIT_WIDTH:
        if (shown) ApplyFitZoom(kFitWidth);
        break;
      case ID_FIT_HEIGHT:
        if (shown) ApplyFitZoom(kFitHeight);
        break;
      case ID_FIT_PAGE:
        if (shown) ApplyFitZoom(kFitPage);
        break;
      case ID_ROTATE_LEFT:
      case ID_ROTATE_RIGHT:
        if (shown) {
          // Only the UI settings change here; RequestRender hands them to the render worker, so
          // SetRotation has to come first.
          const LONG rotation = m_settings.GetRotation();
          m_settings.SetRotation(command == ID_ROTATE_LEFT ? RotatedLeft(rotation) : RotatedRight(rotation));
          RequestRender();
          UpdateStatus();
          UpdatePageTexts(true);
        }
        break;
      case ID_EDGE_MODE:
        if (shown) {
          // The old value decides: when anti-aliasing was on, aliased becomes 1, and only then is
          // the flag flipped. Swapping the two lines would set the opposite mode.
          m_settings.SetAliased(m_antiAliased ? 1 : 0);
          m_antiAliased = !m_antiAliased;
          RequestRender();
          UpdateStatus();
        }
        break;
      case ID_COLOR_PROFILES:
        OnColorProfiles();
        break;
      case ID_VIEW_TOOLBAR:
        // The view's new size re-fits the page (OnClientSizeChanged).
        m_toolbarVisible = !m_toolbarVisible;
        m_toolbar->setVisible(m_toolbarVisible);
        Action(ID_VIEW_TOOLBAR)->setChecked(m_toolbarVisible);
        break;
      case ID_VIEW_STATUS_BAR: {
        // The bar itself holds the state. CommandStates does not cover the two bar toggles, so
        // their check marks must be set here.
        const bool visible = !statusBar()->isVisible();
        statusBar()->setVisible(visible);
        Action(ID_VIEW_STATUS_BAR)->setChecked(visible);
        break;
      }
      case ID_HELP_PAGE:
        OpenWebAddress(QUrl(ResourceString(IDS_HELP_ADDRESS)));
        break;
      case ID_HOME_PAGE:
        OpenWebAddress(QUrl(ResourceString(IDS_HOME_ADDRESS)));
        break;
      case ID_FEEDBACK_PAGE:
        OpenWebAddress(QUrl(ResourceString(IDS_FEEDBACK_ADDRESS)));
        break;
      case ID_APP_ABOUT: {
        CAboutDialog about(this);
        RunModalDialog(about);
        break;
      }
      default:
        break;
    }
  } catch (const CException&) {
  } catch (const std::exception&) {
  }
}

// An empty path means no file was chosen, and the current document then stays open.
void CMainFrame::OnOpen() {
  const QString path = ShowOpenFileDialog(this, QStringLiteral("Open"), DocumentFileFilter());
  if (path.isEmpty()) return;
  OpenFromCommandLine(path);
}

// The command id names the list entry throughout. The list is reordered or shortened only after
// the open attempt, since the path must first be fetched by that id, and is then saved in either
// case. An id without an entry leaves the list unchanged and unsaved.
void CMainFrame::OnRecentFile(UINT command) {
  QString path;
  if (!m_recent.GetFromList(command, &path)) {
    ShowErrorBox(this, QString::asprintf(ResourceString(IDS_UNABLE_TO_LOAD).toUtf8().constData(), ""));
    return;
  }
  if (OpenDocument(path)) {
    m_recent.MoveToTop(command);
    SetTitle(FileNameOf(path));
    m_documentPath = path;
    ResetZoom();
  } else {
    // The previous document is closed already; the entry goes silently.
    m_recent.RemoveFromList(command);
  }
  m_recent.WriteToRegistry();
}

// Filled on each call, so the popup shows the list as it stands now.
void CMainFrame::OnRecentFilesPopup() {
  m_recentPopup->Fill(m_recent.Entries());
  m_recentPopup->ShowAt(m_toolbar->mapToGlobal(QPoint(0, 0)));
}

// Takes the zoom kept in the settings over to the newly opened document: 125 gives 1.25, which
// selects combo entry 3 with a custom selection. Only the view and the controls are set; the
// settings already hold this zoom and no render is requested.
void CMainFrame::ResetZoom() {
  const float scale = static_cast<float>(m_settings.GetZoom()) / 100.0f;
  if (scale != 1.0f) {
    m_zoomSelection = kCustomZoom;
    SelectZoomEntry(scale);
  } else {
    // With signals blocked, the combo does not report this change as if the user had picked an
    // entry.
    const QSignalBlocker quiet(m_zoomCombo);
    m_zoomCombo->setCurrentIndex(2);
    m_zoomSelection = 2;
  }
  m_view->SetZoomScale(scale);
  UpdateStatus();
}

// Moves the combo only. m_zoomSelection is left to the caller, as the two may differ on purpose.
void CMainFrame::SelectZoomEntry(double scale) {
  const QSignalBlocker quiet(m_zoomCombo);
  m_zoomCombo->setCurrentIndex(ZoomEntryOf(scale));
}

// The common path of the zoom commands. It does not limit the scale, so callers pass one already
// within 0.1 to 10.0, and they set m_zoomSelection themselves. The offset is computed from the old
// scale before the view changes and applied afterwards: (200, 100) at 1.0 becomes (300, 150) at
// 1.5. SetZoom must precede RequestRender, which works from the settings.
void CMainFrame::ApplyZoom(float scale) {
  const float old = m_view->ZoomScale();
  const QPoint offset = ScaledOffset(m_view->ScrollOffset(), old, scale);
  m_view->SetZoomScale(scale);
  m_view->SetScrollOffset(offset);
  m_settings.SetZoom(ZoomPercentOf(scale));
  RequestRender();
  UpdateStatus();
}

// Measures the client area as if no scroll bars were shown, so the result does not depend on the
// bars visible at the moment. One style extent serves as both bar width and bar height.
float CMainFrame::FitScale(int mode) const {
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
  const QSize client = m_view->SizeWithoutBars();
  return FitScale(mode, client.width(), client.height(), bar, bar, m_pageWidth, m_pageHeight, m_view->ZoomScale());
}

// The fit modes 9 to 11 are also combo indices. The index is set directly because SelectZoomEntry
// would look up the scale and show a preset or Custom instead of the fit.
void CMainFrame::ApplyFitZoom(int mode) {
  m_zoomSelection = mode;
  ApplyZoom(FitScale(mode));
  const QSignalBlocker quiet(m_zoomCombo);
  m_zoomCombo->setCurrentIndex(mode);
}

// A negative index means no entry is selected, and only the status is refreshed. Just the fit
// entries keep their index as the selection, presets and typed scales count as custom.
void CMainFrame::OnZoomSelection(int index) {
  if (index < 0) {
    UpdateStatus();
    return;
  }
  m_zoomSelection = kCustomZoom;
  float scale = m_view->ZoomScale();
  if (index < kZoomPresetCount) {
    scale = static_cast<float>(PresetScale(index));
  } else if (index <= kFitPage) {
    scale = FitScale(index);
    m_zoomSelection = index;
  } else {
    // The dialog takes its limits in percent, 10 and 1000. If it is not accepted, the current
    // scale is applied again.
    CZoomDialog dialog(m_view->ZoomScale(), static_cast<int>(kMinZoom * 100), static_cast<int>(kMaxZoom * 100), this);
    if (RunModalDialog(dialog) == QDialog::Accepted) scale = static_cast<float>(dialog.ZoomScale());
    if (scale > kMaxZoom) scale = kMaxZoom;
    if (scale < kMinZoom) scale = kMinZoom;
  }
  ApplyZoom(scale);
}

// Unlike the combo's Custom entry, this command starts with the combo anywhere, so it also moves
// it: 1.5 selects entry 4, 1.37 selects Custom.
void CMainFrame::OnZoomTo() {
  CZoomDialog dialog(m_view->ZoomScale(), static_cast<int>(kMinZoom * 100), static_cast<int>(kMaxZoom * 100), this);
  float scale = m_view->ZoomScale();
  if (RunModalDialog(dialog) == QDialog::Accepted) {
    scale = static_cast<float>(dialog.ZoomScale());
    if (scale > kMaxZoom) scale = kMaxZoom;
    if (scale < kMinZoom) scale = kMinZoom;
  }
  m_zoomSelection = kCustomZoom;
  SelectZoomEntry(scale);
  ApplyZoom(scale);
}

// The dialog's result code is not used: GoToPage gets PageNumber() either way, and the current
// page's number shows nothing new.
void CMainFrame::OnGoToPageDialog() {
  CGoToPageDialog dialog(m_currentPage, m_pageCount, this);
  RunModalDialog(dialog);
  GoToPage(dialog.PageNumber());
}

void CMainFrame::GoToPage(int number) {
  switch (GoToPageAction(number, m_currentPage, m_pageCount)) {
    case EGoToPage::Show:
      ShowPage(number);
      break;
    case EGoToPage::Refuse:
      ShowErrorBox(this, QString::asprintf(ResourceString(IDS_NO_SUCH_PAGE).toUtf8().constData(), number));
      // The edit reports a number only if it differs from the last one reported. Going back to the
      // current page lets the same refused number, entered again, be reported again.
      m_pageEdit->SetLastReported(m_currentPage);
      break;
    case EGoToPage::Nothing:
      break;
  }
  UpdatePageTexts(true);
}

// Handles the number entered in the toolbar's edit; no exception may travel back through Qt's
// signal delivery.
void CMainFrame::OnPageEntered(int number) {
  try {
    if (PageShown()) GoToPage(number);
  } catch (...) {
  }
}

// Compares the dialog's values with those read before it opened and writes only what differs.
// Without a page the new settings are just kept, and the next render uses them.
void CMainFrame::OnColorProfiles() {
  const QString oldPath = QString::fromStdU16String(m_settings.GetProfilePath());
  const int oldIntent = static_cast<int>(m_settings.GetIntent());
  CColorProfileDialog dialog(oldPath, oldIntent, this);
  RunModalDialog(dialog);
  const bool samePath = dialog.ProfilePath() == oldPath;
  const bool sameIntent = dialog.Intent() == oldIntent;
  if (samePath && sameIntent) return;
  if (!sameIntent) m_settings.SetIntent(static_cast<EColorMatchingIntent>(dialog.Intent()));
  if (!samePath) m_settings.SetProfilePath(dialog.ProfilePath().toStdU16String());
  if (PageShown()) {
    RequestRender();
    UpdateStatus();
  }
}

// Gathers the frame's state, lets CommandStates decide, and writes only the differences, so a pass
// that finds nothing new does not disturb the widgets.
void CMainFrame::OnIdle() {
  SIdleInput input;
  input.pageShown = PageShown();
  input.currentPage = m_currentPage;
  input.pageCount = m_pageCount;
  input.parseFinished = m_parseFinished;
  input.zoomSelection = m_zoomSelection;
  input.antiAliased = m_antiAliased;
  input.recentPopupVisible = m_recentPopup != nullptr && m_recentPopup->isVisible();
  for (const SCommandState& state : CommandStates(input)) {
    QAction* action = Action(state.command);
    // A command without an action is skipped.
    if (action == nullptr) continue;
    if (action->isEnabled() != state.enabled) action->setEnabled(state.enabled);
    if (action->isCheckable() && action->isChecked() != state.checked) action->setChecked(state.checked);
  }
  for (QWidget* control : {static_cast<QWidget*>(m_zoomCombo), static_cast<QWidget*>(m_pageEdit),
                           static_cast<QWidget*>(m_pageLabel)}) {
    if (control->isEnabled() != input.pageShown) control->setEnabled(input.pageShown);
  }
}

}  // namespace Korv
