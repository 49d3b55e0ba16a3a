// The main frame's window, its document lifecycle and the workers' events.
#include "CMainFrame.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <exception>

#include "CException.h"
#include "CPageNumberEdit.h"
#include "CPageView.h"
#include "CRecentFilesList.h"
#include "CSystemErrorText.h"
#include "CTransparentStatic.h"
#include "Resources.h"
#include "atl/CComPtr.h"
#include "ui/UiHooks.h"
#include "ui/UiMessages.h"

namespace Korv {
namespace {

// The resource is a printf format, so its conversions must match the arguments in number and type;
// the compiler can't check this for a text loaded at run time.
QString Format(UINT id, int a) { return QString::asprintf(ResourceString(id).toUtf8().constData(), a); }
QString Format(UINT id, int a, int b) { return QString::asprintf(ResourceString(id).toUtf8().constData(), a, b); }
// For text taken as %s, asprintf expects UTF-8. The temporary byte arrays live until the end of
// the full expression, which covers the call.
QString FormatText(UINT id, const QString& text) {
  return QString::asprintf(ResourceString(id).toUtf8().constData(), text.toUtf8().constData());
}

}  // namespace

// The order of the Create calls matters: menus and toolbar look up the actions, and the update
// calls at the end write to toolbar and status bar widgets. CreateMenus also makes m_recentMenu
// and m_contextMenu, which the lines below use.
CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(ResourceString(IDS_APP_TITLE));
  m_view = new CPageView(this);
  m_view->setObjectName(QStringLiteral("pageView"));
  setCentralWidget(m_view);
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();

  m_recentPopup = new CRecentFilesList(this);
  m_recentPopup->hide();
  connect(m_recentPopup, &CRecentFilesList::commandChosen, this, [this](UINT command) { OnCommand(command); });

  m_recent.SetMenu(m_recentMenu);
  m_recent.SetMaxEntries(10);
  m_recent.ReadFromRegistry();

  // A zoom change without a bitmap leaves the status bar alone.
  connect(m_view, &CPageView::zoomChanged, this, [this] {
    if (PageShown()) UpdateStatus();
  });
  connect(m_view, &CPageView::clientSizeChanged, this, [this] { OnClientSizeChanged(); });
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_view, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { m_contextMenu->popup(m_view->mapToGlobal(position)); });

  // Both workers need their receiver before a document is opened; the document worker's step fails
  // with E_PENDING without one.
  m_documents.SetNotificationWindow(this);
  m_renderer.SetNotificationWindow(this);
  // aboutToBlock comes when the event loop has run out of work and is about to wait, which makes
  // it the hook for idle updates. The direct OnIdle call below covers the time before the first
  // wait.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { OnIdle(); });
  }
  UpdateStatus();
  UpdatePageTexts(true);
  UpdateAliasingPane();
  OnIdle();
}

// The workers use this window as their receiver, so they are stopped before its members go. After
// closeEvent this is a second stop, and StopWorkers swallows whatever either worker throws.
CMainFrame::~CMainFrame() { StopWorkers(); }

// Creates the one QAction of a command, which menus, toolbar and context menu then share, so a
// check mark or enabled state set on it shows in each place. Triggering it ends in OnCommand with
// the command's id.
QAction* CMainFrame::AddAction(UINT command, const QString& text, const QString& prompt) {
  auto* action = new QAction(text, this);
  action->setData(command);
  // The prompt holds the status tip and the tool tip, split at the first newline: "View next
  // page\nNext Page" gives "View next page" and "Next Page". Without a newline the whole prompt is
  // the status tip.
  const int newline = prompt.indexOf(QLatin1Char('\n'));
  if (newline >= 0) {
    action->setStatusTip(prompt.left(newline));
    action->setToolTip(prompt.mid(newline + 1));
  } else if (!prompt.isEmpty()) {
    action->setStatusTip(prompt);
  }
  connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
  m_actions[command] = action;
  // Adding the action to the window as well lets its shortcut work without depending on a menu or
  // toolbar that holds it.
  addAction(action);
  return action;
}

