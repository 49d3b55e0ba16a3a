#include "CPropertyBag.h"

#include "CException.h"
#include "CreateObject.h"

namespace Korv {

namespace {

void CheckName(const WCHAR* name) {
  KORV_CHECK_POINTER(name);
  KORV_CHECK(name[0] != 0, E_INVALIDARG);
}

// Equal enough to keep the stored value: both VT_NULL, or the same type and
// VarCmp reports them equal. Values VarCmp cannot compare count as different.
bool SameValue(const VARIANT& stored, const VARIANT& value) {
  if (stored.vt == VT_NULL && value.vt == VT_NULL) return true;
  if (stored.vt != value.vt) return false;
  return VarCmp(&stored, &value, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
}

}  // namespace

CPropertyBag::~CPropertyBag() {
  ClearSection(m_properties);
  ClearSection(m_sharedValues);
}

void CPropertyBag::ClearSection(Section& section) {
  for (auto& entry : section) VariantClear(&entry.second);
  section.clear();
}

void CPropertyBag::Set(Section& section, const WCHAR* name, const VARIANT* value) {
  CheckName(name);
  KORV_CHECK_POINTER(value);
  const std::u16string key(name);
  auto found = section.find(key);
  if (found != section.end() && SameValue(found->second, *value)) return;

  // The copy is made before anything changes, so a value that cannot be copied
  // leaves the stored one (or the absence of one) as it was.
  VARIANT copy;
  VariantInit(&copy);
  KORV_CHECK_HR(VariantCopy(&copy, value));
  if (found != section.end()) {
    VariantClear(&found->second);
    found->second = copy;
    return;
  }
  try {
    section.emplace(key, copy);
  } catch (...) {
    VariantClear(&copy);
    throw;
  }
}

HRESULT CPropertyBag::Get(const Section& section, const WCHAR* name, VARIANT* value) {
  CheckName(name);
  KORV_CHECK_POINTER(value);
  const auto found = section.find(std::u16string(name));
  if (found == section.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  VARIANT copy;
  VariantInit(&copy);
  KORV_CHECK_HR(VariantCopy(&copy, &found->second));
  const HRESULT cleared = VariantClear(value);
  if (FAILED(cleared)) {
    // The caller's VARIANT is not one that can be cleared: leave it alone.
    VariantClear(&copy);
    KORV_THROW(cleared);
  }
  *value = copy;
  return S_OK;
}

void CPropertyBag::Remove(Section& section, const WCHAR* name) {
  if (name == nullptr || name[0] == 0) return;
  const auto found = section.find(std::u16string(name));
  if (found == section.end()) return;
  VariantClear(&found->second);
  section.erase(found);
}

HRESULT CPropertyBag::SetProperty(const WCHAR* name, const VARIANT* value) {
  KORV_TRY { Set(m_properties, name, value); }
  KORV_CATCH_RETURN
}

HRESULT CPropertyBag::GetProperty(const WCHAR* name, VARIANT* value) {
  KORV_TRY { return Get(m_properties, name, value); }
  KORV_CATCH_RETURN
}

HRESULT CPropertyBag::RemoveProperty(const WCHAR* name) {
  KORV_TRY { Remove(m_properties, name); }
  KORV_CATCH_RETURN
}

BOOL CPropertyBag::HasSharedValue(const WCHAR* name) {
  KORV_TRY {
    if (name == nullptr || name[0] == 0) return FALSE;
    return m_sharedValues.count(std::u16string(name)) != 0 ? TRUE : FALSE;
  }
  KORV_CATCH_RETURN_VALUE(FALSE)
}

HRESULT CPropertyBag::SetSharedValue(const WCHAR* name, const VARIANT* value) {
  KORV_TRY { Set(m_sharedValues, name, value); }
  KORV_CATCH_RETURN
}

HRESULT CPropertyBag::GetSharedValue(const WCHAR* name, VARIANT* value) {
  KORV_TRY { return Get(m_sharedValues, name, value); }
  KORV_CATCH_RETURN
}

HRESULT CPropertyBag::RemoveSharedValue(const WCHAR* name) {
  KORV_TRY { Remove(m_sharedValues, name); }
  KORV_CATCH_RETURN
}

HRESULT CreatePropertyBag(IPropertyMap** bag) { return CreateObject<CPropertyBag>(bag); }

}  // namespace Korv
