// The page handler's namespace bindings and markup-compatibility state.
#include "CXPSSaxParser.h"
#include "MarkupNameTable.h"
#include "SaxAttributes.h"

namespace Korv {

// Tracks which prefixes are bound to three known namespaces, and decides which branch of an
// alternate-content element is read. Declarations are filed under the element's depth and dropped
// by that depth. OnChoice looks its Requires value up among the XPS prefixes, so a binding must be
// recorded before the Choice that relies on it. The state, the no-choice flag and the skip depth
// work as one record: saved on entry, changed by Choice and Fallback, restored at the end.
void CXPSSaxParser::RecordNamespaceDeclarations(ISAXAttributes* attributes) {
  // Most elements declare nothing: a list the reader knows to hold no name
  // a declaration could have is not walked.
  if (!SaxMayHoldXmlnsNames(attributes)) return;
  const std::int32_t depth = m_elementDepth;
  const auto declaration = [](const CSubString& name) { return name.IsNamespaceDeclaration(); };
  ForEachAttributeNamed(attributes, declaration, [&](CSubString name, CSubString value) {
    if (value.IsEmpty()) KORV_THROW(E_INVALIDARG);
    CNamespacePrefixMap* map = nullptr;
    if (value.Equals(MarkupNameTable[NameNamespaceResourceDictionaryKey])) {
      map = &m_keyPrefixes;
    } else if (value.Equals(MarkupNameTable[NameNamespaceMarkupCompatibility])) {
      map = &m_mcPrefixes;
    } else if (value.Equals(MarkupNameTable[NameNamespaceXps])) {
      map = &m_xpsPrefixes;
    } else {
      return;
    }
    std::u16string prefix;
    if (!name.GetDeclaredPrefix(&prefix)) KORV_THROW(E_UNEXPECTED);
    ++m_prefixGeneration;
    map->Declare(depth, prefix);
  });
}

void CXPSSaxParser::DropNamespaceDeclarations(std::int32_t depth) {
  if (depth < 1) KORV_THROW(E_UNEXPECTED);
  // All three maps are undeclared before the test; calls placed inside the || would stop at the
  // first success and leave stale prefixes in the others.
  const bool mc = m_mcPrefixes.Undeclare(depth);
  const bool key = m_keyPrefixes.Undeclare(depth);
  const bool xps = m_xpsPrefixes.Undeclare(depth);
  if (mc || key || xps) ++m_prefixGeneration;
}

void CXPSSaxParser::OnAlternateContent(ISAXAttributes* attributes, std::int32_t) {
  // The enclosing record is pushed before the reset, so a nested AlternateContent cannot disturb
  // the outer one's choice.
  m_savedStates.push_back({m_mcState, m_noChoiceTaken, m_skipDepth});
  m_mcState = EMarkupCompatibilityState::Normal;
  m_noChoiceTaken = true;
  m_skipDepth = 0;
  if (AttributeCount(attributes) > 0) m_mcState = EMarkupCompatibilityState::SkipUnknown;
}

void CXPSSaxParser::OnChoice(ISAXAttributes* attributes, std::int32_t depth) {
  // Skipping is the default, which a Choice without Requires keeps.
  BeginSkipping(depth);
  const SKeyword& requiresName = MarkupNameTable[NameRequires];
  ForEachAttribute(attributes, [&](CSubString name, CSubString value) {
    if (name.IsEmpty() || !name.Equals(requiresName)) return;
    // The first match clears the flag, so a second Choice with a bound prefix stays skipped.
    if (m_noChoiceTaken && m_xpsPrefixes.FindDeclarationDepth(value.View()) > 0) {
      m_mcState = EMarkupCompatibilityState::Selected;
      m_skipDepth = 0;
      m_noChoiceTaken = false;
    }
  });
}

void CXPSSaxParser::OnFallback(ISAXAttributes* attributes, std::int32_t depth) {
  AttributeCount(attributes);
  if (m_noChoiceTaken) {
    m_mcState = EMarkupCompatibilityState::Selected;
    m_skipDepth = 0;
  } else {
    BeginSkipping(depth);
  }
}

void CXPSSaxParser::EndAlternateContent() {
  if (m_savedStates.empty()) KORV_THROW(E_UNEXPECTED);
  // Copied, because pop_back destroys the element that back() refers to.
  const SCompatibilityRecord record = m_savedStates.back();
  m_savedStates.pop_back();
  m_mcState = record.state;
  m_noChoiceTaken = record.noChoiceTaken;
  m_skipDepth = record.skipDepth;
}

}  // namespace Korv
