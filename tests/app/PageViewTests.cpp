// The page view on grabbed pixels of a solid red image: the background, the
// logical size in two scales, centring, and the offset kept through a new image;
// and on a patterned image, drawn pixel for pixel once it is the render for the
// current scale.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "CPageView.h"

namespace Korv {
namespace {

QImage Solid(int width, int height, QColor color = Qt::red) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(color);
  return image;
}

// The viewport as it paints.
QImage Grab(CPageView& view) { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

class PageView : public ::testing::Test {
 protected:
  void SetUp() override {
    m_view.resize(600, 500);
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
  }
  QRgb Dark() const { return m_view.palette().color(QPalette::Dark).rgb(); }
  CPageView m_view;
};

TEST_F(PageView, WithoutImageAllIsDark) {
  EXPECT_FALSE(m_view.HasBitmap());
  EXPECT_EQ(m_view.LogicalSize(), QSize(11, 11));
  const QImage grabbed = Grab(m_view);
  for (int y = 0; y < grabbed.height(); y += 7) {
    for (int x = 0; x < grabbed.width(); x += 7) ASSERT_EQ(grabbed.pixel(x, y), Dark()) << x << "," << y;
  }
}

TEST_F(PageView, LogicalSizeAndTheTwoScales) {
  QSignalSpy zoomed(&m_view, &CPageView::zoomChanged);
  m_view.SetZoomScale(2.0f);
  EXPECT_EQ(zoomed.count(), 1);
  m_view.SetBitmap(Solid(1000, 800), 200);
  EXPECT_EQ(m_view.LogicalSize(), QSize(500, 400));
  EXPECT_EQ(m_view.BitmapSize(), QSize(1000, 800));
  EXPECT_EQ(m_view.RenderedZoom(), 200u);
  EXPECT_EQ(m_view.PageRect().size(), QSize(1000, 800));
  // Larger than the view: drawn from the top-left corner.
  QImage grabbed = Grab(m_view);
  EXPECT_EQ(grabbed.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(grabbed.pixel(grabbed.width() - 1, grabbed.height() - 1), qRgb(255, 0, 0));
  EXPECT_EQ(m_view.horizontalScrollBar()->maximum(), 1000 - m_view.viewport()->width());
  // At 1.0 it shows halved until the next render, centred.
  m_view.SetZoomScale(1.0f);
  EXPECT_EQ(zoomed.count(), 2);
  const QRect page = m_view.PageRect();
  EXPECT_EQ(page.size(), QSize(500, 400));
  grabbed = Grab(m_view);
  const int w = grabbed.width();
  const int h = grabbed.height();
  EXPECT_EQ(page.left(), w / 2 - 250);
  EXPECT_EQ(page.top(), h / 2 - 200);
  EXPECT_EQ(grabbed.pixel(page.left(), page.top()), qRgb(255, 0, 0));
  EXPECT_EQ(grabbed.pixel(page.right(), page.bottom()), qRgb(255, 0, 0));
  EXPECT_EQ(grabbed.pixel(page.left() - 1, page.top()), Dark());
  EXPECT_EQ(grabbed.pixel(page.right() + 1, page.bottom()), Dark());
  EXPECT_EQ(grabbed.pixel(page.left(), page.bottom() + 1), Dark());
}

// Every pixel differs from its neighbours across and down.
QImage Patterned(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 37) & 0xFF, (y * 53) & 0xFF, ((x + y) * 11) & 0xFF));
  }
  return image;
}

