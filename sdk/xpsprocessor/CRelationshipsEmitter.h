// A relationship part as interleaved pieces: one Relationship line per call,
// with the Ids R0, R1, ... of the part; Close starts the numbering over for
// the next part.
#pragma once

#include "CXPSPartEmitter.h"
#include "EXPSRelationshipType.h"

namespace Korv {

class CRelationshipsEmitter : public CXPSPartEmitter {
 public:
  // The part's start and closing lines, shared with the writers of whole parts.
  static constexpr char kStartTag[] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\r\n";
  static constexpr char kEndTag[] = "</Relationships>\r\n";

  CRelationshipsEmitter();
  ~CRelationshipsEmitter() override;

  // Type 14 writes nothing (S_OK). E_POINTER without an archive, for a null
  // target or a type above 14. The Id number moves on only when the line was
  // written.
  virtual HRESULT Emit(const char* target, EXPSRelationshipType type);
  HRESULT Close() override;

 private:
  ULONG m_number = 0;
};

}  // namespace Korv
