#include "CComVariant.h"

#include <cstring>
#include <limits>
#include <string>

#include "com/Unicode.h"

CComVariant::CComVariant() noexcept { VariantInit(this); }

CComVariant::CComVariant(const VARIANT& source) {
  VariantInit(this);
  CopyOrThrow(&source);
}

CComVariant::CComVariant(const CComVariant& source) : CComVariant(static_cast<const VARIANT&>(source)) {}

CComVariant::CComVariant(CComVariant&& source) noexcept {
  std::memcpy(static_cast<VARIANT*>(this), static_cast<const VARIANT*>(&source), sizeof(VARIANT));
  VariantInit(&source);
}

CComVariant::CComVariant(const OLECHAR* text) {
  VariantInit(this);
  *this = text;
}

CComVariant::CComVariant(const char* text) {
  VariantInit(this);
  *this = text;
}

CComVariant::CComVariant(const CComBSTR& text) {
  VariantInit(this);
  *this = text;
}

CComVariant::CComVariant(bool value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(char value) noexcept {
  VariantInit(this);
  vt = VT_I1;
  cVal = value;
}

CComVariant::CComVariant(signed char value) noexcept {
  VariantInit(this);
  vt = VT_I1;
  cVal = static_cast<CHAR>(value);
}

CComVariant::CComVariant(unsigned char value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(short value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(unsigned short value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(int value, VARTYPE type) {
  VariantInit(this);
  if (type != VT_I4 && type != VT_INT && type != VT_ERROR) {
    SetFailure(E_INVALIDARG);
    AtlThrow(E_INVALIDARG);
  }
  vt = type;
  if (type == VT_ERROR) {
    scode = value;
  } else {
    lVal = value;
  }
}

CComVariant::CComVariant(unsigned int value, VARTYPE type) {
  VariantInit(this);
  if (type != VT_UI4 && type != VT_UINT) {
    SetFailure(E_INVALIDARG);
    AtlThrow(E_INVALIDARG);
  }
  vt = type;
  ulVal = value;
}

CComVariant::CComVariant(long value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(unsigned long value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(long long value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(unsigned long long value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(float value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(double value) noexcept {
  VariantInit(this);
  *this = value;
}

CComVariant::CComVariant(IUnknown* object) noexcept {
  VariantInit(this);
  *this = object;
}

CComVariant::~CComVariant() { Clear(); }

CComVariant& CComVariant::operator=(const CComVariant& source) {
  return *this = static_cast<const VARIANT&>(source);
}

CComVariant& CComVariant::operator=(CComVariant&& source) noexcept {
  if (this != &source) {
    Clear();
    std::memcpy(static_cast<VARIANT*>(this), static_cast<const VARIANT*>(&source), sizeof(VARIANT));
    VariantInit(&source);
  }
  return *this;
}

CComVariant& CComVariant::operator=(const VARIANT& source) {
  if (static_cast<const VARIANT*>(this) != &source) CopyOrThrow(&source);
  return *this;
}

CComVariant& CComVariant::operator=(const OLECHAR* text) {
  SetText(text, text == nullptr ? 0 : WideLength(text));
  return *this;
}

CComVariant& CComVariant::operator=(const char* text) {
  SetUtf8(text);
  return *this;
}

CComVariant& CComVariant::operator=(const CComBSTR& text) {
  SetText(text.m_str, text.Length());
  return *this;
}

CComVariant& CComVariant::operator=(bool value) noexcept {
  Clear();
  vt = VT_BOOL;
  boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return *this;
}

CComVariant& CComVariant::operator=(int value) noexcept {
  Clear();
  vt = VT_I4;
  lVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(unsigned int value) noexcept {
  Clear();
  vt = VT_UI4;
  ulVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(long value) noexcept {
  Clear();
  vt = VT_I8;
  llVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(unsigned long value) noexcept {
  Clear();
  vt = VT_UI8;
  ullVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(long long value) noexcept {
  Clear();
  vt = VT_I8;
  llVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(unsigned long long value) noexcept {
  Clear();
  vt = VT_UI8;
  ullVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(short value) noexcept {
  Clear();
  vt = VT_I2;
  iVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(unsigned short value) noexcept {
  Clear();
  vt = VT_UI2;
  uiVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(unsigned char value) noexcept {
  Clear();
  vt = VT_UI1;
  bVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(float value) noexcept {
  Clear();
  vt = VT_R4;
  fltVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(double value) noexcept {
  Clear();
  vt = VT_R8;
  dblVal = value;
  return *this;
}

CComVariant& CComVariant::operator=(IUnknown* object) noexcept {
  // AddRef first: object may be the interface this value holds.
  if (object != nullptr) object->AddRef();
  Clear();
  vt = VT_UNKNOWN;
  punkVal = object;
  return *this;
}

HRESULT CComVariant::Clear() noexcept { return VariantClear(this); }

HRESULT CComVariant::Copy(const VARIANT* source) noexcept {
  if (source == nullptr) return E_POINTER;
  if (source == static_cast<const VARIANT*>(this)) return S_OK;
  return VariantCopy(this, source);
}

HRESULT CComVariant::CopyTo(BSTR* out) const noexcept {
  if (out == nullptr) return E_POINTER;
  if (vt != VT_BSTR) return E_INVALIDARG;
  *out = SysAllocStringLen(bstrVal, SysStringLen(bstrVal));
  return *out == nullptr && bstrVal != nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CComVariant::Attach(VARIANT* source) noexcept {
  if (source == nullptr) return E_POINTER;
  if (source == static_cast<VARIANT*>(this)) return S_OK;
  const HRESULT hr = Clear();
  if (FAILED(hr)) return hr;
  std::memcpy(static_cast<VARIANT*>(this), source, sizeof(VARIANT));
  VariantInit(source);
  return S_OK;
}

HRESULT CComVariant::Detach(VARIANT* dest) noexcept {
  if (dest == nullptr) return E_POINTER;
  if (dest == static_cast<VARIANT*>(this)) return S_OK;
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  std::memcpy(dest, static_cast<const VARIANT*>(this), sizeof(VARIANT));
  VariantInit(this);
  return S_OK;
}

bool CComVariant::operator==(const VARIANT& other) const noexcept {
  if (static_cast<const VARIANT*>(this) == &other) return true;
  if (vt != other.vt) return false;
  if (vt == VT_EMPTY || vt == VT_NULL) return true;
  if (vt == VT_UNKNOWN) return punkVal == other.punkVal;
  return VarCmp(this, &other, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
}

bool CComVariant::operator<(const VARIANT& other) const noexcept {
  if (vt == VT_NULL || other.vt == VT_NULL) return false;
  return VarCmp(this, &other, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_LT);
}

bool CComVariant::operator>(const VARIANT& other) const noexcept {
  if (vt == VT_NULL || other.vt == VT_NULL) return false;
  return VarCmp(this, &other, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_GT);
}

void CComVariant::CopyOrThrow(const VARIANT* source) {
  const HRESULT hr = VariantCopy(this, source);
  if (FAILED(hr)) {
    SetFailure(hr);
    AtlThrow(hr);
  }
}

void CComVariant::SetText(const OLECHAR* text, std::size_t length) {
  Clear();
  if (text == nullptr) {
    // A null string is a VT_BSTR holding null, which reads as empty.
    vt = VT_BSTR;
    bstrVal = nullptr;
    return;
  }
  if (length > std::numeric_limits<UINT>::max() / sizeof(OLECHAR) - 8) {
    SetFailure(E_OUTOFMEMORY);
    AtlThrow(E_OUTOFMEMORY);
  }
  BSTR copy = SysAllocStringLen(text, static_cast<UINT>(length));
  if (copy == nullptr) {
    SetFailure(E_OUTOFMEMORY);
    AtlThrow(E_OUTOFMEMORY);
  }
  vt = VT_BSTR;
  bstrVal = copy;
}

void CComVariant::SetUtf8(const char* text) {
  if (text == nullptr) {
    SetText(nullptr, 0);
    return;
  }
  const std::u16string wide = Utf8ToUtf16(text);
  SetText(wide.c_str(), wide.size());
}

void CComVariant::SetFailure(HRESULT hr) noexcept {
  Clear();
  vt = VT_ERROR;
  scode = hr;
}
