/*
 * Turns page names into PageContent lines: Emit formats one line per call and passes it to the
 * base's WritePiece, while the base constructor receives the tags that enclose the part.
 */
#include "CFixedDocumentEmitter.h"

#include "CException.h"
#include "XmlEscape.h"

namespace Korv {

CFixedDocumentEmitter::CFixedDocumentEmitter()
    : CXPSPartEmitter(kStartTag, kEndTag) {}

CFixedDocumentEmitter::~CFixedDocumentEmitter() = default;

CStringA CFixedDocumentEmitter::FormatLine(const char* source) {
  CStringA line = "\t<PageContent Source=\"";
  line += EscapeXmlAttribute(Rooted(source));
  line += "\"/>\r\n";
  return line;
}

HRESULT CFixedDocumentEmitter::Emit(const char* source) {
  if (m_archive == nullptr) return E_POINTER;
  KORV_TRY {
    WritePiece(FormatLine(source));
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