TEST_F(PageView, RenderForTheCurrentScaleIsDrawnPixelForPixel) {
  // Sizes that do not come back from the whole percent: 547 x 707 at 66 % has
  // a logical size of 829 x 1071, which at 0.66 is 547.14 x 706.86.
  struct SCase {
    float scale;
    unsigned percent;
    QSize size;
  };
  for (const SCase& c : {SCase{0.66f, 66, {547, 707}}, SCase{0.75f, 75, {250, 343}}, SCase{0.29f, 29, {97, 133}},
                         SCase{2.0f, 200, {667, 915}}}) {
    SCOPED_TRACE(c.percent);
    m_view.SetZoomScale(c.scale);
    m_view.SetBitmap(Patterned(c.size.width(), c.size.height()), c.percent);
    for (const QPoint offset : {QPoint(0, 0), QPoint(100000, 100000)}) {
      m_view.SetScrollOffset(offset);
      const QRect page = m_view.PageRect();
      ASSERT_EQ(page.size(), c.size) << page.width() << " x " << page.height();
      const QImage grabbed = Grab(m_view);
      const QRect shown = page.intersected(grabbed.rect());
      ASSERT_FALSE(shown.isEmpty());
      // A page larger than the view starts at its edge, and its far edge meets
      // the view's at the end of the scroll range.
      const QPoint edge = offset.isNull() ? page.topLeft() : page.bottomRight();
      const QPoint viewEdge = offset.isNull() ? QPoint(0, 0) : grabbed.rect().bottomRight();
      if (page.width() > grabbed.width()) { EXPECT_EQ(edge.x(), viewEdge.x()); }
      if (page.height() > grabbed.height()) { EXPECT_EQ(edge.y(), viewEdge.y()); }
      const QImage image = m_view.Image().convertToFormat(QImage::Format_RGB32);
      for (int y = shown.top(); y <= shown.bottom(); ++y) {
        for (int x = shown.left(); x <= shown.right(); ++x) {
          ASSERT_EQ(grabbed.pixel(x, y), image.pixel(x - page.left(), y - page.top())) << x << "," << y;
        }
      }
      if (page.right() + 1 < grabbed.width()) { EXPECT_EQ(grabbed.pixel(page.right() + 1, shown.top()), Dark()); }
      if (page.bottom() + 1 < grabbed.height()) { EXPECT_EQ(grabbed.pixel(shown.left(), page.bottom() + 1), Dark()); }
    }
  }
  // While the render for a new scale is pending, the same image is scaled.
  m_view.SetZoomScale(1.0f);
  EXPECT_EQ(m_view.PageRect().size(), QSize(334, 458));
}

TEST_F(PageView, ZeroZoomKeepsThePlaceholderSize) {
  m_view.SetBitmap(Solid(30, 20), 0);
  EXPECT_TRUE(m_view.HasBitmap());
  EXPECT_EQ(m_view.BitmapSize(), QSize(30, 20));
  EXPECT_EQ(m_view.LogicalSize(), QSize(11, 11));
  m_view.SetBitmap(QImage(), 100);
  EXPECT_FALSE(m_view.HasBitmap());
  EXPECT_TRUE(m_view.Image().isNull());
}

TEST_F(PageView, NewImageKeepsTheOffsetAsFarAsItCan) {
  m_view.SetBitmap(Solid(2000, 2000), 100);
  m_view.SetScrollOffset(QPoint(700, 900));
  EXPECT_EQ(m_view.ScrollOffset(), QPoint(700, 900));
  m_view.SetBitmap(Solid(2000, 2000, Qt::blue), 100);
  EXPECT_EQ(m_view.ScrollOffset(), QPoint(700, 900));
  // A smaller image: clamped to the new range.
  m_view.SetBitmap(Solid(1000, 1200), 100);
  EXPECT_EQ(m_view.ScrollOffset().x(), m_view.horizontalScrollBar()->maximum());
  EXPECT_EQ(m_view.ScrollOffset().y(), m_view.verticalScrollBar()->maximum());
  EXPECT_EQ(Grab(m_view).pixel(0, 0), qRgb(255, 0, 0));
}

TEST_F(PageView, ClientSizeSignalOnlyForRealResizes) {
  QSignalSpy resized(&m_view, &CPageView::clientSizeChanged);
  m_view.SetBitmap(Solid(2000, 2000), 100);  // bars come
  m_view.SetBitmap(Solid(10, 10), 100);      // and go
  QApplication::processEvents();
  EXPECT_EQ(resized.count(), 0);
  m_view.resize(500, 400);
  QApplication::processEvents();
  EXPECT_EQ(resized.count(), 1);
}

}  // namespace
}  // namespace Korv
