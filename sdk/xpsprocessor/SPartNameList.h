// The names of the parts that one part references (the start parts of a
// package, the documents of a sequence, the pages of a document), consumed in
// order.
#pragma once

#include <cstddef>
#include <vector>

#include "atl/CString.h"
#include "com/WinTypes.h"

namespace Korv {

struct SPartNameList {
  using CNames = std::vector<CStringA>;

  // The names in reference order.
  CNames names;
  // Index of the next name to consume: one past the last consumed name.
  std::size_t cursor = 0;
  // Count of names consumed so far; always equals cursor.
  LONG position = 0;

  // The list takes a copy of names; cursor on the first name, position 0.
  static HRESULT ReplaceNames(SPartNameList& list, const CNames& names);
  // The list takes a copy of names and keeps its position. With fewer names
  // than the position, cursor and position stop after the last name.
  static HRESULT RefreshNames(SPartNameList& list, const CNames& names);
  // True when one of the names equals name exactly. A stored name without text
  // throws E_FAIL.
  static bool Contains(const SPartNameList& list, const char* name);
  // The name at the cursor, after which cursor and position advance; null (and
  // no change) past the last name. The pointer is valid until the names change.
  static const CStringA* Next(SPartNameList& list);
  // The name at the cursor without advancing; null past the last name.
  static const CStringA* Current(const SPartNameList& list);
  // Advances cursor and position unless the cursor is past the last name.
  static void Skip(SPartNameList& list);
  // Cursor on the first name, position 0.
  static void Rewind(SPartNameList& list);
  // Removes every name; cursor at the start, position 0.
  static void Clear(SPartNameList& list);
};

}  // namespace Korv
