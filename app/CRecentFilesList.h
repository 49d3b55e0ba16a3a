// The popup list of recent documents: newest first, so row r stands for the
// recent-file command 57616 + r. Enter or a double click chooses the selected
// row; losing the focus hides it and remembers its size; it is resized only at
// its bottom-right grip.
#pragma once

#include <QListWidget>
#include <QSize>
#include <QStringList>

#include "com/WinTypes.h"

class QSizeGrip;

namespace Korv {

class CRecentFilesList : public QListWidget {
  Q_OBJECT

 public:
  explicit CRecentFilesList(QWidget* parent = nullptr);

  // Fills the rows from the entries (oldest first), newest on top, and selects
  // row 0.
  void Fill(const QStringList& entriesOldestFirst);
  // Shows the popup at a global position with its remembered size.
  void ShowAt(const QPoint& globalPosition);
  // Chooses the selected row: hides the popup and reports its command.
  void Choose();

  QSize RememberedSize() const { return m_size; }

 signals:
  void commandChosen(UINT command);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize m_size{200, 150};
  QSizeGrip* m_grip = nullptr;
};

}  // namespace Korv
