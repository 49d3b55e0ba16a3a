#include "CPageView.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Korv {

CPageView::CPageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::StyledPanel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(false);
  SetBitmap(QImage(), 100);
}

void CPageView::SetBitmap(QImage image, unsigned zoomPercent) {
  const QPoint offset = ScrollOffset();
  m_image = std::move(image);
  m_hasBitmap = !m_image.isNull();
  m_renderedZoom = zoomPercent;
  const int placeholder = static_cast<int>(m_minZoomScale * 100 + 1);
  m_bitmapWidth = m_bitmapHeight = m_logicalWidth = m_logicalHeight = placeholder;
  if (m_hasBitmap) {
    m_bitmapWidth = m_image.width();
    m_bitmapHeight = m_image.height();
    const float z = static_cast<float>(zoomPercent) / 100.0f;
    if (z != 0) {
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

void CPageView::UpdateScrollRange() {
  const int scrollWidth = static_cast<int>(m_logicalWidth * m_zoomScale);
  const int scrollHeight = static_cast<int>(m_logicalHeight * m_zoomScale);
  const QSize client = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, scrollWidth - client.width()));
  horizontalScrollBar()->setPageStep(std::max(1, client.width()));
  horizontalScrollBar()->setSingleStep(std::max(1, client.width() / 20));
  verticalScrollBar()->setRange(0, std::max(0, scrollHeight - client.height()));
  verticalScrollBar()->setPageStep(std::max(1, client.height()));
  verticalScrollBar()->setSingleStep(std::max(1, client.height() / 20));
}

QRect CPageView::PageRect() const {
  // In logical units: the client size as the current scale maps it, the page
  // centred in it (integer halves), or at 0 when it is larger.
  const QSize client = viewport()->size();
  const double scale = m_zoomScale > 0 ? m_zoomScale : 1.0;
  const int clientWidth = static_cast<int>(client.width() / scale);
  const int clientHeight = static_cast<int>(client.height() / scale);
  const int left = m_logicalWidth > clientWidth ? 0 : clientWidth / 2 - m_logicalWidth / 2;
  const int top = m_logicalHeight > clientHeight ? 0 : clientHeight / 2 - m_logicalHeight / 2;
  const QPoint offset = ScrollOffset();
  // Device pixels: each logical unit is `scale` pixels, less the scroll offset.
  const int x = static_cast<int>(std::lround(left * scale)) - offset.x();
  const int y = static_cast<int>(std::lround(top * scale)) - offset.y();
  return QRect(x, y, static_cast<int>(m_logicalWidth * scale), static_cast<int>(m_logicalHeight * scale));
}

bool CPageView::event(QEvent* event) {
  const bool handled = QAbstractScrollArea::event(event);
  if (event->type() == QEvent::Resize) {
    const QSize client = SizeWithoutBars();
    if (client != m_lastClientSize) {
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
  if (target.size() == m_image.size()) {
    painter.drawImage(target.topLeft(), m_image);
  } else {
    painter.drawImage(target, m_image);
  }
}

void CPageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRange();
}

void CPageView::scrollContentsBy(int, int) { viewport()->update(); }

}  // namespace Korv
