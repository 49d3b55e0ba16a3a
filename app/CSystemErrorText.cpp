/*
 * Stores the system's message for a code, leaving the string null, not merely empty, when there is
 * none.
 */
#include "CSystemErrorText.h"

#include "com/ErrorText.h"

namespace Korv {

CSystemErrorText::CSystemErrorText(HRESULT hr) : m_hr(hr) {
  const std::u16string text = GetErrorText(hr);
  if (!text.empty()) m_text = CutLineBreak(QString::fromStdU16String(text));
}

QString CSystemErrorText::CutLineBreak(const QString& text) {
  QString result = text;
  if (result.size() > 1 && result.endsWith(QLatin1Char('\n'))) {
    // Measured before the chop: "Hi\r\n" becomes "Hi", but "\r\n" alone keeps its "\r", and a lone
    // "\n" stays whole.
    const bool longer = result.size() > 2;
    result.chop(1);
    if (longer && result.endsWith(QLatin1Char('\r'))) result.chop(1);
  }
  return result;
}

QString CSystemErrorText::DisplayText() const {
  return m_text.isNull() ? QStringLiteral("Unknown error") : m_text;
}

}  // namespace Korv
