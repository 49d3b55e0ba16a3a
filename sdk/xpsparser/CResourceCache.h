// The per-document map from a key string to a loaded object (images, fonts,
// profiles and dictionary parts by absolute part name, the built-in profiles
// by their resource keys).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "CUnknownImplT.h"
#include "IResourceCache.h"

namespace Korv {

class CResourceCache final : public CUnknownImplT<IResourceCache, IID_IResourceCache> {
 public:
  CResourceCache() = default;
  ~CResourceCache() override;

  HRESULT Contains(const WCHAR* key, BOOL* found) override;
  HRESULT AddIfAbsent(const WCHAR* key, IUnknown* object) override;
  HRESULT Set(const WCHAR* key, IUnknown* object) override;
  HRESULT Get(const WCHAR* key, IUnknown** out) override;
  HRESULT Clear() override;

 private:
  // std::u16string compares its code units as unsigned 16-bit values.
  std::map<std::u16string, IUnknown*, std::less<>> m_entries;
};

}  // namespace Korv