// Gives null for a command without an action. The set-up code uses the result unchecked, so a
// command must be added in CreateActions before it is named there or in a menu or toolbar.
QAction* CMainFrame::Action(UINT command) const {
  const auto found = m_actions.find(command);
  return found == m_actions.end() ? nullptr : found->second;
}

void CMainFrame::CreateActions() {
  using K = QKeySequence;
  QStyle* s = style();
  AddAction(ID_FILE_OPEN, "&Open...\tCtrl+O", "Open an existing document\nOpen")->setShortcut(K(Qt::CTRL | Qt::Key_O));
  Action(ID_FILE_OPEN)->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
  AddAction(ID_FILE_CLOSE, "&Close\tCtrl+W", "Close the active document\nClose")->setShortcut(K(Qt::CTRL | Qt::Key_W));
  Action(ID_FILE_CLOSE)->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
  AddAction(ID_APP_EXIT, "E&xit\tCtrl+Q", "Quit the application; prompts to save documents\nExit")
      ->setShortcut(K(Qt::CTRL | Qt::Key_Q));
  AddAction(ID_FIRST_PAGE, "&First Page\tHome", "View first page\nFirst Page")->setShortcut(K(Qt::Key_Home));
  Action(ID_FIRST_PAGE)->setIcon(s->standardIcon(QStyle::SP_MediaSkipBackward));
  AddAction(ID_PREVIOUS_PAGE, "P&revious Page\tLeft Arrow", "View previous page\nPrevious Page")
      ->setShortcut(K(Qt::Key_Left));
  Action(ID_PREVIOUS_PAGE)->setIcon(s->standardIcon(QStyle::SP_ArrowLeft));
  AddAction(ID_NEXT_PAGE, "&Next Page\tRight Arrow", "View next page\nNext Page")->setShortcut(K(Qt::Key_Right));
  Action(ID_NEXT_PAGE)->setIcon(s->standardIcon(QStyle::SP_ArrowRight));
  AddAction(ID_LAST_PAGE, "&Last Page\tEnd", "View last page\nLast Page")->setShortcut(K(Qt::Key_End));
  Action(ID_LAST_PAGE)->setIcon(s->standardIcon(QStyle::SP_MediaSkipForward));
  AddAction(ID_GOTO_PAGE, "&Page...\tShift+Ctrl+N", "View specific page\nGotoPage")
      ->setShortcut(K(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
  AddAction(ID_ZOOM_TO, "&Zoom To...\tCtrl+Y", "Zoom image to specific size\nZoom To")
      ->setShortcut(K(Qt::CTRL | Qt::Key_Y));
  AddAction(ID_FIT_PAGE, "Fit &Page\tCtrl+0", "Zoom image to fit page\nFit Page")->setShortcut(K(Qt::CTRL | Qt::Key_0));
  AddAction(ID_ACTUAL_SIZE, "Act&ual Size\tCtrl+1", "Zoom image to Normal size\nNormal Size")
      ->setShortcut(K(Qt::CTRL | Qt::Key_1));
  AddAction(ID_FIT_WIDTH, "Fit Page &Width\tCtrl+2", "Zoom image to fit width\nFit Width")
      ->setShortcut(K(Qt::CTRL | Qt::Key_2));
  AddAction(ID_FIT_HEIGHT, "Fit Page &Height\tCtrl+3", "Zoom image to fit height\nFit Height")
      ->setShortcut(K(Qt::CTRL | Qt::Key_3));
  // The plus and minus keys as layouts deliver them: "=" unshifted, "+" shifted
  // or on the keypad; "_" is the shifted minus.
  AddAction(ID_ZOOM_IN, "Zoom &In\tCtrl+Plus", "Zoom in\nZoom In")
      ->setShortcuts({K(Qt::CTRL | Qt::Key_Equal), K(Qt::CTRL | Qt::Key_Plus)});
  AddAction(ID_ZOOM_OUT, "Zoom &Out\tCtrl+Minus", "Zoom out\nZoom Out")->setShortcut(K(Qt::CTRL | Qt::Key_Minus));
  AddAction(ID_ROTATE_RIGHT, "R&otate Right\tShift+Ctrl+Plus", "Rotate image 90 degrees right\nRotate Right")
      ->setShortcuts({K(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus), K(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal)});
  Action(ID_ROTATE_RIGHT)->setIcon(s->standardIcon(QStyle::SP_BrowserReload));
  AddAction(ID_ROTATE_LEFT, "&Rotate Left\tShift+Ctrl+Minus", "Rotate image 90 degrees left\nRotate Left")
      ->setShortcuts({K(Qt::CTRL | Qt::SHIFT | Qt::Key_Underscore), K(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus)});
  AddAction(ID_EDGE_MODE, "&Anti-Aliasing\tCtrl+T", "Toggle aliasing mode aliased/anti-aliased\nAlias Mode")
      ->setShortcut(K(Qt::CTRL | Qt::Key_T));
  AddAction(ID_COLOR_PROFILES, "&Color Profiles...", "Select a color profile\nColor Profile");
  AddAction(ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar\nToggle ToolBar");
  AddAction(ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar\nToggle StatusBar");
  AddAction(ID_HELP_PAGE, "Pagemere &Help...\tF1", "Display the program help information\nHelp")
      ->setShortcut(K(Qt::Key_F1));
  AddAction(ID_HOME_PAGE, "&Pagemere Home Page...", QString());
  AddAction(ID_FEEDBACK_PAGE, "Submit &Feedback...", QString());
  AddAction(ID_APP_ABOUT, "&About Pagemere...",
            "Display program information, version number and copyright\nAbout");
  Action(ID_APP_ABOUT)->setIcon(s->standardIcon(QStyle::SP_MessageBoxInformation));
  AddAction(ID_RECENT_FILES, "Recent Files", "Reopen a recently viewed file\nRecent Files");
  // Qt flips a checkable action's mark by itself on each trigger, before the command handler runs,
  // so code that handles these commands must set the mark to the real state.
  for (UINT command : {ID_ACTUAL_SIZE, ID_FIT_WIDTH, ID_FIT_HEIGHT, ID_FIT_PAGE, ID_EDGE_MODE, ID_VIEW_TOOLBAR,
                       ID_VIEW_STATUS_BAR, ID_RECENT_FILES}) {
    Action(command)->setCheckable(true);
  }
  // The marks start out matching the bars, which are visible from the start.
  Action(ID_VIEW_TOOLBAR)->setChecked(true);
  Action(ID_VIEW_STATUS_BAR)->setChecked(true);
}

void CMainFrame::CreateMenus() {
  // The menu texts carry their key after a tab, as the menus show them; the
  // shortcut itself is the action's.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(Action(ID_FILE_OPEN));
  file->addAction(Action(ID_FILE_CLOSE));
  file->addSeparator();
  m_recentMenu = file->addMenu(QStringLiteral("Recent &Files"));
  // A disabled placeholder stands in the submenu until there are recent files. It carries the
  // first recent-file command as its data.
  QAction* empty = m_recentMenu->addAction(ResourceString(IDS_EMPTY_RECENT));
  empty->setData(ID_FILE_MRU_FIRST);
  empty->setEnabled(false);
  // Connecting to the menu and not to single entries also covers entries added later. These have
  // no handler from AddAction, so the command is read from the entry's data and passed on only
  // when it lies in the recent-file range.
  connect(m_recentMenu, &QMenu::triggered, this, [this](QAction* action) {
    const UINT command = action->data().toUInt();
    if (command >= ID_FILE_MRU_FIRST && command <= ID_FILE_MRU_LAST) OnCommand(command);
  });
  file->addSeparator();
  file->addAction(Action(ID_APP_EXIT));

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  QMenu* go = view->addMenu(QStringLiteral("&Goto"));
  for (UINT command : {ID_FIRST_PAGE, ID_PREVIOUS_PAGE, ID_NEXT_PAGE, ID_LAST_PAGE, ID_GOTO_PAGE}) {
    go->addAction(Action(command));
  }
  view->addSeparator();
  QMenu* zoom = view->addMenu(QStringLiteral("&Zoom"));
  for (UINT command : {ID_ZOOM_TO, ID_FIT_PAGE, ID_ACTUAL_SIZE, ID_FIT_WIDTH, ID_FIT_HEIGHT}) {
    zoom->addAction(Action(command));
  }
  zoom->addSeparator();
  zoom->addAction(Action(ID_ZOOM_IN));
  zoom->addAction(Action(ID_ZOOM_OUT));
  QMenu* rotate = view->addMenu(QStringLiteral("Rotate &View"));
  rotate->addAction(Action(ID_ROTATE_RIGHT));
  rotate->addAction(Action(ID_ROTATE_LEFT));
  view->addSeparator();
  view->addAction(Action(ID_EDGE_MODE));
  view->addAction(Action(ID_COLOR_PROFILES));
  view->addSeparator();
  view->addAction(Action(ID_VIEW_TOOLBAR));
  view->addAction(Action(ID_VIEW_STATUS_BAR));

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(Action(ID_HELP_PAGE));
  help->addSeparator();
  help->addAction(Action(ID_HOME_PAGE));
  help->addAction(Action(ID_FEEDBACK_PAGE));
  help->addSeparator();
  help->addAction(Action(ID_APP_ABOUT));

  m_contextMenu = new QMenu(this);
  for (UINT command : {ID_GOTO_PAGE, ID_FIRST_PAGE, ID_PREVIOUS_PAGE, ID_NEXT_PAGE, ID_LAST_PAGE}) {
    m_contextMenu->addAction(Action(command));
  }
  m_contextMenu->addSeparator();
  for (UINT command : {ID_ZOOM_TO, ID_FIT_PAGE, ID_ACTUAL_SIZE, ID_FIT_WIDTH, ID_FIT_HEIGHT}) {
    m_contextMenu->addAction(Action(command));
  }
  m_contextMenu->addSeparator();
  m_contextMenu->addAction(Action(ID_ZOOM_IN));
  m_contextMenu->addAction(Action(ID_ZOOM_OUT));
  m_contextMenu->addSeparator();
  m_contextMenu->addAction(Action(ID_ROTATE_RIGHT));
  m_contextMenu->addAction(Action(ID_ROTATE_LEFT));
}

void CMainFrame::CreateToolBar() {
  m_toolbar = addToolBar(QStringLiteral("Toolbar"));
  m_toolbar->setObjectName(QStringLiteral("toolbar"));
  m_toolbar->setMovable(false);
  m_toolbar->setIconSize(QSize(24, 24));
  // Qt offers this built-in toggle in the main window's own context menu. Hiding it keeps the
  // toolbar from being switched there without the check mark of ID_VIEW_TOOLBAR following.
  m_toolbar->toggleViewAction()->setVisible(false);
  m_toolbar->addAction(Action(ID_FILE_OPEN));
  m_toolbar->addAction(Action(ID_FILE_CLOSE));
  m_toolbar->addSeparator();
  for (UINT command : {ID_FIRST_PAGE, ID_PREVIOUS_PAGE, ID_NEXT_PAGE, ID_LAST_PAGE}) {
    m_toolbar->addAction(Action(command));
  }
  m_pageEdit = CreateEdit(m_toolbar);
  m_pageEdit->setToolTip(QStringLiteral("Goto Page Number"));
  m_pageEdit->setStatusTip(QStringLiteral("View specific page number"));
  connect(m_pageEdit, &CPageNumberEdit::pageEntered, this, [this](int number) { OnPageEntered(number); });
  m_pageLabel = CreateStatic(m_toolbar);
  m_pageLabel->setToolTip(QStringLiteral("Total Pages"));
  m_pageLabel->setStatusTip(QStringLiteral("View total number of pages"));
  m_toolbar->addSeparator();
  for (UINT command : {ID_FIT_WIDTH, ID_FIT_HEIGHT, ID_FIT_PAGE, ID_ZOOM_IN, ID_ZOOM_OUT}) {
    m_toolbar->addAction(Action(command));
  }
  m_zoomCombo = CreateComboBox(m_toolbar);
  m_zoomCombo->setToolTip(QStringLiteral("Zoom Level"));
  m_zoomCombo->setStatusTip(QStringLiteral("Select zoom level"));
  // The combo's 13 entries come from consecutive string ids, so an entry's index is its id minus
  // IDS_ZOOM_ENTRY_FIRST. OnZoomSelection receives that index, so the order of the strings
  // matters.
  for (UINT id = IDS_ZOOM_ENTRY_FIRST; id < IDS_ZOOM_ENTRY_FIRST + 13; ++id) m_zoomCombo->addItem(ResourceString(id));
  m_zoomCombo->setCurrentIndex(2);
  // Only the user's choice runs a command; the frame sets the index silently.
  connect(m_zoomCombo, &QComboBox::activated, this, [this](int index) {
    // An exception must not travel through Qt's signal code, so it ends here.
    try {
      OnZoomSelection(index);
    } catch (...) {
    }
    // The focus goes back to the page, so that the next keys reach the view and not the combo.
    m_view->setFocus(Qt::OtherFocusReason);
  });
  m_toolbar->addSeparator();
  m_toolbar->addAction(Action(ID_ROTATE_LEFT));
  m_toolbar->addAction(Action(ID_ROTATE_RIGHT));
  m_toolbar->addSeparator();
  m_toolbar->addAction(Action(ID_APP_ABOUT));
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("statusBar"));
  bar->setSizeGripEnabled(true);
  m_statusText = new QLabel(ResourceString(IDS_READY), bar);
  // Stretch 1 gives the message all the width that the permanent panes on the right leave over.
  bar->addWidget(m_statusText, 1);
  const QFontMetrics metrics(ControlsFont());
  // Each pane has a fixed width measured from its widest expected text, so it doesn't jump as the
  // text changes. With an advance of 80, a factor of 1.1 and a frame of 1, the width is 88 + 2 =
  // 90.
  auto pane = [&](const QString& widest, double factor) {
    auto* label = new QLabel(bar);
    label->setFont(ControlsFont());
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    const int width = static_cast<int>(metrics.horizontalAdvance(widest) * factor);
    label->setFixedWidth(width + 2 * label->frameWidth());
    bar->addPermanentWidget(label);
    return label;
  };
  // Added left to right, so the page pane ends up rightmost.
  m_edgePane = pane(ResourceString(IDS_ANTI_ALIASED), 1.1);
  m_zoomPane = pane(QStringLiteral("9999%"), 1.0);
  m_sizePane = pane(QStringLiteral("9999999 x 9999999"), 1.0);
  m_pagePane = pane(QStringLiteral("1 of 999999"), 1.0);
}

// True only once a rendered image is in the view; an open document whose first page is still being
// rendered gives false.
bool CMainFrame::PageShown() const { return m_view->HasBitmap(); }

// Keeps what follows the last "/": "/home/docs/a.xps" gives "a.xps". A path without a slash comes
// back whole, and one that ends in a slash gives an empty name.
QString CMainFrame::FileNameOf(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

void CMainFrame::ShowError(const QString& text) { ShowErrorBox(this, text); }

// Closes the current document first, so after a failure the old one is gone too. CloseDocument
// stops both threads, which is why they are restarted before Open. True means only that parsing
// has begun; read errors arrive later as WM_DOCUMENT_FAILED. The caller must set m_documentPath
// before events are processed again, because progress and render events are dropped while it is
// empty.
bool CMainFrame::OpenDocument(const QString& path) {
  try {
    CloseDocument();
    m_documents.Restart();
    m_renderer.Restart();
    m_workersStopped = false;
    m_documents.Open(path.toStdU16String());
    m_activity = kParsing;
    UpdateStatus();
    return true;
  } catch (const CException&) {
  } catch (const std::exception&) {
  }
  return false;
}

void CMainFrame::StopWorkers() {
  // The render worker first, aborting its render; each failure is its own.
  try {
    m_renderer.Stop();
  } catch (...) {
  }
  try {
    m_documents.Stop();
  } catch (...) {
  }
  // Set even when a stop threw: both have been asked to stop by now.
  m_workersStopped = true;
}

// Call this after StopWorkers; a running worker could post again right after the removal.
void CMainFrame::RemoveWorkerEvents() {
  for (UINT message : {WM_DOCUMENT_PROGRESS, WM_DOCUMENT_FAILED, WM_RENDER_DONE, WM_PAGE_SIZE, WM_RENDER_FAILED}) {
    QCoreApplication::removePostedEvents(this, static_cast<int>(WorkerEventType(message)));
  }
}

// Brings the frame back to its empty state; it also runs when no document is open, as at the first
// OpenDocument. The fields are reset before the update calls, which read them to fill the panes
// and the page edit.
void CMainFrame::CloseDocument() {
  m_view->SetBitmap(QImage(), 100);
  // Drops the settings' hold on the page before the workers stop and the document goes.
  m_settings.SetPage(nullptr);
  StopWorkers();
  // What the stopped workers posted belongs to the closed document.
  RemoveWorkerEvents();
  m_parseFinished = false;
  m_pageCount = 0;
  m_currentPage = 0;
  m_pageWidth = m_pageHeight = 0;
  m_documentPath.clear();
  m_activity = kReady;
  m_sizePane->clear();
  UpdateStatus();
  UpdatePageTexts(true);
  SetTitle(QString());
}

// The path enters the recent list only when the open was accepted. Setting m_documentPath after
// OpenDocument is in time, since the worker's messages are posted and wait for the event loop.
void CMainFrame::OpenFromCommandLine(const QString& path) {
  if (OpenDocument(path)) {
    m_recent.AddToList(path);
    m_recent.WriteToRegistry();
    SetTitle(FileNameOf(path));
    m_documentPath = path;
    ResetZoom();
  } else {
    ShowError(FormatText(IDS_UNABLE_TO_LOAD, path));
  }
}

// Hands the current settings to the render worker if there is something new to draw. It may be
// called freely: it returns at once while a render runs, when no page is set, or when the worker
// already has equal settings. Changes made during a render are not lost, because OnRenderDone
// calls it again.
void CMainFrame::RequestRender() {
  if (m_renderer.GetBusy() == 1) return;
  {
    CComPtr<IPageGraphics> page;
    // Attach takes over the reference that GetPage returns, and the inner scope releases it right
    // after the test.
    page.Attach(m_settings.GetPage());
    if (page == nullptr) return;
  }
  if (m_renderer.Settings().Equals(m_settings)) return;
  try {
    // Anything but 1 means parsing is still under way. The parser is then held until OnRenderDone
    // lets it go on, so it doesn't parse while the page is drawn.
    if (m_documents.GetOpenPending() != 1) {
      m_documents.ResumeIfSuspended();
      m_documents.Pause();
      m_documents.WaitIdle();
    }
    m_renderer.ResumeIfSuspended();
    // The worker must be idle before its settings are replaced, as its thread reads them while
    // rendering. Go comes last, when they are complete.
    m_renderer.Pause();
    m_renderer.WaitIdle();
    m_renderer.Settings().Assign(m_settings);
    m_renderer.Go();
    m_activity = kRendering;
  } catch (const CException&) {
    // A worker that failed: its pending failure event closes the document.
  } catch (const std::exception&) {
  }
}

// Page numbers count from 1 and the worker's list from 0, so page 3 is index 2. A number below 1,
// or one beyond the pages parsed so far, leaves a null page, and RequestRender then does nothing.
void CMainFrame::ShowPage(int number) {
  m_currentPage = number;
  CComPtr<IPageGraphics> page;
  if (number >= 1) page.Attach(m_documents.GetPage(static_cast<std::size_t>(number - 1)));
  m_settings.SetPage(page);
  RequestRender();
  UpdateStatus();
}

void CMainFrame::SetTitle(const QString& name) {
  const QString title = ResourceString(IDS_APP_TITLE);
  if (name.isEmpty()) {
    setWindowTitle(title);
  } else {
    setWindowTitle(QString::asprintf(ResourceString(IDS_TITLE_FORMAT).toUtf8().constData(), name.toUtf8().constData(),
                                     title.toUtf8().constData()));
  }
}

// The zoom is passed as a double, so the resource needs a floating-point conversion; a scale of
// 1.25 is passed as 125.0.
void CMainFrame::UpdateStatus() {
  m_zoomPane->setText(
      QString::asprintf(ResourceString(IDS_ZOOM_PERCENT).toUtf8().constData(), m_view->ZoomScale() * 100.0));
  const UINT text = m_activity == kRendering ? IDS_RENDERING : m_activity == kParsing ? IDS_PARSING : IDS_READY_ACTIVITY;
  m_statusText->setText(ResourceString(text));
}

// updateEdit is false when only the total has grown, so that a number the user is typing isn't
// overwritten.
void CMainFrame::UpdatePageTexts(bool updateEdit) {
  m_pagePane->setText(Format(IDS_PAGE_OF, m_currentPage, m_pageCount));
  if (updateEdit) {
    m_pageEdit->setText(Format(IDS_NUMBER, m_currentPage));
    // Enter with this number now means this page: it is not a repeat.
    m_pageEdit->SetLastReported(m_currentPage);
  }
  m_pageLabel->setText(Format(IDS_PAGE_COUNT, m_pageCount));
}

void CMainFrame::UpdateAliasingPane() {
  m_edgePane->setText(ResourceString(m_antiAliased ? IDS_ANTI_ALIASED : IDS_ALIASED));
}

// Receives what the workers post from their threads, so the handlers run on the UI thread. The
// range test relies on the worker messages lying between WM_DOCUMENT_PROGRESS and
// WM_RENDER_FAILED; the type alone decides which event class is cast to. Other events go to the
// base class.
bool CMainFrame::event(QEvent* event) {
  const UINT type = static_cast<UINT>(event->type());
  if (type < WM_DOCUMENT_PROGRESS || type > WM_RENDER_FAILED) return QMainWindow::event(event);
  try {
    switch (type) {
      case WM_DOCUMENT_PROGRESS: {
        auto* progress = static_cast<CDocumentProgressEvent*>(event);
        OnDocumentProgress(progress->Finished(), progress->PageCount());
        break;
      }
      case WM_DOCUMENT_FAILED:
        // The failure's code and text are read from the worker that stored them, so this must
        // happen before the worker is restarted.
        OnWorkerFailed(m_documents.GetStoredResult(), m_documents.GetStoredDescription());
        break;
      case WM_RENDER_DONE: {
        auto* done = static_cast<CRenderDoneEvent*>(event);
        OnRenderDone(done->TakeImage(), done->ZoomPercent());
        break;
      }
      case WM_PAGE_SIZE: {
        auto* size = static_cast<CPageSizeEvent*>(event);
        m_pageWidth = size->Width();
        m_pageHeight = size->Height();
        break;
      }
      case WM_RENDER_FAILED:
        OnWorkerFailed(m_renderer.GetStoredResult(), m_renderer.GetStoredDescription());
        break;
      default:
        break;
    }
  } catch (...) {
    // Nothing crosses into Qt.
  }
  return true;
}

// A three-page document reports (0, 1), (0, 2), (0, 3) and then (1, 3) as finished and pageCount.
// A count of 0 means that the package ended without a page, which is shown as a parse error and
// closes the document.
void CMainFrame::OnDocumentProgress(UINT finished, UINT pageCount) {
  if (m_documentPath.isEmpty()) return;
  if (pageCount != 0 && finished != 0) {
    // Only the parsing text is replaced; a render that is still running keeps its own.
    if (m_activity == kParsing) m_activity = kReady;
    m_parseFinished = true;
    UpdateStatus();
  } else if (pageCount != 0) {
    m_pageCount = static_cast<int>(pageCount);
    // The first page is shown as soon as it exists, while the others are still being parsed. Later
    // ones change only the totals.
    if (pageCount == 1) {
      m_currentPage = 1;
      CComPtr<IPageGraphics> page;
      page.Attach(m_documents.GetPage(0));
      m_settings.SetPage(page);
      RequestRender();
      UpdateStatus();
      UpdatePageTexts(true);
    } else {
      UpdatePageTexts(false);
    }
  } else {
    const QString path = m_documentPath;
    ShowError(FormatText(IDS_PARSE_ERROR, path));
    try {
      CloseDocument();
    } catch (...) {
    }
  }
}

// Shows the finished image, then lets the parser that RequestRender paused go on, and finally asks
// for another render in case page, zoom or other settings changed meanwhile.
void CMainFrame::OnRenderDone(QImage image, UINT zoomPercent) {
  if (m_documentPath.isEmpty()) return;  // the image goes with the event
  const bool valid = !image.isNull();
  // The size is read before the image is moved into the view, since a moved-from image no longer
  // has it.
  const int width = image.width();
  const int height = image.height();
  m_view->SetBitmap(std::move(image), zoomPercent);
  if (valid) {
    m_sizePane->setText(QString::asprintf(ResourceString(IDS_SIZE_FORMAT).toUtf8().constData(),
                                          static_cast<unsigned>(width), static_cast<unsigned>(height)));
    // 1 means that the last part has been read, so there is no parsing to resume; a Go here would
    // read the document from the start.
    if (m_documents.GetOpenPending() == 1) {
      m_activity = kReady;
    } else {
      try {
        m_documents.ResumeIfSuspended();
        m_documents.Go();
        m_activity = kParsing;
      } catch (...) {
        m_activity = kReady;
      }
    }
    // Must come before UpdateStatus, as it may set the activity to rendering again. With unchanged
    // settings it returns at once, which ends the cycle.
    RequestRender();
  }
  UpdateStatus();
  UpdateAliasingPane();
}

// Shows the system text of the code, with the worker's own description on a second line if there
// is one, and then closes the document. A failure in either worker ends this way.
void CMainFrame::OnWorkerFailed(HRESULT hr, const std::u16string& description) {
  QString text = CSystemErrorText(hr).DisplayText();
  if (!description.empty()) text += "\n" + QString::fromStdU16String(description);
  ShowError(text);
  try {
    CloseDocument();
  } catch (...) {
  }
}

// A fit zoom depends on the view's size and is worked out again on a resize; a fixed percentage
// stays. The range test needs the fit selections to be consecutive, from kFitWidth to kFitPage.
void CMainFrame::OnClientSizeChanged() {
  if (PageShown() && m_zoomSelection >= kFitWidth && m_zoomSelection <= kFitPage) ApplyFitZoom(m_zoomSelection);
}

// Does the part of CloseDocument that concerns the page and the threads and leaves the widgets as
// they are. The events are removed after the stop, so none reaches the frame once it has closed.
void CMainFrame::closeEvent(QCloseEvent* event) {
  m_settings.SetPage(nullptr);
  StopWorkers();
  RemoveWorkerEvents();
  m_recentPopup->hide();
  event->accept();
}

}  // namespace Korv
