/*
 * Turns the Default and Override elements met while parsing into two maps and answers content-type
 * questions from them. Each startElement call goes through ReadDeclaration, which reads the two
 * attributes, to Declare, which fills both maps. CheckContentType and GetContentType both ask
 * Find, so they know only what has been parsed up to then. The static functions translate between
 * strings and table indexes and build Override lines without touching the maps.
 */
#include "CContentTypes.h"

#include <cstring>

#include "CException.h"
#include "PartNames.h"
#include "XmlEscape.h"

namespace Korv {

namespace {

// The position in this table is the EXPSContentType value, because the lookups cast the index to
// the enum: "image/png" at index 12 is type 12. Inserting or moving a row therefore needs the same
// change in the enum, and kTypeCount must match the number of rows, since the loops run to it.
const char* const kContentTypes[CContentTypes::kTypeCount] = {
    "application/vnd.ms-package.xps-fixeddocumentsequence+xml",
    "application/vnd.ms-package.xps-fixeddocument+xml",
    "application/vnd.ms-package.xps-fixedpage+xml",
    "application/vnd.ms-package.xps-discard-control+xml",
    "application/vnd.ms-package.xps-documentstructure+xml",
    "application/vnd.ms-opentype",
    "application/vnd.ms-color.iccprofile",
    "application/vnd.ms-package.obfuscated-opentype",
    "application/vnd.ms-printing.printticket+xml",
    "application/vnd.ms-package.xps-resourcedictionary+xml",
    "application/vnd.ms-package.xps-storyfragments+xml",
    "image/jpeg",
    "image/png",
    "image/tiff",
    "image/tif",
    "image/vnd.ms-photo",
    "application/vnd.openxmlformats-package.core-properties+xml",
    "application/vnd.openxmlformats-package.digital-signature-certificate",
    "application/vnd.openxmlformats-package.digital-signature-origin",
    "application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml",
    "application/vnd.openxmlformats-package.relationships+xml",
    "application/xml",
};

// Only A to Z are changed and no locale is consulted, so bytes outside ASCII must match exactly.
char FoldAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& ch : folded) ch = FoldAscii(ch);
  return folded;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// What the shell's extension finder gives: the text after the last ".",
// unless a backslash or a space follows that "."; empty when there is none.
bool FindExtension(const CStringA& name, CStringA* extension) {
  const std::string_view text = name.View();
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return false;
  // "/a/b.png" gives "png", and a name ending in "." gives an empty extension with true. A forward
  // slash is not rejected: "/a.b/c" gives "b/c".
  const std::string_view rest = text.substr(dot + 1);
  if (rest.find_first_of("\\ ") != std::string_view::npos) return false;
  *extension = CStringA(rest);
  return true;
}

}  // namespace

CContentTypes::CContentTypes() : CSaxHandler("/") {}

CContentTypes::~CContentTypes() = default;

HRESULT CContentTypes::startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qName, int qNameLength,
                                    ISAXAttributes* attributes) {
  KORV_TRY {
    CheckStartElement(qName, qNameLength, attributes);
    if (IsName(qName, qNameLength, "Default")) {
      ReadDeclaration(attributes, "Extension", kDefault);
    } else if (IsName(qName, qNameLength, "Override")) {
      ReadDeclaration(attributes, "PartName", kOverride);
    }
  }
  KORV_CATCH_RETURN
}

void CContentTypes::ReadDeclaration(ISAXAttributes* attributes, const char* nameAttribute, LONG kind) {
  CStringA name;
  CStringA typeText;
  const int count = GetAttributeCount(attributes);
  for (int i = 0; i < count; ++i) {
    const WCHAR* attribute = nullptr;
    int length = 0;
    GetAttributeName(attributes, i, &attribute, &length);
    if (IsName(attribute, length, nameAttribute)) {
      name = GetAttributeValue(attributes, i);
    } else if (IsName(attribute, length, "ContentType")) {
      typeText = GetAttributeValue(attributes, i);
    }
  }
  // An element that lacks either attribute, or has it empty, is skipped without failing the parse.
  if (name.IsEmpty() || typeText.IsEmpty()) return;
  // An Override names a part, so its name is resolved first; an extension is not a path and is
  // stored as written.
  if (kind == kOverride) KORV_CHECK_HR(ResolveTarget(name));
  EXPSContentType type = ContentType_Unknown;
  // Text that is not in the table still succeeds with type 22, so the declaration is stored as
  // unknown rather than rejected.
  KORV_CHECK_HR(ContentTypeFromName(typeText.GetString(), &type));
  Declare(name, kind, type);
}

void CContentTypes::Declare(const CStringA& name, LONG kind, EXPSContentType type) {
  // When the very same name and kind is declared twice, the later type replaces the earlier one.
  m_declarations[CKey(name, kind)] = type;
  auto [it, inserted] = m_folded.try_emplace(std::make_pair(Fold(name.View()), kind), name);
  // Keeping the smallest spelling makes the fallback independent of declaration order: with
  // "/b.xml" and "/B.xml" both declared, "/B.xml" is kept, as "B" sorts before "b".
  if (!inserted && name < it->second) it->second = name;
}

