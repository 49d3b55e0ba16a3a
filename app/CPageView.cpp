/*
 * Draws a page image in a scroll area, deriving the scroll ranges, the centring and the painting
 * from one drawn size so that they agree. A new image or scale first changes the stored state,
 * then the scroll ranges, and then asks for a repaint; a resize of the viewport recomputes the
 * ranges as well. Painting just reads this state, so it has to be complete before control returns
 * to the event loop.
 */
#include "CPageView.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace Korv {

CPageView::CPageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::StyledPanel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Dark);
  // paintEvent fills the whole viewport itself, so Qt need not clear it first.
  viewport()->setAutoFillBackground(false);
  SetBitmap(QImage(), 100);
}

void CPageView::SetBitmap(QImage image, unsigned zoomPercent) {
  // Saved before the ranges change, because setRange clamps the bars' values and the old position
  // would be lost.
  const QPoint offset = ScrollOffset();
  m_image = std::move(image);
  m_hasBitmap = !m_image.isNull();
  m_renderedZoom = zoomPercent;
  // The smallest scale 0.1 gives 11, so even at that zoom the placeholder is 11 × 0.1, truncated
  // to 1 pixel and not to 0.
  const int placeholder = static_cast<int>(m_minZoomScale * 100 + 1);
  m_bitmapWidth = m_bitmapHeight = m_logicalWidth = m_logicalHeight = placeholder;
  if (m_hasBitmap) {
    m_bitmapWidth = m_image.width();
    m_bitmapHeight = m_image.height();
    const float z = static_cast<float>(zoomPercent) / 100.0f;
    if (z != 0) {
      // The size at 100 percent, rounded: 300 pixels rendered at 150 percent give 200. A percent
      // of 0 keeps the placeholder instead of dividing by zero.
      m_logicalWidth = static_cast<int>(m_bitmapWidth / z + 0.5f);
      m_logicalHeight = static_cast<int>(m_bitmapHeight / z + 0.5f);
    }
  }
  if (m_logicalWidth == 0 && m_logicalHeight == 0) m_logicalWidth = m_logicalHeight = 1;
  UpdateScrollRange();
  SetScrollOffset(offset);
  viewport()->update();
}

void CPageView::SetZoomScale(float scale) {
  m_zoomScale = scale;
  UpdateScrollRange();
  viewport()->update();
  emit zoomChanged();
}

QPoint CPageView::ScrollOffset() const {
  return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void CPageView::SetScrollOffset(QPoint offset) {
  horizontalScrollBar()->setValue(offset.x());
  verticalScrollBar()->setValue(offset.y());
  viewport()->update();
}

bool CPageView::ShowsRenderedZoom() const {
  // Whole percents are compared, not floats: a scale of 1.254 matches an image rendered at 125.
  return m_hasBitmap && ZoomPercentOf(m_zoomScale) == static_cast<long long>(m_renderedZoom);
}

QSize CPageView::DrawnSize() const {
  if (ShowsRenderedZoom()) return m_image.size();
  const double scale = m_zoomScale;
  return {static_cast<int>(m_logicalWidth * scale), static_cast<int>(m_logicalHeight * scale)};
}

void CPageView::UpdateScrollRange() {
  const QSize drawn = DrawnSize();
  const QSize client = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, drawn.width() - client.width()));
  horizontalScrollBar()->setPageStep(std::max(1, client.width()));
  horizontalScrollBar()->setSingleStep(std::max(1, client.width() / 20));
  verticalScrollBar()->setRange(0, std::max(0, drawn.height() - client.height()));
  verticalScrollBar()->setPageStep(std::max(1, client.height()));
  verticalScrollBar()->setSingleStep(std::max(1, client.height() / 20));
}

QRect CPageView::PageRect() const {
  // In device pixels, from the same size as the scroll ranges: centred (integer
  // halves) when it fits, at 0 when it is larger, less the scroll offset.
  const QSize drawn = DrawnSize();
  const QSize client = viewport()->size();
  const int left = drawn.width() > client.width() ? 0 : client.width() / 2 - drawn.width() / 2;
  const int top = drawn.height() > client.height() ? 0 : client.height() / 2 - drawn.height() / 2;
  return QRect(QPoint(left, top) - ScrollOffset(), drawn);
}

bool CPageView::event(QEvent* event) {
  const bool handled = QAbstractScrollArea::event(event);
  if (event->type() == QEvent::Resize) {
    const QSize client = SizeWithoutBars();
    if (client != m_lastClientSize) {
      // Stored before the signal, so a slot that resizes the view again is compared with the new
      // size.
      m_lastClientSize = client;
      emit clientSizeChanged();
    }
  }
  return handled;
}

void CPageView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().brush(QPalette::Dark));
  if (!m_hasBitmap) return;
  const QRect target = PageRect();
  // Pixel for pixel once the image is the render for the current zoom; scaled
  // only while the render for a new zoom is pending.
  if (target.size() == m_image.size()) {
    painter.drawImage(target.topLeft(), m_image);
  } else {
    painter.drawImage(target, m_image);
  }
}

void CPageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The viewport also resizes when a scroll bar appears or goes, so the ranges follow the space
  // that is really left.
  UpdateScrollRange();
}

// Nothing is shifted when a bar moves: the repaint reads the new offset through PageRect.
void CPageView::scrollContentsBy(int, int) { viewport()->update(); }

}  // namespace Korv
