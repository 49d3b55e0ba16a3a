// The main frame's document lifecycle on packages the test writes: parse
// errors, missing files, failing workers (also when their failure is still
// queued while the user opens another file or zooms) and late images.
#include <QAction>
#include <QLabel>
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
#include "com/WinError.h"
#include "ui/UiMessages.h"

namespace Korv {
namespace {

using Testing::STestPage;
using Testing::WaitFor;
using Testing::WaitUndelivered;

// A fresh folder, recorder and frame serve each test. The frame is destroyed first, by TearDown,
// so it is gone before the recorder of its error boxes and the folder that holds its packages.
class MainFrame : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body but still run TearDown, which copes with a
  // frame that was not created yet. Settings are cleared before the frame is constructed, so that
  // nothing saved by an earlier test can reach it.
  void SetUp() override {
    Testing::ClearSettings();
    ASSERT_TRUE(m_folder.isValid());
    m_frame = std::make_unique<CMainFrame>();
    m_frame->resize(1000, 800);
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
  }
  void TearDown() override { m_frame.reset(); }

  // Returns the path even when writing fails: ASSERT needs a function returning void, so the
  // failure is only recorded and the test goes on.
  QString Package(const char* name, const std::vector<STestPage>& pages) {
    const QString path = m_folder.filePath(QString::fromUtf8(name));
    EXPECT_TRUE(Testing::WriteTestPackage(path, pages));
    return path;
  }
  // True once a page image is shown, which says nothing about the rest of the document: parsing
  // may still be running. It returns at once if a page is already on view.
  bool WaitForPage() { return WaitFor([&] { return m_frame->PageShown(); }); }
  // An empty path stands for no document, so this is also true before anything was opened. Call it
  // after an open that took the path.
  bool WaitForClosed() { return WaitFor([&] { return m_frame->DocumentPath().isEmpty(); }); }

