// A receiver that keeps a copy of every worker event posted to it, in order,
// and helpers that spin the event loop until a condition holds. The bound on a
// wait only ends a test that hangs; nothing is timed.
#pragma once

#include <QObject>
#include <QImage>

#include <functional>
#include <vector>

#include "ui/UiMessages.h"

namespace Korv::Testing {

struct SRecordedEvent {
  UINT type = 0;
  UINT first = 0;    // finished, or zoom percent
  UINT second = 0;   // page count
  double width = 0;  // page size
  double height = 0;
  QImage image;
};

class CRecordingReceiver : public QObject {
 public:
  bool event(QEvent* event) override;

  const std::vector<SRecordedEvent>& Events() const { return m_events; }
  std::size_t Count(UINT type) const;
  void Clear() { m_events.clear(); }

 private:
  std::vector<SRecordedEvent> m_events;
};

// Processes posted events until condition() holds; false when the bound (many
// minutes of spinning) ran out first.
bool SpinUntil(const std::function<bool()>& condition);
// Delivers everything already posted.
void DrainEvents();

}  // namespace Korv::Testing
