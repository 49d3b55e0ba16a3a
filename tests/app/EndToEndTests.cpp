// The viewer as a user drives it, on a real document of the shared corpus
// (skipped without it) and on the program's own sample: each step waits for
// the view's image and the frame's texts.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CColorProfileDialog.h"
#include "CMainFrame.h"
#include "IBitmap.h"
#include "IGraphicsTreeRenderer.h"
#include "SPixelFormat.h"
#include "atl/CComPtr.h"
#include "CPageNumberEdit.h"
#include "CPageView.h"
#include "CTransparentStatic.h"
#include "FrameTestSupport.h"
#include "Resources.h"
#include "TestProfiles.h"
#include "ViewerTestSupport.h"

namespace Korv {
namespace {

using Testing::WaitFor;

// Builds the path by text alone, from the source folder to its sibling shared/corpus, and doesn't
// look whether the file is there. Callers test that with REQUIRE_CORPUS before they open it.
QString CorpusFile(const char* relative) {
  return QString::fromUtf8(KORV_SOURCE_DIR "/../shared/corpus/") + QString::fromUtf8(relative);
}

// Compares channel by channel with the limit included: against 255, a value of 251 passes at the
// default tolerance and 250 fails. Alpha takes no part.
bool Near(QColor actual, QColor expected, int tolerance = 4) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

class EndToEnd : public ::testing::Test {
 protected:
  // Settings outlive a frame, as RecentFilesAcrossFrames relies on, so each test has to start by
  // clearing what an earlier one left.
  void SetUp() override { Testing::ClearSettings(); }
  // Members are destroyed in reverse order, which would end m_boxes before m_frame. Resetting the
  // frame here lets it go while the recorder still exists.
  void TearDown() override { m_frame.reset(); }

  // Returns void because a fatal gtest assertion expands to a plain return. Assigning over a
  // living m_frame would build the new frame before destroying the old one, so a test that wants a
  // second frame resets the first.
  void MakeFrame() {
    m_frame = std::make_unique<CMainFrame>();
    m_frame->resize(1000, 800);
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
  }
  // Opens a file and waits for its first image and "Ready".
  void OpenAndWait(const QString& path) {
    m_frame->OpenFromCommandLine(path);
    ASSERT_TRUE(WaitFor([&] { return m_frame->PageShown(); }));
    ASSERT_TRUE(WaitIdle());
  }
  // Needs both signs at once, no activity and the status text. The result is returned, not
  // asserted, so that the caller's ASSERT_TRUE reports it.
  bool WaitIdle() {
    return WaitFor([&] { return m_frame->Activity() == 0 && m_frame->StatusText()->text() == "Ready"; });
  }
  // Only tells renders apart by their size. A step that keeps the size would be met by the image
  // already shown, so such steps (edge mode, colour profile) wait for something else.
  bool WaitForImage(QSize size) {
    return WaitFor([&] { return m_frame->PageView()->Image().size() == size && m_frame->Activity() == 0; });
  }
  // Coordinates are those of the rendered image, not of the viewport, so scrolling and centring
  // don't shift them.
  QColor Pixel(int x, int y) const { return m_frame->PageView()->Image().pixelColor(x, y); }
  QSize ImageSize() const { return m_frame->PageView()->Image().size(); }

