/*
 * Turns document names into DocumentReference lines: Emit refuses a missing archive before any
 * formatting, then passes one line per call to the base's WritePiece, between the tags given to
 * the base at construction.
 */
#include "CFixedDocumentSequenceEmitter.h"

#include "CException.h"
#include "XmlEscape.h"

namespace Korv {

CFixedDocumentSequenceEmitter::CFixedDocumentSequenceEmitter()
    : CXPSPartEmitter(kStartTag, kEndTag) {}

CFixedDocumentSequenceEmitter::~CFixedDocumentSequenceEmitter() = default;

CStringA CFixedDocumentSequenceEmitter::FormatLine(const char* source) {
  CStringA line = "\t<DocumentReference Source=\"";
  line += EscapeXmlAttribute(Rooted(source));
  line += "\"/>\r\n";
  return line;
}

HRESULT CFixedDocumentSequenceEmitter::Emit(const char* source) {
  if (m_archive == nullptr) return E_POINTER;
  KORV_TRY {
    WritePiece(FormatLine(source));
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
