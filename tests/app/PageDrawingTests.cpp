// The page as the view draws it, after every zoom the combo offers: once the
// render for the chosen zoom has arrived, the viewport shows that image pixel
// for pixel (a copy, so exact), the dark background everywhere else, centred
// when it fits and reaching the far edges at the end of the scroll ranges.
#include <QComboBox>
#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CMainFrame.h"
#include "CPageView.h"
#include "FrameTestSupport.h"
#include "TestPackages.h"
#include "ViewerTestSupport.h"

namespace Korv {
namespace {

using Testing::WaitFor;

// An odd page size, so the rendered size (which rounds the page up by half a
// unit) does not come back from the zoom percent for most zooms.
constexpr int kPageWidth = 333;
constexpr int kPageHeight = 457;

// A diagonal red-to-blue gradient under thin black bars every 5 units across
// and down: every column and row differs from its neighbours, so a dropped or
// stretched one shows. No pixel of it has any green, unlike the background.
Testing::STestPage DetailedPage() {
  const std::string w = std::to_string(kPageWidth);
  const std::string h = std::to_string(kPageHeight);
  std::string bars;
  for (int x = 2; x < kPageWidth; x += 5) bars += "M " + std::to_string(x) + ",0 h 0.6 v " + h + " h -0.6 Z ";
  for (int y = 3; y < kPageHeight; y += 5) bars += "M 0," + std::to_string(y) + " h " + w + " v 0.6 h -" + w + " Z ";
  Testing::STestPage page;
  page.width = kPageWidth;
  page.height = kPageHeight;
  page.body = "<Path Data=\"M 0,0 L " + w + ",0 " + w + "," + h + " 0," + h +
              " Z\"><Path.Fill><LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"" + w +
              "," + h +
              "\"><LinearGradientBrush.GradientStops><GradientStop Color=\"#FFFF0000\" Offset=\"0\"/>"
              "<GradientStop Color=\"#FF0000FF\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
              "</LinearGradientBrush></Path.Fill></Path><Path Fill=\"#FF000000\" Data=\"" +
              bars + "\"/>";
  return page;
}

class PageDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::ClearSettings();
    ASSERT_TRUE(m_folder.isValid());
    const QString path = m_folder.filePath("three.xps");
    ASSERT_TRUE(Testing::WriteTestPackage(path, {DetailedPage(), DetailedPage(), DetailedPage()}));
    m_frame = std::make_unique<CMainFrame>();
    m_frame->resize(1000, 800);
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    m_frame->OpenFromCommandLine(path);
    ASSERT_TRUE(WaitFor([&] { return m_frame->PageShown() && m_frame->ParseFinished(); }));
    ASSERT_TRUE(WaitFor([&] { return m_frame->Activity() == 0; }));
  }
  void TearDown() override { m_frame.reset(); }

  // Chooses a combo entry as the user does and waits for its render.
  bool Choose(int index) {
    emit m_frame->ZoomCombo()->activated(index);
    CPageView* view = m_frame->PageView();
    return WaitFor([&] {
      return m_frame->Activity() == 0 && view->HasBitmap() &&
             static_cast<LONG>(view->RenderedZoom()) == m_frame->UiSettings().GetZoom();
    });
  }

  // Checks the grabbed viewport at the view's current scroll offset: the
  // image's visible part pixel for pixel where the page is, dark elsewhere.
  // Returns where the page's top-left corner was drawn.
  QPoint CheckDrawn(const QImage& image) {
    CPageView* view = m_frame->PageView();
    const QImage grabbed = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb dark = view->palette().color(QPalette::Dark).rgb();
    const QRect page(view->PageRect().topLeft(), image.size());
    int mismatches = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < grabbed.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(grabbed.constScanLine(y));
      const bool pageRow = y >= page.top() && y <= page.bottom();
      const QRgb* imageRow =
          pageRow ? reinterpret_cast<const QRgb*>(image.constScanLine(y - page.top())) : nullptr;
      for (int x = 0; x < grabbed.width(); ++x) {
        const bool inPage = pageRow && x >= page.left() && x <= page.right();
        const QRgb expected = inPage ? imageRow[x - page.left()] : dark;
        if (row[x] != expected) {
          if (mismatches++ == 0) first = QPoint(x, y);
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "first at " << first.x() << "," << first.y() << " of a page drawn at "
                             << page.left() << "," << page.top() << ", PageRect "
                             << view->PageRect().width() << " x " << view->PageRect().height();
    return page.topLeft();
  }

  QTemporaryDir m_folder;
  Testing::CErrorBoxRecorder m_boxes;
  std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(PageDrawing, EveryPresetAndFitIsDrawnAsRendered) {
  CPageView* view = m_frame->PageView();
  QScrollBar* across = view->horizontalScrollBar();
  QScrollBar* down = view->verticalScrollBar();
  // The nine presets, then fit width, fit height and fit page.
  for (int index = 0; index < 12; ++index) {
    SCOPED_TRACE(m_frame->ZoomCombo()->itemText(index).toStdString());
    ASSERT_TRUE(Choose(index));
    const QImage image = view->Image().convertToFormat(QImage::Format_RGB32);
    SCOPED_TRACE(std::to_string(image.width()) + " x " + std::to_string(image.height()) + " at " +
                 std::to_string(view->RenderedZoom()) + "%");
    const QSize client = view->viewport()->size();
    // From the start of the scroll ranges, then from their end: the page's
    // far edges then meet the viewport's, so the ranges span what is drawn.
    view->SetScrollOffset(QPoint(0, 0));
    const QPoint start = CheckDrawn(image);
    view->SetScrollOffset(QPoint(across->maximum(), down->maximum()));
    const QPoint end = CheckDrawn(image);
    if (image.width() > client.width()) {
      EXPECT_EQ(start.x(), 0);
      EXPECT_EQ(end.x() + image.width(), client.width());
    } else {
      // Centred: the margins differ by at most the odd pixel, and there is nothing to scroll.
      EXPECT_EQ(across->maximum(), 0);
      EXPECT_LE(std::abs(start.x() - (client.width() - start.x() - image.width())), 1);
    }
    if (image.height() > client.height()) {
      EXPECT_EQ(start.y(), 0);
      EXPECT_EQ(end.y() + image.height(), client.height());
    } else {
      EXPECT_EQ(down->maximum(), 0);
      EXPECT_LE(std::abs(start.y() - (client.height() - start.y() - image.height())), 1);
    }
  }
  EXPECT_EQ(m_boxes.Count(), 0u);
}

}  // namespace
}  // namespace Korv
