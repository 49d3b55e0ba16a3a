// The frame's commands as the user reaches them: every key fires its action
// once, the page edit's Enter (including the repeat after paging away), the
// zoom combo, and the page-count label.
#include <QAction>
#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "CMainFrame.h"
#include "CPageNumberEdit.h"
#include "CPageView.h"
#include "CTransparentStatic.h"
#include "FrameTestSupport.h"
#include "Resources.h"
#include "TestPackages.h"
#include "ViewerTestSupport.h"

namespace Korv {
namespace {

using Testing::WaitFor;

// A frame showing page 1 of a fully parsed document of `pages` pages.
class FrameWithDocument : public ::testing::Test {
 protected:
  // Every page gets a width of its own, 100 for the first and one more for each that follows, so
  // that WaitForPage can recognise it. The window has to be active, not just exposed, because the
  // tests send shortcuts and use keyboard focus. The closing OnIdle brings the actions up to date
  // with the loaded document.
  void Open(int pages) {
    Testing::ClearSettings();
    std::vector<Testing::STestPage> list;
    for (int i = 0; i < pages; ++i) list.push_back(Testing::SolidPage(100 + i, 100, "#FF0000FF"));
    m_path = m_folder.filePath("doc.xps");
    ASSERT_TRUE(Testing::WriteTestPackage(m_path, list));
    m_frame = std::make_unique<CMainFrame>();
    m_frame->resize(1000, 800);
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    m_frame->OpenFromCommandLine(m_path);
    ASSERT_TRUE(WaitFor([&] { return m_frame->PageShown() && m_frame->ParseFinished(); }));
    ASSERT_TRUE(WaitFor([&] { return m_frame->Activity() == 0; }));
    m_frame->OnIdle();
  }
  // Waits until page n's image (100 + n - 1 wide) shows.
  bool WaitForPage(int n) {
    // Page 3, for example, is awaited as a width of 99 + 3 = 102. Idleness is asked for too, so
    // that no render is still under way.
    return WaitFor([&] { return m_frame->PageView()->Image().width() == 99 + n && m_frame->Activity() == 0; });
  }
  void TearDown() override { m_frame.reset(); }

