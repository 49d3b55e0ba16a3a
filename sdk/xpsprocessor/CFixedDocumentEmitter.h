// FixedDocument markup as interleaved pieces: one PageContent line per page.
#pragma once

#include "CXPSPartEmitter.h"

namespace Korv {

class CFixedDocumentEmitter : public CXPSPartEmitter {
 public:
  // The part's start and closing lines, shared with the writers of whole parts.
  static constexpr char kStartTag[] = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\r\n";
  static constexpr char kEndTag[] = "</FixedDocument>\r\n";

  CFixedDocumentEmitter();
  ~CFixedDocumentEmitter() override;

  // Writes the PageContent of source ("/" put in front when missing, a null
  // source counting as empty), escaped for the attribute. E_POINTER without an
  // archive.
  virtual HRESULT Emit(const char* source);

  // The PageContent line of source, as Emit writes it.
  static CStringA FormatLine(const char* source);
};

}  // namespace Korv
