// An in-memory resource provider for tests and the fuzz driver: parts by
// absolute name with their bytes, kind and folder; it counts what it is asked
// and records the base URIs it was given.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CUnknownImplT.h"
#include "IResourceProvider.h"

namespace Korv {

class CFakeResourceProvider final : public CUnknownImplT<IResourceProvider, IID_IResourceProvider> {
 public:
  struct SPart {
    std::vector<std::uint8_t> bytes;
    EXPSResourceKind kind = ResourceKind_Other;
    std::u16string folder;  // reported as is; defaults to the name's folder
  };

  // name: an absolute part name ("/Resources/a.dict").
  void AddPart(const std::u16string& name, std::vector<std::uint8_t> bytes, EXPSResourceKind kind);
  void AddPart(const std::u16string& name, const std::string& text, EXPSResourceKind kind);
  SPart* FindPart(const std::u16string& name);

  // The absolute, normalised name that OpenPart looks up for uri and base.
  static HRESULT ResolveName(const WCHAR* uri, const WCHAR* base, std::u16string* name);

  // Resolves uri against base (uri beginning with "/" stands alone) and
  // normalises it; an absent part gives missingResult.
  HRESULT OpenPart(const WCHAR* uri, const WCHAR* base, EXPSResourceKind* kind, IStream** stream,
                   BSTR* folder) override;
  HRESULT GetBuiltInProfile(int index, IStream** stream) override;

  std::map<std::u16string, int> opens;  // by resolved name
  int openCount = 0;
  int builtInCount = 0;
  std::vector<std::u16string> bases;  // as given to OpenPart ("<null>" for null)
  HRESULT missingResult = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // Part names compared without regard to ASCII case, as in a package. Set
  // before the first part is added.
  bool ignoreCase = false;

 private:
  std::u16string Key(const std::u16string& name) const;

  std::map<std::u16string, SPart> m_parts;
};

}  // namespace Korv
