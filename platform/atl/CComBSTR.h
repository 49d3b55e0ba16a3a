// CComBSTR: owns one BSTR (or null, which reads as the empty string).
//
// Constructors and operators that cannot allocate raise E_OUTOFMEMORY through
// the failure hook; the methods that return an HRESULT report it instead.
// Narrow text is UTF-8. operator& frees a string still held before handing out
// the address, so an out-argument never leaks the old value.
#pragma once

#include <cstddef>
#include <string_view>

#include "AtlThrow.h"
#include "com/Guid.h"
#include "com/OleAuto.h"

class CComBSTR {
 public:
  CComBSTR() noexcept = default;
  CComBSTR(std::nullptr_t) noexcept {}
  // A string of length characters, all NUL.
  explicit CComBSTR(int length);
  // The first length characters of text (NULs when text is null).
  CComBSTR(int length, const OLECHAR* text);
  CComBSTR(const OLECHAR* text);
  CComBSTR(const char* text);
  explicit CComBSTR(std::u16string_view text);
  // The identifier as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
  explicit CComBSTR(REFGUID guid);
  CComBSTR(const CComBSTR& other);
  CComBSTR(CComBSTR&& other) noexcept;
  ~CComBSTR();

  CComBSTR& operator=(const CComBSTR& other);
  CComBSTR& operator=(CComBSTR&& other) noexcept;
  CComBSTR& operator=(const OLECHAR* text);
  CComBSTR& operator=(const char* text);
  CComBSTR& operator=(std::nullptr_t) noexcept;

  operator BSTR() const noexcept { return m_str; }
  BSTR* operator&() noexcept;
  bool operator!() const noexcept { return m_str == nullptr; }

  unsigned int Length() const noexcept;
  unsigned int ByteLength() const noexcept;
  std::u16string_view View() const noexcept;

  // A new copy the caller frees; null when empty or out of memory.
  BSTR Copy() const noexcept;
  HRESULT CopyTo(BSTR* out) const noexcept;
  // out (cleared first) receives a VT_BSTR copy.
  HRESULT CopyTo(VARIANT* out) const noexcept;

  void Attach(BSTR text) noexcept;
  BSTR Detach() noexcept;
  void Empty() noexcept;
  HRESULT AssignBSTR(const BSTR text) noexcept;

  HRESULT Append(const CComBSTR& text) noexcept;
  HRESULT Append(const OLECHAR* text) noexcept;
  HRESULT Append(const OLECHAR* text, int length) noexcept;
  HRESULT Append(OLECHAR ch) noexcept;
  HRESULT Append(const char* text) noexcept;
  HRESULT AppendBSTR(BSTR text) noexcept;
  HRESULT AppendBytes(const char* bytes, int length) noexcept;
  CComBSTR& operator+=(const CComBSTR& text);
  CComBSTR& operator+=(const OLECHAR* text);

  // ASCII letters only.
  HRESULT ToLower() noexcept;
  HRESULT ToUpper() noexcept;

  // Equality is by code units; a null string equals an empty one.
  bool operator==(const CComBSTR& other) const noexcept;
  bool operator==(const OLECHAR* text) const noexcept;
  bool operator==(std::nullptr_t) const noexcept { return m_str == nullptr; }
  // Ordering as VarBstrCmp orders names.
  bool operator<(const CComBSTR& other) const noexcept;
  bool operator>(const CComBSTR& other) const noexcept { return other < *this; }

  BSTR m_str = nullptr;
};

// A CComBSTR formats as wide text (a null string as empty).
#include "AtlFormatArg.h"
inline AtlFormatArg MakeAtlFormatArg(const CComBSTR& text) noexcept {
  return MakeAtlFormatArg(text.m_str == nullptr ? u"" : static_cast<const char16_t*>(text.m_str));
}
