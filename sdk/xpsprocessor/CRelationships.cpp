/*
 * Parses relationship markup into lists keyed by source part, and translates between relationship
 * types and their URI strings. SetSourceName has to come before the parsing of a part, because
 * startElement files each pair under the current m_source. GetRelationships then looks up one
 * source's list, and GetTargets filters the list of "/" for fixed representations. Parsing and
 * formatting share one string table, so both use the same type numbers.
 */
#include "CRelationships.h"

#include "CException.h"
#include "XmlEscape.h"

namespace Korv {

namespace {

// The position in this table is the numeric EXPSRelationshipType, since the lookups cast between
// the two; index 4, for example, is printticket. Entries must therefore keep the order of the
// enumeration, and a new one also needs kTypeCount raised.
const char* const kRelationshipTypes[CRelationships::kTypeCount] = {
    "http://schemas.microsoft.com/xps/2005/06/annotations",
    "http://schemas.microsoft.com/xps/2005/06/signature-definitions",
    "http://schemas.microsoft.com/xps/2005/06/discard-control",
    "http://schemas.microsoft.com/xps/2005/06/documentstructure",
    "http://schemas.microsoft.com/xps/2005/06/printticket",
    "http://schemas.microsoft.com/xps/2005/06/required-resource",
    "http://schemas.microsoft.com/xps/2005/06/restricted-font",
    "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation",
    "http://schemas.microsoft.com/xps/2005/06/storyfragments",
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature",
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/certificate",
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin",
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
};

// The start part relationship of OpenXPS (ECMA-388) packages.
const char kOpenXpsFixedRepresentation[] = "http://schemas.openxps.org/oxps/v1.0/fixedrepresentation";

// Folds only A to Z, so the result does not depend on the locale; other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

CRelationships::CRelationships() = default;

CRelationships::~CRelationships() = default;

// Target and Type are both gathered before anything is stored, since attributes may come in either
// order. An element lacking one of them, or having it empty, is skipped with S_OK. A target that
// fails to resolve ends the call before the list changes, whereas an unrecognised type is no
// failure and is stored as RelationshipType_Unknown.
HRESULT CRelationships::startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qName, int qNameLength,
                                     ISAXAttributes* attributes) {
  KORV_TRY {
    CheckStartElement(qName, qNameLength, attributes);
    if (!IsName(qName, qNameLength, "Relationship")) return S_OK;
    CStringA target;
    CStringA typeText;
    const int count = GetAttributeCount(attributes);
    for (int i = 0; i < count; ++i) {
      const WCHAR* name = nullptr;
      int length = 0;
      GetAttributeName(attributes, i, &name, &length);
      if (IsName(name, length, "Target")) {
        target = GetAttributeValue(attributes, i);
      } else if (IsName(name, length, "Type")) {
        typeText = GetAttributeValue(attributes, i);
      }
    }
    if (target.IsEmpty() || typeText.IsEmpty()) return S_OK;
    KORV_CHECK_HR(ResolveTarget(target));
    EXPSRelationshipType type = RelationshipType_Unknown;
    const HRESULT hr = RelationshipTypeFromString(typeText.GetString(), &type);
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) KORV_THROW(hr);
    if (type == RelationshipType_Unknown && m_source == "/" &&
        EqualsNoCase(typeText.View(), kOpenXpsFixedRepresentation)) {
      // The flag is the only trace of this type: the relationship itself is stored as unknown, so
      // GetTargets leaves its target out.
      m_openXpsStartPart = true;
    }
    m_relationships[m_source].push_back(SRelationship{target, type});
  }
  KORV_CATCH_RETURN
}

HRESULT CRelationships::Clear() { return S_OK; }

// The pointer stays null when "/" has no list, which is how that case becomes ERROR_NOT_FOUND. A
// list that exists but holds no fixed representation instead goes on to HandOver with no names.
HRESULT CRelationships::GetTargets(SPartNameList* list) {
  if (list == nullptr) return E_POINTER;
  KORV_TRY {
    const CRelationshipList* stored = nullptr;
    KORV_CHECK_HR(GetRelationships("/", &stored));
    KORV_CHECK(stored != nullptr, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    SPartNameList::CNames targets;
    for (const SRelationship& relationship : *stored) {
      if (relationship.type == RelationshipType_FixedRepresentation) targets.push_back(relationship.target);
    }
    KORV_CHECK_HR(HandOver(list, targets));
  }
  KORV_CATCH_RETURN
}

HRESULT CRelationships::SetSourceName(const char* name) {
  if (name == nullptr) return E_POINTER;
  KORV_TRY { m_source = name; }
  KORV_CATCH_RETURN
}

// Callers should set *list to null first, or a miss cannot be told from a hit. A std::map keeps
// its elements in place, so the pointer survives the addition of other sources, though more
// parsing for the same source changes the list behind it.
HRESULT CRelationships::GetRelationships(const char* source, const CRelationshipList** list) const {
  if (list == nullptr) return E_POINTER;
  if (source == nullptr) return S_OK;
  KORV_TRY {
    const auto found = m_relationships.find(CStringA(source));
    if (found != m_relationships.end()) *list = &found->second;
  }
  KORV_CATCH_RETURN
}

HRESULT CRelationships::RelationshipTypeFromString(const char* text, EXPSRelationshipType* type) {
  if (type == nullptr) return E_POINTER;
  *type = RelationshipType_Unknown;
  // The type was set to unknown before this check, so it has a defined value on the failures
  // below.
  if (text == nullptr) return E_POINTER;
  if (*text == 0) return E_INVALIDARG;
  for (int i = 0; i < kTypeCount; ++i) {
    if (EqualsNoCase(text, kRelationshipTypes[i])) {
      *type = static_cast<EXPSRelationshipType>(i);
      return S_OK;
    }
  }
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

bool CRelationships::RelationshipTypeString(EXPSRelationshipType type, const char** text) {
  if (text == nullptr || type < 0 || type >= kTypeCount) return false;
  *text = kRelationshipTypes[type];
  return true;
}

// For target a.xml, type 4 and id 2, the line carries the target /a.xml, the Id R2 and the
// printticket string. The slash is added before escaping, and line is touched only once the type
// has been found.
HRESULT CRelationships::FormatRelationship(const char* target, EXPSRelationshipType type, ULONG id,
                                           CStringA* line) {
  if (target == nullptr || line == nullptr || type < 0 || type > RelationshipType_Unknown) return E_POINTER;
  const char* typeText = nullptr;
  if (!RelationshipTypeString(type, &typeText)) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  KORV_TRY {
    CStringA name(target);
    if (name.IsEmpty() || name.GetString()[0] != '/') name = "/" + name;
    CStringA identifier;
    identifier.Format("R%u", id);
    line->Format("\t<Relationship Target=\"%s\" Id=\"%s\" Type=\"%s\"/>\r\n", EscapeXmlAttribute(name),
                 identifier, EscapeXmlAttribute(CStringA(typeText)));
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
