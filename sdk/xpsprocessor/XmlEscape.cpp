/*
 * Builds the escaped text in a separate string, one source byte at a time, so an ampersand it
 * writes is never escaped again.
 */
#include "XmlEscape.h"

namespace Korv {

CStringA EscapeXmlAttribute(const CStringA& text) {
  CStringA result;
  for (const char ch : text.View()) {
    switch (ch) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      default:
        result += ch;
        break;
    }
  }
  return result;
}

}  // namespace Korv
