// The messages the viewer's workers post to the object that stands for their
// notification window. Each keeps its window-message number as its event type,
// and every field travels by value inside the event, so nothing the worker
// later rewrites is ever read by the receiver.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>

#include "com/WinTypes.h"

#ifndef WM_USER
#define WM_USER 0x0400u
#endif

// wParam-like fields: finished (0 a page was added, 1 parsing ended), page count.
inline constexpr UINT WM_DOCUMENT_PROGRESS = WM_USER + 1002;
// No fields: the receiver reads the document worker's stored HRESULT.
inline constexpr UINT WM_DOCUMENT_FAILED = WM_USER + 1003;
// Zoom percent and the rendered image, which the receiver then owns.
inline constexpr UINT WM_RENDER_DONE = WM_USER + 1004;
// Page width and height after rotation.
inline constexpr UINT WM_PAGE_SIZE = WM_USER + 1005;
// No fields: the receiver reads the render worker's stored HRESULT.
inline constexpr UINT WM_RENDER_FAILED = WM_USER + 1006;

namespace Korv {

inline QEvent::Type WorkerEventType(UINT message) { return static_cast<QEvent::Type>(message); }

class CDocumentProgressEvent final : public QEvent {
 public:
  CDocumentProgressEvent(UINT finished, UINT pageCount)
      : QEvent(WorkerEventType(WM_DOCUMENT_PROGRESS)), m_finished(finished), m_pageCount(pageCount) {}
  UINT Finished() const { return m_finished; }
  UINT PageCount() const { return m_pageCount; }

 private:
  UINT m_finished;
  UINT m_pageCount;
};

class CRenderDoneEvent final : public QEvent {
 public:
  CRenderDoneEvent(UINT zoomPercent, QImage image)
      : QEvent(WorkerEventType(WM_RENDER_DONE)), m_zoomPercent(zoomPercent), m_image(std::move(image)) {}
  UINT ZoomPercent() const { return m_zoomPercent; }
  const QImage& Image() const { return m_image; }
  // Hands the image over to the receiver, leaving a null image behind.
  QImage TakeImage() { return std::exchange(m_image, QImage()); }

 private:
  UINT m_zoomPercent;
  QImage m_image;
};

class CPageSizeEvent final : public QEvent {
 public:
  CPageSizeEvent(double width, double height)
      : QEvent(WorkerEventType(WM_PAGE_SIZE)), m_width(width), m_height(height) {}
  double Width() const { return m_width; }
  double Height() const { return m_height; }

 private:
  double m_width;
  double m_height;
};

// Each posts one event to the receiver's thread and returns at once; false (and
// nothing posted) for a null receiver or when the event cannot be made.
bool PostDocumentProgress(QObject* receiver, UINT finished, UINT pageCount);
bool PostRenderDone(QObject* receiver, UINT zoomPercent, QImage image);
bool PostPageSize(QObject* receiver, double width, double height);
// The two failure messages, which carry nothing; any other message number is
// refused (false).
bool PostWorkerFailed(QObject* receiver, UINT message);

}  // namespace Korv
