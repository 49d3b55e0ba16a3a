// "[Content_Types].xml" as interleaved pieces: one Override line per part
// name, each name once in the emitter's life (names compared as the write
// archive compares them).
#pragma once

#include <set>
#include <string>

#include "CXPSPartEmitter.h"
#include "EXPSContentType.h"

namespace Korv {

class CContentTypesEmitter : public CXPSPartEmitter {
 public:
  // The part's start and closing lines, shared with the writers of whole parts.
  static constexpr char kStartTag[] = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\r\n";
  static constexpr char kEndTag[] = "</Types>\r\n";

  CContentTypesEmitter();
  ~CContentTypesEmitter() override;

  // Writes the Override of partName unless the name is registered or type is
  // 22 (both S_OK, nothing written). The name is registered only once its
  // line was written. E_POINTER without an archive, for a null name or a
  // type above 22.
  virtual HRESULT Emit(const char* partName, EXPSContentType type);

  bool IsRegistered(const char* partName) const;

 private:
  std::set<std::string> m_registered;
};

}  // namespace Korv
