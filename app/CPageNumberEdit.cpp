/*
 * A line edit for page numbers that accepts up to nine digits and emits pageEntered on Return or
 * Enter, but only when the number differs from the last one reported.
 */
#include "CPageNumberEdit.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace Korv {

CPageNumberEdit::CPageNumberEdit(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(9);
  setAlignment(Qt::AlignCenter);
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
}

// Reads leading digits and stops at the first other character; empty text gives 0. Larger values
// are held at the int maximum.
int CPageNumberEdit::NumberOf(const QString& text) {
  long long number = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
    number = number * 10 + (c.unicode() - u'0');
    if (number > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int>(number);
}

bool CPageNumberEdit::event(QEvent* event) {
  // Accepting the override makes Qt deliver these keys to the edit as ordinary key presses, so
  // they move the cursor instead of triggering a shortcut.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      switch (key->key()) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
          event->accept();
          return true;
        default:
          break;
      }
    }
  }
  return QLineEdit::event(event);
}

void CPageNumberEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const int number = NumberOf(text());
    if (number != m_lastReported) {
      // Stored before the signal, so a receiver may change it.
      m_lastReported = number;
      emit pageEntered(number);
    }
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace Korv