  // Declared first and so destroyed last, after the frame that has the document open.
  QTemporaryDir m_folder;
  QString m_path;
  Testing::CErrorBoxRecorder m_boxes;
  Testing::CUrlRecorder m_urls;
  std::unique_ptr<CMainFrame> m_frame;
};

// The two empty classes only give the tests separate suite names over the same fixture.
class Commands : public FrameWithDocument {};
class ToolbarControls : public FrameWithDocument {};

TEST_F(Commands, EachKeyFiresItsActionOnce) {
  Open(3);
  // Answers every dialog with Rejected, so go-to-page and zoom-to open and close without changing
  // the state that later keys need. These are the two runs counted at the end.
  Testing::CModalDialogScript dialogs([](QDialog&) { return QDialog::Rejected; });
  // An empty name stands for a cancelled file choice, so the open command leaves the document in
  // place.
  Testing::COpenFileAnswer noFile{QString()};
  struct SKey {
    UINT command;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  // In an order that keeps the next command enabled; Close and Exit last.
  const SKey keys[] = {
      {ID_NEXT_PAGE, Qt::Key_Right, Qt::NoModifier},  {ID_PREVIOUS_PAGE, Qt::Key_Left, Qt::NoModifier},
      {ID_LAST_PAGE, Qt::Key_End, Qt::NoModifier},    {ID_FIRST_PAGE, Qt::Key_Home, Qt::NoModifier},
      {ID_FILE_OPEN, Qt::Key_O, ctrl},                {ID_GOTO_PAGE, Qt::Key_N, ctrlShift},
      {ID_ZOOM_TO, Qt::Key_Y, ctrl},                  {ID_FIT_PAGE, Qt::Key_0, ctrl},
      {ID_ACTUAL_SIZE, Qt::Key_1, ctrl},              {ID_FIT_WIDTH, Qt::Key_2, ctrl},
      {ID_FIT_HEIGHT, Qt::Key_3, ctrl},               {ID_ZOOM_IN, Qt::Key_Equal, ctrl},
      {ID_ZOOM_IN, Qt::Key_Plus, ctrl},               {ID_ZOOM_OUT, Qt::Key_Minus, ctrl},
      {ID_ROTATE_RIGHT, Qt::Key_Plus, ctrlShift},     {ID_ROTATE_LEFT, Qt::Key_Underscore, ctrlShift},
      {ID_EDGE_MODE, Qt::Key_T, ctrl},                {ID_HELP_PAGE, Qt::Key_F1, Qt::NoModifier},
      {ID_FILE_CLOSE, Qt::Key_W, ctrl},               {ID_APP_EXIT, Qt::Key_Q, ctrl},
  };
  for (const SKey& key : keys) {
    SCOPED_TRACE(testing::Message() << key.command << " key " << QKeySequence(key.key | key.modifiers).toString().toStdString());
    QAction* action = m_frame->Action(key.command);
    ASSERT_NE(action, nullptr);
    // Enabled states follow the last command only after this call: Previous, second in the table,
    // depends on Next having reached page 2.
    m_frame->OnIdle();
    ASSERT_TRUE(action->isEnabled());
    // A new spy for each key, so the count covers that key press alone. An unbound key would give
    // 0, and so would one shared by two actions, since Qt then reports an ambiguous shortcut and
    // triggers neither.
    QSignalSpy fired(action, &QAction::triggered);
    QTest::keyClick(m_frame->PageView(), key.key, key.modifiers);
    EXPECT_EQ(fired.count(), 1);
    if (key.command == ID_NEXT_PAGE || key.command == ID_PREVIOUS_PAGE || key.command == ID_LAST_PAGE ||
        key.command == ID_FIRST_PAGE) {
      // Lets the page's render end before the next key is sent.
      ASSERT_TRUE(WaitFor([&] { return m_frame->Activity() == 0; }));
    }
  }
  EXPECT_EQ(dialogs.Runs(), 2);
  EXPECT_EQ(m_urls.Urls().size(), 1u);
  ASSERT_TRUE(WaitFor([&] { return !m_frame->isVisible(); }));
}

TEST_F(Commands, PageRequestsOutsideTheDocumentAreRefused) {
  Open(3);
  // With three pages, 4 and 0 are the nearest numbers outside the range on either side. Both must
  // leave the current page at 1.
  m_frame->GoToPage(4);
  ASSERT_EQ(m_boxes.Count(), 1u);
  EXPECT_EQ(m_boxes.Last(), "There is no page '4' found in this document");
  m_frame->GoToPage(0);
  ASSERT_EQ(m_boxes.Count(), 2u);
  EXPECT_EQ(m_boxes.Last(), "There is no page '0' found in this document");
  EXPECT_EQ(m_frame->CurrentPage(), 1);
  // Asking for the page already shown is valid and brings no box.
  m_frame->GoToPage(1);
  EXPECT_EQ(m_boxes.Count(), 2u);
  m_frame->GoToPage(3);
  // The page number changes at once; the image comes later and has its own wait.
  EXPECT_EQ(m_frame->CurrentPage(), 3);
  ASSERT_TRUE(WaitForPage(3));
  EXPECT_EQ(m_frame->PagePane()->text(), "3 of 3");
}

TEST_F(ToolbarControls, EnterGoesToTheTypedPageAgainAfterPagingAway) {
  Open(6);
  CPageNumberEdit* edit = m_frame->PageEdit();
  ASSERT_TRUE(edit->isEnabled());
  edit->setFocus();
  edit->setText("5");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(m_frame->CurrentPage(), 5);
  ASSERT_TRUE(WaitForPage(5));
  m_frame->OnCommand(ID_PREVIOUS_PAGE);
  EXPECT_EQ(m_frame->CurrentPage(), 4);
  EXPECT_EQ(edit->text(), "4");
  ASSERT_TRUE(WaitForPage(4));
  // The same number as the last one entered. It must page again, so Enter can't be ignored just
  // because the typed value hasn't changed since.
  edit->setText("5");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(m_frame->CurrentPage(), 5);
  ASSERT_TRUE(WaitForPage(5));
  // The focused edit keeps its editing keys: Home moves the cursor, not the page.
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Home);
  EXPECT_EQ(m_frame->CurrentPage(), 5);
  EXPECT_EQ(edit->cursorPosition(), 0);
  EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(ToolbarControls, ZeroOrEmptyIsRefusedAsZero) {
  Open(2);
  CPageNumberEdit* edit = m_frame->PageEdit();
  for (const char* typed : {"0", ""}) {
    // Cleared in each round, so that the count of 1 belongs to this entry.
    m_boxes.Clear();
    edit->setText(QString::fromUtf8(typed));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(m_boxes.Count(), 1u) << typed;
    EXPECT_EQ(m_boxes.Last(), "There is no page '0' found in this document");
    EXPECT_EQ(m_frame->CurrentPage(), 1);
    // After the refusal the edit drops what was typed and shows the current page again.
    EXPECT_EQ(edit->text(), "1");
  }
}

TEST_F(ToolbarControls, ComboAndLabel) {
  Open(2);
  EXPECT_EQ(m_frame->PageLabel()->text(), "/ 2");
  EXPECT_TRUE(m_frame->PageLabel()->isEnabled());
  QComboBox* combo = m_frame->ZoomCombo();
  ASSERT_EQ(combo->count(), 13);
  EXPECT_EQ(combo->itemText(12), "Custom");
  // Setting the index from code runs no command.
  combo->setCurrentIndex(5);
  // Runs the event loop once, so that a command queued by the index change would show up in the
  // scale below.
  QTest::qWait(0);
  EXPECT_FLOAT_EQ(m_frame->PageView()->ZoomScale(), 1.0f);
  // The user's choice does.
  emit combo->activated(5);
  EXPECT_FLOAT_EQ(m_frame->PageView()->ZoomScale(), 2.0f);
  // A preset picked from the list still counts as custom zoom; the selection sets it apart from
  // modes such as fit width.
  EXPECT_EQ(m_frame->ZoomSelection(), CMainFrame::kCustomZoom);
  EXPECT_EQ(m_frame->UiSettings().GetZoom(), 200);
  EXPECT_EQ(m_frame->ZoomPane()->text(), "200%");
  m_frame->OnCommand(ID_FILE_CLOSE);
  // The label and the combo are disabled only once the idle update has seen that the document is
  // closed.
  m_frame->OnIdle();
  EXPECT_EQ(m_frame->PageLabel()->text(), "/ 0");
  EXPECT_FALSE(m_frame->PageLabel()->isEnabled());
  EXPECT_FALSE(combo->isEnabled());
}

}  // namespace
}  // namespace Korv
