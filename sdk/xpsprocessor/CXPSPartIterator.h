// Walks the resource parts of a page in key order. The iterator holds a
// reference on the page's relationships object and remembers the key of its
// current entry, not a map position, so the page may be released and entries
// removed while it walks.
#pragma once

#include "CUnknownImplT.h"
#include "atl/CComBSTR.h"
#include "pipeline/XpsParts.h"

namespace Korv {

class CXPSPartRelationships;

class CXPSPartIterator : public CUnknownImplT<IXpsPartIterator, IID_IXpsPartIterator> {
 public:
  // Holds relationships (none throws E_POINTER); the first entry is current.
  explicit CXPSPartIterator(CXPSPartRelationships* relationships);
  ~CXPSPartIterator() override;

  // The first entry of the map becomes current.
  void Reset() override;
  // The current entry: the part as stored and, when it answers IPartBase, its
  // URI. An entry without a part gives S_OK with neither. E_UNEXPECTED past the
  // last entry; HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when the current entry has
  // been removed since the iterator came to it (Next then goes on with the
  // entry after it).
  HRESULT Current(BSTR* uri, IUnknown** part) override;
  // True when no entry is left at or after the current key.
  BOOL IsDone() override;
  // The entry after the current key becomes current.
  void Next() override;

 private:
  CXPSPartRelationships* m_relationships = nullptr;
  // While true the current entry is the first of the map, whatever it is.
  bool m_atStart = true;
  CComBSTR m_key;
  // Whether the entry under m_key itself is current (else only what follows).
  bool m_inclusive = false;
};

}  // namespace Korv
