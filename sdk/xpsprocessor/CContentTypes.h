// The content handler of "[Content_Types].xml" and the package's content-type
// model: Default declarations by extension, Override declarations by part
// name, and the table of the known content types.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "CSaxHandler.h"
#include "EXPSContentType.h"

namespace Korv {

class CContentTypes : public CSaxHandler {
 public:
  static constexpr LONG kDefault = 0;
  static constexpr LONG kOverride = 1;
  static constexpr int kTypeCount = 22;

  // The folder is "/": relative part names resolve against the package root.
  CContentTypes();
  ~CContentTypes() override;

  // Default (Extension, ContentType) and Override (PartName, ContentType)
  // elements are stored; other elements are ignored.
  HRESULT startElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                       const WCHAR* qName, int qNameLength, ISAXAttributes* attributes) override;
  // Declarations are never forgotten: S_OK.
  HRESULT Clear() override;
  // E_NOTIMPL: the content types reference no parts.
  HRESULT GetTargets(SPartNameList* list) override;

  // S_OK when the declared type of name is expected, E_FAIL when it differs,
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when no declaration applies. A piece
  // name is looked up as it stands.
  virtual HRESULT CheckContentType(const char* name, EXPSContentType expected);
  // The declared type of name (a piece name is looked up by its part name);
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND), with *type untouched, when no
  // declaration applies.
  virtual HRESULT GetContentType(const char* name, EXPSContentType* type);

  // The index of a content-type string, ASCII case ignored; 22 when unknown.
  // E_POINTER for a null string or out pointer, E_INVALIDARG for an empty one.
  static HRESULT ContentTypeFromName(const char* text, EXPSContentType* type);
  // The index of a wide content-type string, compared exactly; 22 when unknown.
  // False for a null string or out pointer.
  static bool ContentTypeFromString(const WCHAR* text, EXPSContentType* type);
  // The table's string for 0..21; false for any other index or a null out.
  static bool ContentTypeString(EXPSContentType type, const char** text);
  // The Override line of one part, with the name and type escaped for the
  // attribute: E_POINTER for a null name or out or an index above 22,
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) for 22.
  static HRESULT FormatOverride(const char* name, EXPSContentType type, CStringA* line);

 private:
  using CKey = std::pair<CStringA, LONG>;

  void Declare(const CStringA& name, LONG kind, EXPSContentType type);
  // The type declared for (name, kind): the exact key, else the byte-order
  // first declaration of that kind whose name matches with ASCII case
  // ignored, else 22.
  EXPSContentType Lookup(const CStringA& name, LONG kind) const;
  // Shared by the two lookups: override by name, then default by extension.
  EXPSContentType Find(CStringA name) const;
  void ReadDeclaration(ISAXAttributes* attributes, const char* nameAttribute, LONG kind);

  std::map<CKey, EXPSContentType> m_declarations;
  // For the case-ignoring fallback: the ASCII-folded name and kind give the
  // byte-order first declared name of that fold.
  std::map<std::pair<std::string, LONG>, CStringA> m_folded;
};

}  // namespace Korv
