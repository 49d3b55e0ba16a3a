// FixedDocumentSequence markup as interleaved pieces: one DocumentReference
// line per fixed document.
#pragma once

#include "CXPSPartEmitter.h"

namespace Korv {

class CFixedDocumentSequenceEmitter : public CXPSPartEmitter {
 public:
  // The part's start and closing lines, shared with the writers of whole parts.
  static constexpr char kStartTag[] = "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\r\n";
  static constexpr char kEndTag[] = "</FixedDocumentSequence>\r\n";

  CFixedDocumentSequenceEmitter();
  ~CFixedDocumentSequenceEmitter() override;

  // Writes the DocumentReference of source ("/" put in front when missing, a null
  // source counting as empty), escaped for the attribute. E_POINTER without an
  // archive.
  virtual HRESULT Emit(const char* source);

  // The DocumentReference line of source, as Emit writes it.
  static CStringA FormatLine(const char* source);
};

}  // namespace Korv
