/*
 * Holds the helpers of the part base that do not depend on its template parameter.
 */
#include "CXPSPartBase.h"

#include "CPrintWriteStream.h"
#include "PartNames.h"

namespace Korv {

HRESULT PartNameToUri(const char* name, BSTR* uri) {
  if (name == nullptr || uri == nullptr) return E_POINTER;
  // "//a/b" and "a/b" both give "/a/b", and an empty name gives "/"; the out stays null when a
  // step fails.
  KORV_TRY {
    *uri = nullptr;
    while (*name == '/') ++name;
    CStringA text(name);
    text.Insert(0, '/');
    BSTR made = AnsiToBstr(text.GetString());
    KORV_CHECK(made != nullptr, E_OUTOFMEMORY);
    *uri = made;
  }
  KORV_CATCH_RETURN
}

void CreatePartWriteStream(IXPSWriteStream** stream) {
  KORV_CHECK_POINTER(stream);
  *stream = new CPrintWriteStream();
}

}  // namespace Korv
