/*
 * Builds worker notifications on the heap and queues them with Qt, so the receiver handles them
 * later in its own thread's event loop.
 */
#include "ui/UiMessages.h"

#include <memory>
#include <new>

namespace Korv {
namespace {

template <typename TEvent, typename... TArgs>
bool Post(QObject* receiver, TArgs&&... args) {
  if (receiver == nullptr) return false;
  // The non-throwing new turns a failed event allocation into false.
  TEvent* event = new (std::nothrow) TEvent(std::forward<TArgs>(args)...);
  if (event == nullptr) return false;
  // The queue owns the event from here on.
  QCoreApplication::postEvent(receiver, event);
  return true;
}

}  // namespace

bool PostDocumentProgress(QObject* receiver, UINT finished, UINT pageCount) {
  return Post<CDocumentProgressEvent>(receiver, finished, pageCount);
}

bool PostRenderDone(QObject* receiver, UINT zoomPercent, QImage image) {
  return Post<CRenderDoneEvent>(receiver, zoomPercent, std::move(image));
}

bool PostPageSize(QObject* receiver, double width, double height) {
  return Post<CPageSizeEvent>(receiver, width, height);
}

bool PostWorkerFailed(QObject* receiver, UINT message) {
  // Other numbers are refused because a WM_RENDER_DONE sent this way would arrive as a bare QEvent
  // without its image.
  if (message != WM_DOCUMENT_FAILED && message != WM_RENDER_FAILED) return false;
  return Post<QEvent>(receiver, WorkerEventType(message));
}

}  // namespace Korv