  QTemporaryDir m_folder;
  Testing::CErrorBoxRecorder m_boxes;
  std::unique_ptr<CMainFrame> m_frame;
};

// These values are the empty state that later tests expect again after a failed open or a close,
// such as the bare title and "0 of 0".
TEST_F(MainFrame, StartsEmpty) {
  EXPECT_EQ(m_frame->windowTitle(), "Pagemere");
  EXPECT_FALSE(m_frame->PageShown());
  EXPECT_EQ(m_frame->StatusText()->text(), "Ready");
  EXPECT_EQ(m_frame->PagePane()->text(), "0 of 0");
  EXPECT_EQ(m_frame->ZoomPane()->text(), "100%");
  EXPECT_EQ(m_frame->EdgePane()->text(), "Anti-Aliased");
  EXPECT_EQ(m_frame->PageLabel()->text(), "/ 0");
  EXPECT_FALSE(m_frame->PageLabel()->isEnabled());
  EXPECT_FALSE(m_frame->Action(ID_NEXT_PAGE)->isEnabled());
  EXPECT_TRUE(m_frame->Action(ID_FILE_OPEN)->isEnabled());
}

TEST_F(MainFrame, OnePageDocument) {
  const QString path = Package("one.xps", {Testing::SolidPage(200, 100, "#FF0000FF")});
  m_frame->OpenFromCommandLine(path);
  // Checked before any wait: the open call itself sets the title, with the file name stripped of
  // its folder.
  EXPECT_EQ(m_frame->windowTitle(), "one.xps - Pagemere");
  ASSERT_TRUE(WaitForPage());
  // A shown page does not prove that the status text has gone back to "Ready", so that has its own
  // wait.
  ASSERT_TRUE(WaitFor([&] { return m_frame->StatusText()->text() == "Ready"; }));
  EXPECT_EQ(m_boxes.Count(), 0u);
  EXPECT_EQ(m_frame->PageView()->Image().size(), QSize(200, 100));
  // The colour string starts with alpha: FF opaque, then red 00, green 00 and blue FF, which gives
  // pure blue.
  EXPECT_EQ(m_frame->PageView()->Image().pixelColor(100, 50), QColor(0, 0, 255));
  EXPECT_EQ(m_frame->PagePane()->text(), "1 of 1");
  EXPECT_EQ(m_frame->SizePane()->text(), "200 x 100");
  EXPECT_EQ(m_frame->PageEdit()->text(), "1");
  EXPECT_EQ(m_frame->PageLabel()->text(), "/ 1");
  // The enabled states are refreshed by an idle pass. Calling it directly keeps the checks below
  // from depending on when the event loop gets to one. The next-page command stays disabled
  // because page 1 of 1 is also the last.
  m_frame->OnIdle();
  EXPECT_TRUE(m_frame->PageLabel()->isEnabled());
  EXPECT_TRUE(m_frame->Action(ID_ZOOM_IN)->isEnabled());
  EXPECT_FALSE(m_frame->Action(ID_NEXT_PAGE)->isEnabled());
}

TEST_F(MainFrame, ZeroPagesIsAParseError) {
  const QString path = Package("empty.xps", {});
  m_frame->OpenFromCommandLine(path);
  ASSERT_TRUE(WaitFor([&] { return m_boxes.Count() > 0; }));
  EXPECT_EQ(m_boxes.Last(), "Error parsing XPS file: " + path + "\n");
  EXPECT_EQ(m_boxes.Boxes()[0].owner, m_frame.get());
  ASSERT_TRUE(WaitForClosed());
  EXPECT_EQ(m_frame->windowTitle(), "Pagemere");
  // One more turn of the event loop, so that a second box from an event already queued would show
  // up in the count.
  QTest::qWait(0);
  EXPECT_EQ(m_boxes.Count(), 1u);
}

// An OpenXPS package is named as not supported, instead of passing for a
// package without pages.
TEST_F(MainFrame, OpenXpsIsNamedAsNotSupported) {
  const QString path = m_folder.filePath("open.oxps");
  // The package has a page, so the refusal can only come from its format and not from the lack of
  // pages tested above.
  ASSERT_TRUE(Testing::WriteTestPackage(path, {Testing::SolidPage(100, 100, "#FFFF0000")}, true));
  m_frame->OpenFromCommandLine(path);
  ASSERT_TRUE(WaitFor([&] { return m_boxes.Count() > 0; }));
  EXPECT_EQ(m_boxes.Last(), "The request is not supported.\nOpenXPS (ECMA-388) packages are not supported");
  ASSERT_TRUE(WaitForClosed());
  QTest::qWait(0);
  EXPECT_EQ(m_boxes.Count(), 1u);
}

// A page the parser refuses: the box gives the description of the refusal
// after the system's text for its code.
TEST_F(MainFrame, RefusedPageShowsTheDescription) {
  STestPage refused;
  // XPS spells this value "Miter" and is case-sensitive. The markup is well-formed XML, so the
  // refusal comes from reading the attribute, not from the XML reader.
  refused.body = "<Path Data=\"M 0,0 L 10,10\" Stroke=\"#FF000000\" StrokeLineJoin=\"miter\"/>";
  m_frame->OpenFromCommandLine(Package("refused.xps", {refused}));
  ASSERT_TRUE(WaitFor([&] { return m_boxes.Count() > 0; }));
  EXPECT_EQ(m_boxes.Last(),
            "The parameter is incorrect.\n"
            "Error parsing LineJoin: element Path, attribute StrokeLineJoin, value \"miter\"");
  ASSERT_TRUE(WaitForClosed());
}

// The failure is reported inside the open call: the box is counted with no wait before it. The
// path must not reach the recent list either.
TEST_F(MainFrame, MissingFileIsNotLoaded) {
  const QString path = m_folder.filePath("absent.xps");
  m_frame->OpenFromCommandLine(path);
  ASSERT_EQ(m_boxes.Count(), 1u);
  EXPECT_EQ(m_boxes.Last(), "Unable to load XPS file: " + path + "\n");
  EXPECT_TRUE(m_frame->DocumentPath().isEmpty());
  EXPECT_EQ(m_frame->windowTitle(), "Pagemere");
  EXPECT_TRUE(m_frame->RecentList().Entries().isEmpty());
}

TEST_F(MainFrame, MalformedPageGivesOneBox) {
  STestPage bad;
  // With raw set, the body brings its own root element, which lets the test break off the markup
  // in the middle of a tag.
  bad.raw = true;
  bad.body = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"10\" Height=\"10\"><Path";
  m_frame->OpenFromCommandLine(Package("bad.xps", {bad}));
  ASSERT_TRUE(WaitFor([&] { return m_boxes.Count() > 0; }));
  ASSERT_TRUE(WaitForClosed());
  // Spins the loop a little longer after the close, since a second report of the same failure
  // could arrive late.
  QTest::qWait(50);
  EXPECT_EQ(m_boxes.Count(), 1u);
  EXPECT_FALSE(m_boxes.Last().isEmpty());
  EXPECT_EQ(m_frame->windowTitle(), "Pagemere");
  EXPECT_FALSE(m_frame->PageShown());
  EXPECT_EQ(m_frame->PagePane()->text(), "0 of 0");
}

// A document whose second page fails to parse after the first was shown.
std::vector<STestPage> FailingSecondPage() {
  STestPage bad;
  bad.raw = true;
  // The text ends inside the root's start tag, so the second page breaks before it has any
  // content.
  bad.body = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\"";
  return {Testing::SolidPage(100, 100, "#FFFF0000"), bad};
}

// A failure belongs to the document whose worker raised it. WaitFor would deliver the event and
// close the first document before the second open, so the test waits undelivered.
TEST_F(MainFrame, LateDocumentFailureDoesNotCloseTheNextDocument) {
  const QString failing = Package("failing.xps", FailingSecondPage());
  const QString good = Package("good.xps", {Testing::SolidPage(120, 80, "#FF00FF00")});
  m_frame->OpenFromCommandLine(failing);
  // The worker fails; its event stays queued while the next file opens.
  ASSERT_TRUE(WaitUndelivered([&] { return FAILED(m_frame->DocumentWorker().GetStoredResult()); }));
  // The old failure is still queued when the loop runs again. If the frame took it for one of the
  // new document's events, it would show a box and close good.xps.
  m_frame->OpenFromCommandLine(good);
  ASSERT_TRUE(WaitForPage());
  ASSERT_TRUE(WaitFor([&] { return m_frame->ParseFinished(); }));
  // Leaves time for leftover events before the test concludes that no box came.
  QTest::qWait(20);
  EXPECT_EQ(m_boxes.Count(), 0u);
  EXPECT_EQ(m_frame->DocumentPath(), good);
  EXPECT_EQ(m_frame->PageCount(), 1);
  EXPECT_EQ(m_frame->PageView()->Image().size(), QSize(120, 80));
}

TEST_F(MainFrame, ZoomWhileAFailureIsQueued) {
  m_frame->OpenFromCommandLine(Package("failing.xps", FailingSecondPage()));
  // The worker has failed while its first page's event is still queued: that
  // event's render request pauses the failed worker, as the zooms below do.
  ASSERT_TRUE(WaitUndelivered([&] { return FAILED(m_frame->DocumentWorker().GetStoredResult()); }));
  // These requests reach the frame before the test lets the loop deliver the failure. However many
  // of them find the worker failed, the user must see one box and one close.
  m_frame->OnCommand(ID_ZOOM_IN);
  m_frame->OnCommand(ID_NEXT_PAGE);
  m_frame->ApplyZoom(2.0f);
  ASSERT_TRUE(WaitFor([&] { return m_boxes.Count() > 0; }));
  ASSERT_TRUE(WaitForClosed());
  EXPECT_EQ(m_boxes.Count(), 1u);
  EXPECT_FALSE(m_frame->PageShown());
}

TEST_F(MainFrame, ImageAfterCloseChangesNothing) {
  m_frame->OpenFromCommandLine(Package("one.xps", {Testing::SolidPage(50, 60, "#FF0000FF")}));
  ASSERT_TRUE(WaitForPage());
  m_frame->OnCommand(ID_FILE_CLOSE);
  // The close takes effect within the command, without waiting for events.
  EXPECT_FALSE(m_frame->PageShown());
  QImage late(30, 30, QImage::Format_RGB888);
  late.fill(Qt::red);
  // Both events are posted by hand, as a worker finishing after the close would do, and are
  // delivered by the wait below. Neither may bring back a page or a page count.
  PostRenderDone(m_frame.get(), 100, late);
  PostDocumentProgress(m_frame.get(), 0, 7);
  QTest::qWait(20);
  EXPECT_FALSE(m_frame->PageShown());
  EXPECT_EQ(m_frame->PageCount(), 0);
  EXPECT_EQ(m_frame->PagePane()->text(), "0 of 0");
  EXPECT_EQ(m_frame->windowTitle(), "Pagemere");
  EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(MainFrame, RecentFileCommands) {
  const QString a = Package("a.xps", {Testing::SolidPage(40, 40, "#FF000000")});
  const QString b = m_folder.filePath("b.xps");
  ASSERT_TRUE(Testing::WriteTestPackage(b, {Testing::SolidPage(40, 40, "#FF000000")}));
  m_frame->OpenFromCommandLine(a);
  m_frame->OpenFromCommandLine(b);
  // Entries run from the oldest to the newest, while the commands count from the newest:
  // ID_FILE_MRU_FIRST means b here and a once b has been dropped.
  ASSERT_EQ(m_frame->RecentList().Entries(), (QStringList{a, b}));
  // b is removed from the disk: its recent entry goes silently.
  QFile::remove(b);
  m_frame->OnCommand(ID_FILE_MRU_FIRST);
  EXPECT_EQ(m_boxes.Count(), 0u);
  EXPECT_EQ(m_frame->RecentList().Entries(), (QStringList{a}));
  // A number without an entry.
  m_frame->OnCommand(ID_FILE_MRU_FIRST + 5);
  ASSERT_EQ(m_boxes.Count(), 1u);
  // With one entry left, the sixth command finds no path, so the message ends with an empty one.
  // Unlike the vanished file, this case is reported.
  EXPECT_EQ(m_boxes.Last(), "Unable to load XPS file: \n");
  m_frame->OnCommand(ID_FILE_MRU_FIRST);
  EXPECT_EQ(m_frame->DocumentPath(), a);
  ASSERT_TRUE(WaitForPage());
}

}  // namespace
}  // namespace Korv
