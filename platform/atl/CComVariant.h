// CComVariant: a VARIANT that owns what it holds and clears it when it goes
// away. Copies follow VariantCopy (strings duplicated, interfaces AddRef'd); a
// copy or allocation that fails in a constructor or an assignment leaves the
// value as VT_ERROR holding the failure code and raises it through the failure
// hook. Narrow text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AtlThrow.h"
#include "CComBSTR.h"
#include "com/OleAuto.h"

class CComVariant : public VARIANT {
 public:
  CComVariant() noexcept;
  CComVariant(const VARIANT& source);
  CComVariant(const CComVariant& source);
  CComVariant(CComVariant&& source) noexcept;
  CComVariant(const OLECHAR* text);
  CComVariant(const char* text);
  CComVariant(const CComBSTR& text);
  CComVariant(bool value) noexcept;
  CComVariant(char value) noexcept;
  CComVariant(signed char value) noexcept;
  CComVariant(unsigned char value) noexcept;
  CComVariant(short value) noexcept;
  CComVariant(unsigned short value) noexcept;
  // type may be VT_I4, VT_INT or VT_ERROR.
  CComVariant(int value, VARTYPE type = VT_I4);
  // type may be VT_UI4 or VT_UINT.
  CComVariant(unsigned int value, VARTYPE type = VT_UI4);
  CComVariant(long value) noexcept;
  CComVariant(unsigned long value) noexcept;
  CComVariant(long long value) noexcept;
  CComVariant(unsigned long long value) noexcept;
  CComVariant(float value) noexcept;
  CComVariant(double value) noexcept;
  // VT_UNKNOWN; the object is AddRef'd (null is allowed).
  CComVariant(IUnknown* object) noexcept;
  CComVariant(std::nullptr_t) = delete;  // say VT_EMPTY or VT_UNKNOWN explicitly
  ~CComVariant();

  CComVariant& operator=(const CComVariant& source);
  CComVariant& operator=(CComVariant&& source) noexcept;
  CComVariant& operator=(const VARIANT& source);
  CComVariant& operator=(const OLECHAR* text);
  CComVariant& operator=(const char* text);
  CComVariant& operator=(const CComBSTR& text);
  CComVariant& operator=(bool value) noexcept;
  CComVariant& operator=(int value) noexcept;
  CComVariant& operator=(unsigned int value) noexcept;
  CComVariant& operator=(long value) noexcept;
  CComVariant& operator=(unsigned long value) noexcept;
  CComVariant& operator=(long long value) noexcept;
  CComVariant& operator=(unsigned long long value) noexcept;
  CComVariant& operator=(short value) noexcept;
  CComVariant& operator=(unsigned short value) noexcept;
  CComVariant& operator=(unsigned char value) noexcept;
  CComVariant& operator=(float value) noexcept;
  CComVariant& operator=(double value) noexcept;
  CComVariant& operator=(IUnknown* object) noexcept;

  // Frees what the value holds and leaves VT_EMPTY.
  HRESULT Clear() noexcept;
  // Replaces the value with a copy of source; on failure the value is VT_EMPTY.
  HRESULT Copy(const VARIANT* source) noexcept;
  // *out receives a copy of the string; E_INVALIDARG unless the value is VT_BSTR.
  HRESULT CopyTo(BSTR* out) const noexcept;
  // Takes over source's value bytewise and leaves source VT_EMPTY.
  HRESULT Attach(VARIANT* source) noexcept;
  // Clears dest, hands it this value bytewise and leaves this VT_EMPTY.
  HRESULT Detach(VARIANT* dest) noexcept;

  // Same type and equal value: VT_EMPTY and VT_NULL match themselves,
  // interfaces compare by pointer, everything else through VarCmp.
  bool operator==(const VARIANT& other) const noexcept;
  bool operator!=(const VARIANT& other) const noexcept { return !(*this == other); }
  // Ordering through VarCmp; false when the values cannot be compared.
  bool operator<(const VARIANT& other) const noexcept;
  bool operator>(const VARIANT& other) const noexcept;

 private:
  void CopyOrThrow(const VARIANT* source);
  void SetText(const OLECHAR* text, std::size_t length);
  void SetUtf8(const char* text);
  void SetFailure(HRESULT hr) noexcept;
};
