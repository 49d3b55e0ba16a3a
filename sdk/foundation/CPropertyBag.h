// The property bag: the one implementation of IPropertyMap. Each section is an
// ordered map from name (UTF-16, ordinal order) to an owned VARIANT.
#pragma once

#include <map>
#include <string>

#include "CUnknownImplT.h"
#include "IPropertyMap.h"

inline constexpr CLSID CLSID_CPropertyBag = {0x6CB5F07C, 0xF248, 0x4F2A, {0x8E, 0xA9, 0xF7, 0x78, 0xB6, 0xDA, 0x73, 0xF5}};

namespace Korv {

class CPropertyBag : public CUnknownImplT<IPropertyMap, IID_IPropertyMap, CLSID_CPropertyBag> {
 public:
  CPropertyBag() = default;
  ~CPropertyBag() override;

  HRESULT SetProperty(const WCHAR* name, const VARIANT* value) override;
  HRESULT GetProperty(const WCHAR* name, VARIANT* value) override;
  HRESULT RemoveProperty(const WCHAR* name) override;
  BOOL HasSharedValue(const WCHAR* name) override;
  HRESULT SetSharedValue(const WCHAR* name, const VARIANT* value) override;
  HRESULT GetSharedValue(const WCHAR* name, VARIANT* value) override;
  HRESULT RemoveSharedValue(const WCHAR* name) override;

 private:
  using Section = std::map<std::u16string, VARIANT>;

  static void Set(Section& section, const WCHAR* name, const VARIANT* value);
  static HRESULT Get(const Section& section, const WCHAR* name, VARIANT* value);
  static void Remove(Section& section, const WCHAR* name);
  static void ClearSection(Section& section);

  Section m_properties;
  Section m_sharedValues;
};

}  // namespace Korv