  std::unique_ptr<CMainFrame> m_frame;
  Testing::CErrorBoxRecorder m_boxes;
};

// A macro, not a function, because GTEST_SKIP returns from the function it stands in and must end
// the test body itself. The caller's semicolon closes the streamed statement.
#define REQUIRE_CORPUS(path)                                                        \
  if (!QFile::exists(path)) GTEST_SKIP() << "no corpus file " << path.toStdString()

TEST_F(EndToEnd, FirstRender) {
  const QString mb01 = CorpusFile("minbar/mb01.xps");
  REQUIRE_CORPUS(mb01);
  MakeFrame();
  OpenAndWait(mb01);
  EXPECT_EQ(ImageSize(), QSize(816, 1056));
  EXPECT_EQ(m_frame->windowTitle(), "mb01.xps - Pagemere");
  EXPECT_EQ(m_frame->PagePane()->text(), "1 of 1");
  EXPECT_EQ(m_frame->SizePane()->text(), "816 x 1056");
  EXPECT_EQ(m_frame->ZoomPane()->text(), "100%");
  EXPECT_EQ(m_frame->EdgePane()->text(), "Anti-Aliased");
  EXPECT_EQ(m_frame->PageEdit()->text(), "1");
  EXPECT_EQ(m_frame->PageLabel()->text(), "/ 1");
  EXPECT_TRUE(Near(Pixel(150, 80), QColor(255, 255, 0))) << Pixel(150, 80).name().toStdString();
  EXPECT_TRUE(Near(Pixel(400, 80), QColor(0, 0, 255))) << Pixel(400, 80).name().toStdString();
  EXPECT_TRUE(Near(Pixel(800, 600), QColor(255, 255, 255))) << Pixel(800, 600).name().toStdString();
  // The viewport shows the image 1:1 where the page is, the dark background elsewhere.
  const QImage grabbed = m_frame->PageView()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  // PageRect is in viewport coordinates. At 1056 pixels the page is taller than the 800-pixel
  // frame, so only its intersection with the grab can be compared.
  const QRect page = m_frame->PageView()->PageRect();
  const QRect shown = page.intersected(grabbed.rect());
  ASSERT_FALSE(shown.isEmpty());
  // Both images go to the same format, so that the comparison of pixel values isn't upset by a
  // different storage or alpha.
  const QImage image = m_frame->PageView()->Image().convertToFormat(QImage::Format_RGB888);
  for (int y = shown.top(); y <= shown.bottom(); y += 13) {
    for (int x = shown.left(); x <= shown.right(); x += 11) {
      // Subtracting the page's corner turns a viewport position into an image position; a page
      // scrolled upwards has a negative top, and the subtraction still holds. The steps of 13 and
      // 11 sample the area instead of walking it all.
      ASSERT_EQ(grabbed.pixel(x, y), image.pixel(x - page.left(), y - page.top())) << x << "," << y;
    }
  }
  const QRgb dark = m_frame->PageView()->palette().color(QPalette::Dark).rgb();
  // The column just left of the page exists only if the page starts inside the viewport.
  if (page.left() > 0) { EXPECT_EQ(grabbed.pixel(page.left() - 1, shown.top()), dark); }
  EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(EndToEnd, ZoomPresetsStepsAndActualSize) {
  const QString mb01 = CorpusFile("minbar/mb01.xps");
  REQUIRE_CORPUS(mb01);
  MakeFrame();
  OpenAndWait(mb01);
  QComboBox* combo = m_frame->ZoomCombo();
  struct SRow {
    int index;
    const char* pane;
  };
  for (const SRow& row : {SRow{0, " 50%"}, SRow{1, " 75%"}, SRow{5, "200%"}, SRow{8, "400%"}}) {
    SCOPED_TRACE(row.pane);
    // QComboBox emits activated only for a user's choice, so the test emits it itself; setting the
    // index would not count as one.
    emit combo->activated(row.index);
    const double z = CMainFrame::PresetScale(row.index) * 100;
    // Half a pixel is added to the page's side before scaling, and the cast then cuts off the
    // fraction. At 50% that gives 0.5 * 816.5 = 408.25, so 408, and 0.5 * 1056.5 = 528.25, so 528.
    const QSize expected(static_cast<int>(z / 100 * 816.5), static_cast<int>(z / 100 * 1056.5));
    ASSERT_TRUE(WaitForImage(expected)) << ImageSize().width() << " x " << ImageSize().height();
    EXPECT_EQ(m_frame->ZoomPane()->text(), QString::fromUtf8(row.pane));
    EXPECT_EQ(m_frame->SizePane()->text(), QStringLiteral("%1 x %2").arg(expected.width()).arg(expected.height()));
  }
  // Back to 100% first, so that the zoom-in below starts from a known scale and its 110% can be
  // foretold.
  emit combo->activated(2);
  ASSERT_TRUE(WaitForImage(QSize(816, 1056)));
  // OnIdle is called by hand before a key is sent and before a checked state is read, so that
  // neither depends on when the event loop next goes idle.
  m_frame->OnIdle();
  QTest::keyClick(m_frame->PageView(), Qt::Key_Equal, Qt::ControlModifier);
  // The same rule as for the presets: 1.1 * 816.5 = 898.15 and 1.1 * 1056.5 = 1162.15. Without the
  // added half the width would come to 897.
  ASSERT_TRUE(WaitForImage(QSize(898, 1162)));
  EXPECT_EQ(m_frame->ZoomPane()->text(), "110%");
  EXPECT_EQ(combo->currentText(), "Custom");
  m_frame->OnIdle();
  QTest::keyClick(m_frame->PageView(), Qt::Key_1, Qt::ControlModifier);
  ASSERT_TRUE(WaitForImage(QSize(816, 1056)));
  m_frame->OnIdle();
  EXPECT_TRUE(m_frame->Action(ID_ACTUAL_SIZE)->isChecked());
  EXPECT_EQ(combo->currentIndex(), 2);
}

TEST_F(EndToEnd, FitsFollowTheClient) {
  const QString mb01 = CorpusFile("minbar/mb01.xps");
  REQUIRE_CORPUS(mb01);
  MakeFrame();
  OpenAndWait(mb01);
  // Fit width leaves room for a vertical scroll bar, so its checks take this extent off the
  // client's width; the other two fits don't.
  const int bar = m_frame->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  struct SRow {
    Qt::Key key;
    const char* text;
    UINT command;
  };
  for (const SRow& row : {SRow{Qt::Key_0, "Fit page", ID_FIT_PAGE}, SRow{Qt::Key_2, "Fit width", ID_FIT_WIDTH},
                          SRow{Qt::Key_3, "Fit height", ID_FIT_HEIGHT}}) {
    SCOPED_TRACE(row.text);
    m_frame->OnIdle();
    QTest::keyClick(m_frame->PageView(), row.key, Qt::ControlModifier);
    // The fitted size depends on the client, so no fixed size can be awaited. The wait instead
    // compares the rendered whole percent with the view's scale, rounded to nearest: a scale of
    // 0.687 gives 68.7 + 0.5 = 69.2, so 69. The scale is read again on each poll.
    ASSERT_TRUE(WaitFor([&] {
      const float scale = m_frame->PageView()->ZoomScale();
      return m_frame->PageView()->RenderedZoom() == static_cast<unsigned>(scale * 100 + 0.5f) &&
             m_frame->Activity() == 0;
    }));
    m_frame->OnIdle();
    EXPECT_EQ(m_frame->ZoomCombo()->currentText(), QString::fromUtf8(row.text));
    EXPECT_TRUE(m_frame->Action(row.command)->isChecked());
    const QSize client = m_frame->PageView()->SizeWithoutBars();
    const QSize image = ImageSize();
    if (row.command == ID_FIT_WIDTH) {
      EXPECT_LE(image.width(), client.width() - bar);
      // The 12 pixels of slack are more than one whole percent of either side of the page, 8.2 of
      // 816 and 10.6 of 1056.
      EXPECT_GE(image.width(), client.width() - bar - 12);
    } else if (row.command == ID_FIT_HEIGHT) {
      EXPECT_LE(image.height(), client.height());
      EXPECT_GE(image.height(), client.height() - 12);
    } else {
      EXPECT_LE(image.width(), client.width());
      EXPECT_LE(image.height(), client.height());
      // Fit page must keep both sides within the client, but only the tighter one has to come
      // close to it.
      EXPECT_TRUE(image.height() >= client.height() - 12 || image.width() >= client.width() - 12);
    }
  }
  // Fit height, then the toolbar goes: the taller client re-fits.
  const int before = ImageSize().height();
  m_frame->OnCommand(ID_VIEW_TOOLBAR);
  ASSERT_TRUE(WaitFor([&] { return ImageSize().height() > before && m_frame->Activity() == 0; }));
  EXPECT_GE(ImageSize().height(), m_frame->PageView()->SizeWithoutBars().height() - 12);
  // The command toggles, so a second call brings the toolbar back before the fit-width part.
  m_frame->OnCommand(ID_VIEW_TOOLBAR);
  // Fit width, then a narrower frame re-renders to fit.
  m_frame->OnIdle();
  QTest::keyClick(m_frame->PageView(), Qt::Key_2, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return m_frame->ZoomSelection() == CMainFrame::kFitWidth && m_frame->Activity() == 0; }));
  // Taken only once fit width is selected and the frame is idle; an earlier value could still be
  // the fit-height image's width.
  const int wide = ImageSize().width();
  m_frame->resize(700, 800);
  ASSERT_TRUE(WaitFor([&] { return ImageSize().width() < wide && m_frame->Activity() == 0; }));
  EXPECT_LE(ImageSize().width(), m_frame->PageView()->SizeWithoutBars().width() - bar);
  EXPECT_GE(ImageSize().width(), m_frame->PageView()->SizeWithoutBars().width() - bar - 12);
}

TEST_F(EndToEnd, RotationAndEdgeMode) {
  const QString mb01 = CorpusFile("minbar/mb01.xps");
  REQUIRE_CORPUS(mb01);
  MakeFrame();
  OpenAndWait(mb01);
  m_frame->OnIdle();
  QTest::keyClick(m_frame->PageView(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(WaitForImage(QSize(1056, 816)));
  // A right turn carries (x, y) of the upright page to (1056 - y, x), so the yellow point at (150,
  // 80) is looked for at (1056 - 80, 150) = (976, 150).
  EXPECT_TRUE(Near(Pixel(976, 150), QColor(255, 255, 0))) << Pixel(976, 150).name().toStdString();
  // One turn at a time: each turn swaps the image's sides, so each wait can
  // only be met by the render of that turn (three quick turns could be met
  // by the first one's image while the others were still to come).
  for (int i = 0; i < 3; ++i) {
    m_frame->OnCommand(ID_ROTATE_RIGHT);
    ASSERT_TRUE(WaitForImage(i % 2 == 0 ? QSize(816, 1056) : QSize(1056, 816)));
  }
  // The turn by key and the three by command make four, a full circle, so the stored rotation is
  // back at 0.
  EXPECT_EQ(m_frame->UiSettings().GetRotation(), 0);
  EXPECT_TRUE(Near(Pixel(150, 80), QColor(255, 255, 0)));
  m_frame->OnCommand(ID_ROTATE_LEFT);
  ASSERT_TRUE(WaitForImage(QSize(1056, 816)));
  // A left turn carries (x, y) to (y, 816 - x), which puts the same yellow point at (80, 816 -
  // 150) = (80, 666).
  EXPECT_TRUE(Near(Pixel(80, 666), QColor(255, 255, 0))) << Pixel(80, 666).name().toStdString();
  m_frame->OnCommand(ID_ROTATE_RIGHT);
  ASSERT_TRUE(WaitForImage(QSize(816, 1056)));

  m_frame->OnIdle();
  QTest::keyClick(m_frame->PageView(), Qt::Key_T, Qt::ControlModifier);
  // The edge mode leaves the image size alone, so the pane's text together with idleness marks the
  // new render.
  ASSERT_TRUE(WaitFor([&] { return m_frame->EdgePane()->text() == "Aliased" && m_frame->Activity() == 0; }));
  const QColor allowed[] = {Qt::white, Qt::yellow, Qt::green, Qt::cyan, Qt::magenta};
  // Counts the pixels in a block of 231 by 206 that are near none of the flat colours. Aliased
  // drawing must give 0 here, while anti-aliasing blends neighbouring colours along the edges and
  // must give at least 100.
  auto countOthers = [&] {
    int others = 0;
    for (int y = 140; y <= 345; ++y) {
      for (int x = 40; x <= 270; ++x) {
        bool ok = false;
        for (const QColor& colour : allowed) ok = ok || Near(Pixel(x, y), colour);
        others += ok ? 0 : 1;
      }
    }
    return others;
  };
  EXPECT_EQ(countOthers(), 0);
  m_frame->OnCommand(ID_EDGE_MODE);
  ASSERT_TRUE(WaitFor([&] { return m_frame->EdgePane()->text() == "Anti-Aliased" && m_frame->Activity() == 0; }));
  EXPECT_GE(countOthers(), 100);
}

TEST_F(EndToEnd, SamplePagesAndKeptImage) {
  const QString sample = QString::fromUtf8(KORV_SOURCE_DIR "/resources/sample.xps");
  ASSERT_TRUE(QFile::exists(sample));
  MakeFrame();
  OpenAndWait(sample);
  // The first page can be shown while later ones are still being parsed, so the total in the pane
  // is read only after the parse has ended.
  ASSERT_TRUE(WaitFor([&] { return m_frame->ParseFinished(); }));
  EXPECT_EQ(m_frame->PagePane()->text(), "1 of 3");
  struct SPage {
    Qt::Key key;
    QSize size;
    QColor colour;
    const char* pane;
  };
  m_frame->OnIdle();
  EXPECT_TRUE(Near(Pixel(130, 130), QColor(0xE0, 0xA0, 0x00)));
  // Each page has its own size, so WaitForImage can tell which one arrived; the colour at (130,
  // 130) then confirms its content.
  for (const SPage& page : {SPage{Qt::Key_Right, QSize(1056, 816), QColor(0x10, 0x60, 0xD0), "2 of 3"},
                            SPage{Qt::Key_End, QSize(794, 1123), QColor(0x20, 0xA0, 0x40), "3 of 3"},
                            SPage{Qt::Key_Home, QSize(816, 1056), QColor(0xE0, 0xA0, 0x00), "1 of 3"}}) {
    SCOPED_TRACE(page.pane);
    m_frame->OnIdle();
    QTest::keyClick(m_frame->PageView(), page.key);
    ASSERT_TRUE(WaitForImage(page.size));
    EXPECT_EQ(m_frame->PagePane()->text(), QString::fromUtf8(page.pane));
    EXPECT_TRUE(Near(Pixel(130, 130), page.colour)) << Pixel(130, 130).name().toStdString();
  }
  // A one-page document: Next and Previous leave the image as it is.
  const QString mb01 = CorpusFile("minbar/mb01.xps");
  // A plain return instead of a skip: the sample's part has already run, and its result should
  // stand.
  if (!QFile::exists(mb01)) return;
  OpenAndWait(mb01);
  // QImage gives changed or newly made contents another cache key, so an equal key later shows
  // that the image wasn't replaced, even by an identical one.
  const qint64 key = m_frame->PageView()->Image().cacheKey();
  m_frame->OnCommand(ID_NEXT_PAGE);
  m_frame->OnCommand(ID_PREVIOUS_PAGE);
  // Leaves time for an unwanted render to arrive; without it the key would be compared too early
  // to notice one.
  QTest::qWait(50);
  EXPECT_EQ(m_frame->PageView()->Image().cacheKey(), key);
}

TEST_F(EndToEnd, TruncatedDocumentAndClose) {
  const QString mb01 = CorpusFile("minbar/mb01.xps");
  REQUIRE_CORPUS(mb01);
  QTemporaryDir folder;
  const QString cut = folder.filePath("cut.xps");
  {
    // The inner block closes both files before the frame opens the copy, which also flushes what
    // was written.
    QFile in(mb01);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Keeps the first third only. An XPS document is a ZIP package, whose central directory stands
    // at the end and is therefore lost.
    out.write(bytes.left(bytes.size() / 3));
  }
  MakeFrame();
  m_frame->OpenFromCommandLine(cut);
  ASSERT_TRUE(WaitFor([&] { return m_boxes.Count() > 0 && m_frame->DocumentPath().isEmpty(); }));
  // A little longer, so that a second box for the same failure would be counted below.
  QTest::qWait(20);
  EXPECT_EQ(m_boxes.Count(), 1u);
  EXPECT_NE(m_boxes.Last(), "Unknown error");
  EXPECT_EQ(m_frame->windowTitle(), "Pagemere");
  EXPECT_EQ(m_frame->PagePane()->text(), "0 of 0");
  EXPECT_EQ(m_frame->PageLabel()->text(), "/ 0");
  EXPECT_FALSE(m_frame->PageShown());
  // Ctrl+W after a page: the same, without a box.
  OpenAndWait(mb01);
  QTest::keyClick(m_frame->PageView(), Qt::Key_W, Qt::ControlModifier);
  // Checked without a wait: the close has to take effect within the key press itself.
  EXPECT_FALSE(m_frame->PageShown());
  EXPECT_EQ(m_frame->windowTitle(), "Pagemere");
  EXPECT_EQ(m_frame->PagePane()->text(), "0 of 0");
  EXPECT_EQ(m_frame->PageLabel()->text(), "/ 0");
  // The recorder was not cleared, so this 1 is still the box of the truncated file.
  EXPECT_EQ(m_boxes.Count(), 1u);
}

TEST_F(EndToEnd, RecentFilesAcrossFrames) {
  const QString mb01 = CorpusFile("minbar/mb01.xps");
  const QString mb02 = CorpusFile("minbar/mb02.xps");
  REQUIRE_CORPUS(mb01);
  REQUIRE_CORPUS(mb02);
  const QString sample = QString::fromUtf8(KORV_SOURCE_DIR "/resources/sample.xps");
  MakeFrame();
  for (const QString& path : {mb01, mb02, sample}) OpenAndWait(path);
  // The old frame must be gone before the next one is built, so that the list can only come from
  // what was stored.
  m_frame.reset();
  MakeFrame();
  QStringList texts;
  for (QAction* action : m_frame->RecentMenu()->actions()) texts << action->text();
  ASSERT_GE(texts.size(), 3);
  // The latest file comes first, the reverse of the opening order. The ampersand makes the digit
  // the entry's mnemonic.
  EXPECT_EQ(texts[0], "&1 " + sample);
  EXPECT_EQ(texts[1], "&2 " + mb02);
  EXPECT_EQ(texts[2], "&3 " + mb01);
  m_frame->RecentMenu()->actions()[1]->trigger();
  // The path is set as soon as the entry is triggered; the image follows later and has to be
  // awaited.
  EXPECT_EQ(m_frame->DocumentPath(), mb02);
  ASSERT_TRUE(WaitFor([&] { return m_frame->PageShown(); }));
  EXPECT_EQ(m_frame->windowTitle(), "mb02.xps - Pagemere");
}


TEST_F(EndToEnd, ColourProfileThroughTheDialog) {
  const QString mb01 = CorpusFile("minbar/mb01.xps");
  REQUIRE_CORPUS(mb01);
  QTemporaryDir folder;
  const QString profile = folder.filePath("wide.icc");
  {
    // Written in its own block so that the file is closed and complete before the dialog's path
    // refers to it.
    const TestProfiles::Bytes bytes = TestProfiles::WideRgb();
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  MakeFrame();
  OpenAndWait(mb01);
  // A deep copy, so that the baseline shares no data with the view's image.
  const QImage unmanaged = m_frame->PageView()->Image().copy();
  // Must be in place before the command runs, because the modal dialog holds up OnCommand until
  // the script has ended it. A dialog of another type is rejected, and the checks on the stored
  // settings then fail.
  Testing::CModalDialogScript script([&](QDialog& dialog) {
    auto* colours = qobject_cast<CColorProfileDialog*>(&dialog);
    if (colours == nullptr) return static_cast<int>(QDialog::Rejected);
    colours->EnableBox()->setChecked(true);
    colours->PathEdit()->setText(profile);
    colours->IntentCombo()->setCurrentIndex(2);  // "Relative Colorimetric"
    colours->accept();
    return colours->result();
  });
  m_frame->OnCommand(ID_COLOR_PROFILES);
  EXPECT_EQ(script.Runs(), 1);
  EXPECT_EQ(m_frame->UiSettings().GetProfilePath(), profile.toStdU16String());
  EXPECT_EQ(static_cast<int>(m_frame->UiSettings().GetIntent()), 2);
  // The profile changes colours but not the size, so the wait compares whole images.
  ASSERT_TRUE(WaitFor([&] { return m_frame->PageView()->Image() != unmanaged && m_frame->Activity() == 0; }));
  EXPECT_EQ(ImageSize(), QSize(816, 1056));
  EXPECT_EQ(m_boxes.Count(), 0u);
  // The page's colours moved: some pixel differs by more than rounding.
  const QImage managed = m_frame->PageView()->Image();
  // The wait is met by a difference of a single level, so this asks for more: among the 102 by 132
  // sampled pixels, at least one must differ by over 4 in some channel.
  int moved = 0;
  for (int y = 0; y < managed.height(); y += 8) {
    for (int x = 0; x < managed.width(); x += 8) moved += Near(managed.pixelColor(x, y), unmanaged.pixelColor(x, y)) ? 0 : 1;
  }
  EXPECT_GT(moved, 0);
}


TEST_F(EndToEnd, ScreenshotIsTheRenderersOwnOutput) {
  const QString mb01 = CorpusFile("minbar/mb01.xps");
  REQUIRE_CORPUS(mb01);
  MakeFrame();
  OpenAndWait(mb01);
  ASSERT_TRUE(WaitFor([&] { return m_frame->ParseFinished(); }));
  // The page as the renderer draws it, with the same bag the render worker
  // configured; the document worker has finished and the render worker is idle.
  CComPtr<IPageGraphics> page;
  // Attach takes over the reference that GetPage hands out without adding another, so the
  // pointer's destructor releases it exactly once.
  page.Attach(m_frame->DocumentWorker().GetPage(0));
  ASSERT_NE(page, nullptr);
  CComPtr<IGraphicsTreeRenderer> renderer;
  ASSERT_EQ(CreateGraphicsTreeRenderer(&renderer), S_OK);
  SPixelFormat format;
  ASSERT_EQ(GetPredefinedPixelFormat(EPredefinedPixelFormat::BGR24, &format), S_OK);
  CComPtr<IBitmap> bitmap;
  ASSERT_EQ(CreateBitmap(format, SBitmapSize{816, 1056}, SResolution{96.0, 96.0}, &bitmap), S_OK);
  const unsigned char white[3] = {0xFF, 0xFF, 0xFF};
  // The page may not paint every pixel, so the bitmap gets a white ground first. The 3 is the
  // colour's length in bytes.
  ASSERT_EQ(bitmap->Fill(white, 3), S_OK);
  ASSERT_EQ(renderer->Render(page, bitmap), S_OK);
  std::uint64_t stride = 0;
  // Rows may be padded, so the row step is asked for and not taken as 816 * 3.
  ASSERT_EQ(bitmap->GetStride(&stride), S_OK);
  void* data = nullptr;
  std::uint64_t bytes = 0;
  // The data pointer holds only until Unlock, which therefore comes after the last comparison.
  ASSERT_EQ(bitmap->Lock(&data, &bytes), S_OK);
  const auto* pixels = static_cast<const unsigned char*>(data);
  const QImage grabbed = m_frame->PageView()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  const QRect page_rect = m_frame->PageView()->PageRect();
  const QRgb dark = m_frame->PageView()->palette().color(QPalette::Dark).rgb();
  int compared = 0;
  for (int y = 0; y < grabbed.height(); ++y) {
    for (int x = 0; x < grabbed.width(); ++x) {
      const QRgb got = grabbed.pixel(x, y);
      if (page_rect.contains(x, y)) {
        // Row offset plus three bytes a pixel: the point 2 right of and 1 below the page's corner
        // lies at stride + 6. Bytes are stored blue, green, red, hence the reversed order in qRgb.
        const unsigned char* p = pixels + (y - page_rect.top()) * stride + (x - page_rect.left()) * 3;
        ASSERT_EQ(got, qRgb(p[2], p[1], p[0])) << x << "," << y;
        ++compared;
      } else {
        ASSERT_EQ(got, dark) << x << "," << y;
      }
    }
  }
  bitmap->Unlock();
  // Guards against a loop that compared hardly anything, as with a page outside the viewport. At
  // 816 pixels a row, 123 full rows are enough.
  EXPECT_GT(compared, 100000);
}

}  // namespace
}  // namespace Korv
