// The page-number dialog: the current page and "/ count"; OK refuses a number
// above the page count with an error box and stays open. 0 passes here; the
// frame refuses it.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace Korv {

class CGoToPageDialog : public QDialog {
  Q_OBJECT

 public:
  CGoToPageDialog(int pageNumber, int pageCount, QWidget* parent = nullptr);

  int PageNumber() const { return m_pageNumber; }
  QLineEdit* Edit() const { return m_edit; }
  QLabel* CountLabel() const { return m_count; }

  void accept() override;

 private:
  int m_pageNumber;
  int m_pageCount;
  QLineEdit* m_edit;
  QLabel* m_count;
};

}  // namespace Korv
