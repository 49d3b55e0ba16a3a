/*
 * Steps through a relationships object's resource map by looking the remembered key up again on
 * each call. Three fields place the iterator: while m_atStart is set the first entry counts,
 * afterwards m_key with m_inclusive picks a lower or upper bound. Because no map position is kept
 * between calls, entries may come and go while a caller walks.
 */
#include "CXPSPartIterator.h"

#include "CException.h"
#include "CXPSPartRelationships.h"

namespace Korv {

namespace {

CResourceMap::const_iterator Position(const CResourceMap& map, bool atStart, const CComBSTR& key, bool inclusive) {
  if (atStart) return map.begin();
  return inclusive ? map.lower_bound(key) : map.upper_bound(key);
}

}  // namespace

CXPSPartIterator::CXPSPartIterator(CXPSPartRelationships* relationships) {
  KORV_CHECK_POINTER(relationships);
  // A null argument has thrown by now, and the destructor does not run for a failed constructor,
  // so its Release needs no null check.
  m_relationships = relationships;
  m_relationships->AddRef();
}

CXPSPartIterator::~CXPSPartIterator() { m_relationships->Release(); }

void CXPSPartIterator::Reset() {
  m_atStart = true;
  m_inclusive = false;
}

HRESULT CXPSPartIterator::Current(BSTR* uri, IUnknown** part) {
  if (uri == nullptr || part == nullptr) return E_POINTER;
  KORV_TRY {
    const CResourceMap& map = m_relationships->GetResources();
    const auto found = Position(map, m_atStart, m_key, m_inclusive);
    if (found == map.end()) return E_UNEXPECTED;
    *uri = nullptr;
    *part = nullptr;
    if (m_atStart) {
      // The entry shown stays current whatever happens to the map.
      m_key = found->first;
      // Changed after the key copy, so a copy that throws leaves the iterator at the start.
      m_inclusive = true;
      m_atStart = false;
    }
    if (!m_atStart && VarBstrCmp(found->first, m_key, LOCALE_USER_DEFAULT, 0) != VARCMP_EQ) {
      // With keys A, B, C and B removed while current, the lower bound of B is C, which differs
      // from m_key; Next then takes the upper bound of B and reaches C.
      return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    IUnknown* stored = found->second;
    if (stored == nullptr) return S_OK;
    stored->AddRef();
    IPartBase* base = nullptr;
    if (SUCCEEDED(stored->QueryInterface(IID_IPartBase, reinterpret_cast<void**>(&base))) && base != nullptr) {
      const HRESULT hr = base->GetUri(uri);
      base->Release();
      if (FAILED(hr)) {
        // Gives back the reference meant for the caller, since a failed call returns no part.
        stored->Release();
        *uri = nullptr;
        return hr;
      }
    }
    *part = stored;
  }
  KORV_CATCH_RETURN
}

BOOL CXPSPartIterator::IsDone() {
  const CResourceMap& map = m_relationships->GetResources();
  return Position(map, m_atStart, m_key, m_inclusive) == map.end() ? TRUE : FALSE;
}

void CXPSPartIterator::Next() {
  KORV_TRY {
    const CResourceMap& map = m_relationships->GetResources();
    CResourceMap::const_iterator following;
    if (m_atStart) {
      if (map.empty()) return;
      following = std::next(map.begin());
      m_key = map.begin()->first;
      m_atStart = false;
    } else {
      following = map.upper_bound(m_key);
    }
    if (following == map.end()) {
      // No later key exists: m_key stays on the last entry, now excluded, so the upper bound is
      // the end and IsDone turns true.
      m_inclusive = false;
    } else {
      m_key = following->first;
      m_inclusive = true;
    }
  }
  catch (...) {
    // Out of memory copying a key: the iterator stays where it was.
  }
}

}  // namespace Korv
