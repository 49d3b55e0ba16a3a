/*
 * Shows recent paths in a popup and turns the chosen row into a command. Just the row number is
 * reported, so the list given to Fill must still be in the same order when the command is looked
 * up.
 */
#include "CRecentFilesList.h"

#include <QKeyEvent>
#include <QSizeGrip>

#include "Resources.h"

namespace Korv {

CRecentFilesList::CRecentFilesList(QWidget* parent) : QListWidget(parent) {
  setWindowFlags(Qt::Popup);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_grip = new QSizeGrip(this);
  resize(m_size);
}

void CRecentFilesList::Fill(const QStringList& entriesOldestFirst) {
  clear();
  for (auto it = entriesOldestFirst.crbegin(); it != entriesOldestFirst.crend(); ++it) addItem(*it);
  if (count() > 0) {
    setCurrentRow(0);
    scrollToTop();
  }
}

void CRecentFilesList::ShowAt(const QPoint& globalPosition) {
  resize(m_size);
  move(globalPosition);
  show();
  setFocus(Qt::PopupFocusReason);
}

void CRecentFilesList::Choose() {
  const int row = currentRow();
  // Without a current row, as in an empty list, nothing is reported and the popup stays open.
  if (row < 0) return;
  hide();
  // Row 2 reports 57616 + 2 = 57618. The popup is already hidden when the receiver acts.
  emit commandChosen(ID_FILE_MRU_FIRST + static_cast<UINT>(row));
}

void CRecentFilesList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Choose();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void CRecentFilesList::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  Choose();
}

void CRecentFilesList::hideEvent(QHideEvent* event) {
  m_size = size();
  QListWidget::hideEvent(event);
}

void CRecentFilesList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // A resize may come before the grip exists. Raising the grip keeps it above the scroll bar.
  if (m_grip != nullptr) {
    const QSize grip = m_grip->sizeHint();
    m_grip->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(), grip.height());
    m_grip->raise();
  }
}

}  // namespace Korv
