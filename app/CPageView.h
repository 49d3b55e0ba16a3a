// The scrolling, zooming view of the last rendered page. It owns the page
// image and shows it in two scales at once: the image was rendered at some
// whole zoom percent, while the view draws at its current zoom scale, which the
// frame changes as soon as the user zooms. Once the image is the render for the
// current scale (its percent is the scale's, rounded), it is drawn at its own
// size, pixel for pixel. Until then the logical size (image size / rendered
// zoom) times the current scale is the drawn size, so the image is stretched or
// shrunk while the render for the new zoom is pending. The scroll ranges and the
// centring use the drawn size: the page is centred when smaller than the view,
// and starts at the left or top edge when larger.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QSize>

namespace Korv {

class CPageView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit CPageView(QWidget* parent = nullptr);

  // Takes over image (a null image for none) rendered at zoomPercent. The
  // scroll offset is kept as far as the new size allows.
  void SetBitmap(QImage image, unsigned zoomPercent);
  bool HasBitmap() const { return m_hasBitmap; }
  const QImage& Image() const { return m_image; }
  unsigned RenderedZoom() const { return m_renderedZoom; }
  QSize BitmapSize() const { return {m_bitmapWidth, m_bitmapHeight}; }
  QSize LogicalSize() const { return {m_logicalWidth, m_logicalHeight}; }

  float ZoomScale() const { return m_zoomScale; }
  // The whole percent a scale is rendered at: scale × 100 rounded.
  static long long ZoomPercentOf(double scale) { return static_cast<long long>(scale * 100 + 0.5); }
  // Sets the current scale (not clamped: the frame keeps it in range); the
  // scroll offset is left as it is, within the new range.
  void SetZoomScale(float scale);
  float MinZoomScale() const { return m_minZoomScale; }
  float MaxZoomScale() const { return m_maxZoomScale; }
  float ZoomStep() const { return m_zoomStep; }

  QPoint ScrollOffset() const;
  void SetScrollOffset(QPoint offset);

  // The view's size without scroll bars: the client area when no bar shows.
  QSize SizeWithoutBars() const { return contentsRect().size(); }
  // Where the page is drawn in viewport coordinates.
  QRect PageRect() const;

 signals:
  // After every change of the zoom scale.
  void zoomChanged();
  // After the size without scroll bars changed (resizes, not bars coming and going).
  void clientSizeChanged();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // Whether the image on show is the render for the current scale.
  bool ShowsRenderedZoom() const;
  // The size the page is drawn at, in device pixels.
  QSize DrawnSize() const;
  void UpdateScrollRange();

  QImage m_image;
  unsigned m_renderedZoom = 100;
  float m_zoomScale = 1.0f;
  float m_minZoomScale = 0.1f;
  float m_zoomStep = 0.1f;
  float m_maxZoomScale = 10.0f;
  bool m_hasBitmap = false;
  int m_bitmapWidth = 1;
  int m_bitmapHeight = 1;
  int m_logicalWidth = 1;
  int m_logicalHeight = 1;
  QSize m_lastClientSize;
};

}  // namespace Korv
