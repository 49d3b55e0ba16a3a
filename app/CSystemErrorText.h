// The system's text of an HRESULT for an error box: one trailing line break
// cut ("\n", and a "\r" before it when the text is longer than two
// characters), or "Unknown error" when the system has no text.
#pragma once

#include <QString>

#include "com/WinTypes.h"

namespace Korv {

class CSystemErrorText {
 public:
  explicit CSystemErrorText(HRESULT hr);

  // Null when the system has no text for the code.
  const QString& Text() const { return m_text; }
  bool HasText() const { return !m_text.isNull(); }
  // The text, or "Unknown error".
  QString DisplayText() const;

  // The one line break cut from a system text.
  static QString CutLineBreak(const QString& text);

 private:
  HRESULT m_hr;
  QString m_text;
};

}  // namespace Korv
