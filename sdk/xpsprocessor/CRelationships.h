// The content handler of relationship parts: collects (target, type) pairs per
// source part, and the table of the known relationship types.
#pragma once

#include <map>

#include "CSaxHandler.h"
#include "SRelationship.h"

namespace Korv {

class CRelationships : public CSaxHandler {
 public:
  static constexpr int kTypeCount = 14;

  CRelationships();
  ~CRelationships() override;

  // A Relationship element with a Target and a Type is appended to the list
  // of the current source name; other elements are ignored.
  HRESULT startElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localNameLength,
                       const WCHAR* qName, int qNameLength, ISAXAttributes* attributes) override;
  // Relationships are never forgotten: S_OK.
  HRESULT Clear() override;
  // The targets of the package's own fixed-representation relationships;
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) before any package relationship.
  HRESULT GetTargets(SPartNameList* list) override;

  // Whether the package's own relationships name an OpenXPS start part, the
  // fixed representation of ECMA-388, which this reader does not read.
  bool NamesOpenXpsStartPart() const noexcept { return m_openXpsStartPart; }

  // The source part under which parsed relationships are stored ("/" for the
  // package itself). E_POINTER for null.
  HRESULT SetSourceName(const char* name);
  // The stored list of a source part (valid while the handler lives); *list
  // stays as it was when the source has none.
  HRESULT GetRelationships(const char* source, const CRelationshipList** list) const;

  // The index of a type string, ASCII case ignored: S_OK with the first match,
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) with 14 when none matches. E_POINTER
  // for a null out pointer or string, E_INVALIDARG for an empty string.
  static HRESULT RelationshipTypeFromString(const char* text, EXPSRelationshipType* type);
  // The table's string for 0..13; false for any other index or a null out.
  static bool RelationshipTypeString(EXPSRelationshipType type, const char** text);
  // The line of one relationship, with the target escaped for the attribute:
  // E_POINTER for a null target or out or an index above 14,
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) for 14.
  static HRESULT FormatRelationship(const char* target, EXPSRelationshipType type, ULONG id, CStringA* line);

 private:
  std::map<CStringA, CRelationshipList> m_relationships;
  CStringA m_source;
  bool m_openXpsStartPart = false;
};

}  // namespace Korv
