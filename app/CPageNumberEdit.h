// The toolbar's page-number edit: digits only, at most 9, centred. Enter
// reports the typed number (leading digits; empty is 0) only when it differs
// from the number reported last. While it has the focus the edit keeps Home,
// End, Left and Right for itself instead of letting them page.
#pragma once

#include <QLineEdit>

namespace Korv {

class CPageNumberEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CPageNumberEdit(QWidget* parent = nullptr);

  int LastReported() const { return m_lastReported; }
  // The frame sets it to the current page when it writes the edit or refuses a
  // number, so the same number can be entered again.
  void SetLastReported(int number) { m_lastReported = number; }

  // The number of a text: its leading digits, 0 when there are none.
  static int NumberOf(const QString& text);

 signals:
  void pageEntered(int number);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int m_lastReported = 0;
};

}  // namespace Korv