EXPSContentType CContentTypes::Lookup(const CStringA& name, LONG kind) const {
  const auto exact = m_declarations.find(CKey(name, kind));
  // An exact match ends the search even when its stored type is unknown; other spellings are not
  // tried then.
  if (exact != m_declarations.end()) return exact->second;
  const auto folded = m_folded.find(std::make_pair(Fold(name.View()), kind));
  if (folded == m_folded.end()) return ContentType_Unknown;
  const auto first = m_declarations.find(CKey(folded->second, kind));
  return first == m_declarations.end() ? ContentType_Unknown : first->second;
}

EXPSContentType CContentTypes::Find(CStringA name) const {
  // One leading "../" is dropped, not several: "../a/b.png" becomes "a/b.png", while "../../b.png"
  // becomes "../b.png".
  if (name.View().substr(0, 3) == "../") name = name.Mid(3);
  EXPSContentType type = Lookup(name, kOverride);
  // An Override stored with an unknown type counts as no answer here, so the Default for the
  // extension can still apply.
  if (type != ContentType_Unknown) return type;
  CStringA extension;
  if (FindExtension(name, &extension)) type = Lookup(extension, kDefault);
  return type;
}

HRESULT CContentTypes::Clear() { return S_OK; }

HRESULT CContentTypes::GetTargets(SPartNameList*) { return E_NOTIMPL; }

HRESULT CContentTypes::CheckContentType(const char* name, EXPSContentType expected) {
  if (name == nullptr) return E_POINTER;
  if (*name == 0) return E_INVALIDARG;
  KORV_TRY {
    const EXPSContentType type = Find(CStringA(name));
    KORV_CHECK(type != ContentType_Unknown, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    KORV_CHECK(type == expected, E_FAIL);
  }
  KORV_CATCH_RETURN
}

HRESULT CContentTypes::GetContentType(const char* name, EXPSContentType* type) {
  if (name == nullptr || type == nullptr) return E_POINTER;
  if (*name == 0) return E_INVALIDARG;
  KORV_TRY {
    CStringA partName(name);
    StripPieceSuffix(partName);
    const EXPSContentType found = Find(partName);
    KORV_CHECK(found != ContentType_Unknown, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    *type = found;
  }
  KORV_CATCH_RETURN
}

HRESULT CContentTypes::ContentTypeFromName(const char* text, EXPSContentType* type) {
  // The result is set to unknown before the text is checked, so a null or empty text leaves 22
  // behind along with the error.
  if (type == nullptr) return E_POINTER;
  *type = ContentType_Unknown;
  if (text == nullptr) return E_POINTER;
  if (*text == 0) return E_INVALIDARG;
  for (int i = 0; i < kTypeCount; ++i) {
    if (EqualsNoCase(text, kContentTypes[i])) {
      *type = static_cast<EXPSContentType>(i);
      break;
    }
  }
  return S_OK;
}

// True means only that the comparison was made: text missing from the table also returns true,
// with 22 in *type. An exception, such as one from the conversion, gives false.
bool CContentTypes::ContentTypeFromString(const WCHAR* text, EXPSContentType* type) {
  if (text == nullptr || type == nullptr) return false;
  KORV_TRY {
    const CStringA ansi(text);
    *type = ContentType_Unknown;
    for (int i = 0; i < kTypeCount; ++i) {
      if (ansi == kContentTypes[i]) {
        *type = static_cast<EXPSContentType>(i);
        break;
      }
    }
    return true;
  }
  KORV_CATCH_RETURN_VALUE(false)
}

bool CContentTypes::ContentTypeString(EXPSContentType type, const char** text) {
  // The range check keeps the index inside the table; 22 equals kTypeCount and is refused, which
  // FormatOverride relies on.
  if (text == nullptr || type < 0 || type >= kTypeCount) return false;
  *text = kContentTypes[type];
  return true;
}

HRESULT CContentTypes::FormatOverride(const char* name, EXPSContentType type, CStringA* line) {
  // Type 22 passes this check on purpose and is turned away by ContentTypeString below, which
  // gives it a different error from an index out of range.
  if (name == nullptr || line == nullptr || type < 0 || type > ContentType_Unknown) return E_POINTER;
  const char* typeText = nullptr;
  if (!ContentTypeString(type, &typeText)) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  // The name is given a leading slash when it has none, so "a.xml" is written as "/a.xml" and an
  // empty name as "/".
  KORV_TRY {
    CStringA partName(name);
    if (partName.IsEmpty() || partName.GetString()[0] != '/') partName = "/" + partName;
    line->Format("<Override PartName=\"%s\" ContentType=\"%s\"/>\r\n", EscapeXmlAttribute(partName),
                 EscapeXmlAttribute(CStringA(typeText)));
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
