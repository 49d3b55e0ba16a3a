#include "CResourceCache.h"

#include <utility>

#include "CException.h"
#include "CreateObject.h"

namespace Korv {

CResourceCache::~CResourceCache() { Clear(); }

HRESULT CResourceCache::Contains(const WCHAR* key, BOOL* found) {
  if (key == nullptr || found == nullptr) return E_POINTER;
  KORV_TRY {
    *found = m_entries.find(std::u16string_view(key)) != m_entries.end() ? TRUE : FALSE;
  }
  KORV_CATCH_RETURN
}

HRESULT CResourceCache::AddIfAbsent(const WCHAR* key, IUnknown* object) {
  if (key == nullptr || object == nullptr) return E_POINTER;
  KORV_TRY {
    BOOL found = FALSE;
    KORV_CHECK_HR(Contains(key, &found));
    if (!found) {
      // The node is in place before the reference is taken, so a failed
      // insertion leaves both the map and the object's count as they were.
      m_entries.emplace(key, object);
      object->AddRef();
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CResourceCache::Set(const WCHAR* key, IUnknown* object) {
  if (key == nullptr || object == nullptr) return E_POINTER;
  KORV_TRY {
    auto [entry, inserted] = m_entries.try_emplace(key, object);
    if (inserted) {
      object->AddRef();
    } else if (entry->second != object) {
      object->AddRef();
      IUnknown* old = std::exchange(entry->second, object);
      old->Release();
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CResourceCache::Get(const WCHAR* key, IUnknown** out) {
  if (key == nullptr || out == nullptr) return E_POINTER;
  KORV_TRY {
    const auto entry = m_entries.find(std::u16string_view(key));
    if (entry == m_entries.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    entry->second->AddRef();
    *out = entry->second;
  }
  KORV_CATCH_RETURN
}

HRESULT CResourceCache::Clear() {
  // Emptied first, so a stored object's release that reaches back into the
  // cache finds it in a consistent state.
  std::map<std::u16string, IUnknown*, std::less<>> entries;
  entries.swap(m_entries);
  for (auto& entry : entries) entry.second->Release();
  return S_OK;
}

HRESULT CreateResourceCache(IResourceCache** out) { return CreateObject<CResourceCache>(out); }

}  // namespace Korv
