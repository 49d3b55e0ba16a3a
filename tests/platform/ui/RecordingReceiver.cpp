/*
 * Turns posted worker events into plain records that a test can inspect afterwards. A posted event
 * reaches event() only while the receiver's thread processes events, so a test posts, calls
 * DrainEvents() or SpinUntil(), and then reads the records in arrival order.
 */
#include "RecordingReceiver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <chrono>

namespace Korv::Testing {

bool CRecordingReceiver::event(QEvent* event) {
  const UINT type = static_cast<UINT>(event->type());
  // The range test relies on the worker message numbers being contiguous. Other events keep
  // QObject's handling and leave no record.
  if (type < WM_DOCUMENT_PROGRESS || type > WM_RENDER_FAILED) return QObject::event(event);
  SRecordedEvent record;
  record.type = type;
  if (type == WM_DOCUMENT_PROGRESS) {
    auto* progress = static_cast<CDocumentProgressEvent*>(event);
    record.first = progress->Finished();
    record.second = progress->PageCount();
  } else if (type == WM_RENDER_DONE) {
    auto* done = static_cast<CRenderDoneEvent*>(event);
    record.first = done->ZoomPercent();
    record.image = done->TakeImage();
  } else if (type == WM_PAGE_SIZE) {
    auto* size = static_cast<CPageSizeEvent*>(event);
    record.width = size->Width();
    record.height = size->Height();
  }
  m_events.push_back(std::move(record));
  return true;
}

std::size_t CRecordingReceiver::Count(UINT type) const {
  std::size_t count = 0;
  for (const SRecordedEvent& record : m_events) count += record.type == type ? 1 : 0;
  return count;
}

bool SpinUntil(const std::function<bool()>& condition) {
  // A hang guard only: far above any run, so no result depends on speed.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  // The condition is tested before the clock, so one that already holds returns true without
  // processing an event.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::yieldCurrentThread();
  }
  return true;
}

void DrainEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace Korv::Testing
