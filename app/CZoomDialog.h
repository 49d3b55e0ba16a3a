// The custom zoom dialog: the current zoom in percent (" 75%"), the allowed
// range ("[10% - 1000%]"); OK refuses a number outside the range with an error
// box and stays open.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace Korv {

class CZoomDialog : public QDialog {
  Q_OBJECT

 public:
  CZoomDialog(double zoomScale, int minimumPercent, int maximumPercent, QWidget* parent = nullptr);

  double ZoomScale() const { return m_zoomScale; }
  QLineEdit* Edit() const { return m_edit; }
  QLabel* RangeLabel() const { return m_range; }

  void accept() override;

 private:
  double m_zoomScale;
  int m_minimum;
  int m_maximum;
  QLineEdit* m_edit;
  QLabel* m_range;
};

}  // namespace Korv
