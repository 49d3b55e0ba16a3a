// Walks the attribute list of one element in document order, handing each
// attribute's qualified name and value as views (valid during the callback).
// A failure of the list is thrown with its code; a failure of the visit is
// thrown on after its attribute is noted for the parse's description.
#pragma once

#include "CException.h"
#include "CSubString.h"
#include "ParseFailure.h"
#include "sax/Sax.h"

namespace Korv {

inline int AttributeCount(ISAXAttributes* attributes) {
  int count = 0;
  KORV_CHECK_HR(attributes->getLength(&count));
  return count;
}

// The attributes whose qualified name wanted accepts: a value is read only
// for an accepted name, so a walk that looks for a few attributes leaves the
// others' values unread.
template <class W, class F>
void ForEachAttributeNamed(ISAXAttributes* attributes, W&& wanted, F&& visit) {
  static const WCHAR kEmpty[1] = {0};
  const int count = AttributeCount(attributes);
  for (int i = 0; i < count; ++i) {
    const WCHAR* uri = nullptr;
    const WCHAR* localName = nullptr;
    const WCHAR* qName = nullptr;
    int uriLength = 0;
    int localNameLength = 0;
    int qNameLength = 0;
    KORV_CHECK_HR(attributes->getName(i, &uri, &uriLength, &localName, &localNameLength, &qName, &qNameLength));
    const CSubString nameView(qName != nullptr ? qName : kEmpty, qName != nullptr ? qNameLength : 0);
    if (!wanted(nameView)) continue;
    const WCHAR* value = nullptr;
    int valueLength = 0;
    KORV_CHECK_HR(attributes->getValue(i, &value, &valueLength));
    const CSubString valueView(value != nullptr ? value : kEmpty, value != nullptr ? valueLength : 0);
    try {
      visit(nameView, valueView);
    } catch (...) {
      NoteFailedAttribute(nameView, valueView);
      throw;
    }
  }
}

template <class F>
void ForEachAttribute(ISAXAttributes* attributes, F&& visit) {
  ForEachAttributeNamed(attributes, [](const CSubString&) { return true; }, visit);
}

}  // namespace Korv
