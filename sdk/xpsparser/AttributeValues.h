// Small readers the element handlers share: whether an attribute's name is a
// given entry of the name table, and an attribute value read as a number.
#pragma once

#include "CSubString.h"
#include "MarkupNameTable.h"

namespace Korv {

inline bool IsMarkupName(const CSubString& name, EMarkupName entry) {
  return !name.IsEmpty() && name.Equals(MarkupNameTable[entry]);
}

// The value as a number, by the number syntax of ReadNumber (which throws for
// text that is not one).
inline double NumberOf(const CSubString& value) {
  CSubString number = value;
  return number.ReadNumber();
}

}  // namespace Korv
