/*
 * Holds part names together with a reading place kept twice, as cursor and position, which the
 * methods here move in step. ReplaceNames starts a new walk from the first name, while
 * RefreshNames swaps the names under a walk already begun.
 */
#include "SPartNameList.h"

#include <cstring>

#include "CException.h"

namespace Korv {

HRESULT SPartNameList::ReplaceNames(SPartNameList& list, const CNames& names) {
  KORV_TRY {
    list.names.clear();
    list.cursor = 0;
    list.position = 0;
    list.names = names;
  }
  KORV_CATCH_RETURN
}

// With position 3, five new names resume at names[3]; two new names pull cursor and position back
// to 2, where Next returns null.
HRESULT SPartNameList::RefreshNames(SPartNameList& list, const CNames& names) {
  KORV_TRY {
    list.names = names;
    std::size_t target = list.position < 0 ? 0 : static_cast<std::size_t>(list.position);
    if (target > list.names.size()) target = list.names.size();
    list.cursor = target;
    list.position = static_cast<LONG>(target);
  }
  KORV_CATCH_RETURN
}

bool SPartNameList::Contains(const SPartNameList& list, const char* name) {
  if (name == nullptr) return false;
  for (const CStringA& stored : list.names) {
    // Names are checked in order, so a match before an empty name still returns true. The throw is
    // not caught here and reaches the caller.
    if (stored.IsEmpty()) KORV_THROW(E_FAIL);
    if (std::strcmp(stored.GetString(), name) == 0) return true;
  }
  return false;
}

const CStringA* SPartNameList::Next(SPartNameList& list) {
  if (list.cursor >= list.names.size()) return nullptr;
  const CStringA* name = &list.names[list.cursor];
  ++list.cursor;
  ++list.position;
  return name;
}

const CStringA* SPartNameList::Current(const SPartNameList& list) {
  if (list.cursor >= list.names.size()) return nullptr;
  return &list.names[list.cursor];
}

void SPartNameList::Skip(SPartNameList& list) {
  if (list.cursor >= list.names.size()) return;
  ++list.cursor;
  ++list.position;
}

void SPartNameList::Rewind(SPartNameList& list) {
  list.cursor = 0;
  list.position = 0;
}

void SPartNameList::Clear(SPartNameList& list) {
  list.names.clear();
  list.cursor = 0;
  list.position = 0;
}

}  // namespace Korv
