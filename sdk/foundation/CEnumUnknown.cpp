/*
 * Enumerates a fixed list of COM objects, holding one reference to each for its own lifetime.
 * Next, Skip and Reset move a shared position that never passes the end of the list, and Clone
 * copies both list and position.
 */
#include "CEnumUnknown.h"

#include <algorithm>

namespace Korv {

CEnumUnknown::CEnumUnknown(IUnknown* const* items, std::size_t count) {
  KORV_CHECK_POINTER(items);
  m_items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (items[i] == nullptr) {
      // The destructor does not run for a constructor that throws.
      for (IUnknown* held : m_items) held->Release();
      m_items.clear();
      KORV_THROW(E_POINTER);
    }
    items[i]->AddRef();
    m_items.push_back(items[i]);  // cannot throw: capacity was reserved
  }
}

// The copy takes its own reference to each item, so either enumerator can be destroyed first.
CEnumUnknown::CEnumUnknown(const CEnumUnknown& source)
    : CUnknownImplT(), m_position(source.m_position), m_items(source.m_items) {
  for (IUnknown* item : m_items) item->AddRef();
}

CEnumUnknown::~CEnumUnknown() {
  for (IUnknown* item : m_items) item->Release();
}

HRESULT CEnumUnknown::Next(ULONG count, IUnknown** items, ULONG* fetched) {
  KORV_TRY {
    KORV_CHECK_POINTER(items);
    const std::size_t available = m_items.size() - m_position;
    const ULONG handed = static_cast<ULONG>(std::min<std::size_t>(count, available));
    for (ULONG i = 0; i < handed; ++i) {
      IUnknown* item = m_items[m_position++];
      // This reference belongs to the caller; the list keeps its own.
      item->AddRef();
      items[i] = item;
    }
    if (fetched != nullptr) *fetched = handed;
    return handed == count ? S_OK : S_FALSE;
  }
  KORV_CATCH_RETURN
}

HRESULT CEnumUnknown::Skip(ULONG count) {
  const std::size_t available = m_items.size() - m_position;
  // With 5 items and position 3, Skip(4) moves by 2 to the end and returns S_FALSE.
  const std::size_t skipped = std::min<std::size_t>(count, available);
  m_position += skipped;
  return skipped == count ? S_OK : S_FALSE;
}

HRESULT CEnumUnknown::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CEnumUnknown::Clone(IEnumUnknown** clone) {
  KORV_TRY {
    KORV_CHECK_POINTER(clone);
    *clone = new CEnumUnknown(*this);
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
