#include "CComBSTR.h"

#include <cstring>
#include <memory>
#include <limits>
#include <string>

#include "com/Unicode.h"

namespace {

UINT TextLength(const OLECHAR* text) {
  if (text == nullptr) return 0;
  const std::size_t length = WideLength(text);
  if (length > std::numeric_limits<UINT>::max() / sizeof(OLECHAR) - 8) AtlThrow(E_OUTOFMEMORY);
  return static_cast<UINT>(length);
}

// A new BSTR for text, or null for null text; raises E_OUTOFMEMORY.
BSTR AllocOrThrow(const OLECHAR* text, UINT length) {
  BSTR result = SysAllocStringLen(text, length);
  if (result == nullptr) AtlThrow(E_OUTOFMEMORY);
  return result;
}

BSTR AllocUtf8OrThrow(const char* text) {
  if (text == nullptr) return nullptr;
  const std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() > std::numeric_limits<UINT>::max() / sizeof(OLECHAR) - 8) AtlThrow(E_OUTOFMEMORY);
  return AllocOrThrow(wide.data(), static_cast<UINT>(wide.size()));
}

bool IsAsciiUpper(OLECHAR c) { return c >= u'A' && c <= u'Z'; }
bool IsAsciiLower(OLECHAR c) { return c >= u'a' && c <= u'z'; }

}  // namespace

CComBSTR::CComBSTR(int length) {
  if (length < 0) AtlThrow(E_INVALIDARG);
  m_str = AllocOrThrow(nullptr, static_cast<UINT>(length));
}

CComBSTR::CComBSTR(int length, const OLECHAR* text) {
  if (length < 0) AtlThrow(E_INVALIDARG);
  m_str = AllocOrThrow(text, static_cast<UINT>(length));
}

CComBSTR::CComBSTR(const OLECHAR* text) {
  if (text != nullptr) m_str = AllocOrThrow(text, TextLength(text));
}

CComBSTR::CComBSTR(const char* text) : m_str(AllocUtf8OrThrow(text)) {}

CComBSTR::CComBSTR(std::u16string_view text) {
  if (text.size() > std::numeric_limits<UINT>::max() / sizeof(OLECHAR) - 8) AtlThrow(E_OUTOFMEMORY);
  m_str = AllocOrThrow(text.data(), static_cast<UINT>(text.size()));
}

CComBSTR::CComBSTR(REFGUID guid) {
  char text[39];
  GuidToString(guid, text);
  m_str = AllocUtf8OrThrow(text);
}

CComBSTR::CComBSTR(const CComBSTR& other) {
  if (other.m_str != nullptr) m_str = AllocOrThrow(other.m_str, other.Length());
}

CComBSTR::CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }

CComBSTR::~CComBSTR() { SysFreeString(m_str); }

CComBSTR& CComBSTR::operator=(const CComBSTR& other) {
  if (this != std::addressof(other)) {
    BSTR copy = other.m_str == nullptr ? nullptr : AllocOrThrow(other.m_str, other.Length());
    Attach(copy);
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& other) noexcept {
  if (this != std::addressof(other)) {
    BSTR taken = other.m_str;
    other.m_str = nullptr;
    Attach(taken);
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(const OLECHAR* text) {
  if (text != m_str) Attach(text == nullptr ? nullptr : AllocOrThrow(text, TextLength(text)));
  return *this;
}

CComBSTR& CComBSTR::operator=(const char* text) {
  Attach(AllocUtf8OrThrow(text));
  return *this;
}

CComBSTR& CComBSTR::operator=(std::nullptr_t) noexcept {
  Empty();
  return *this;
}

BSTR* CComBSTR::operator&() noexcept {
  Empty();
  return &m_str;
}

unsigned int CComBSTR::Length() const noexcept { return SysStringLen(m_str); }

unsigned int CComBSTR::ByteLength() const noexcept { return SysStringByteLen(m_str); }

std::u16string_view CComBSTR::View() const noexcept {
  return m_str == nullptr ? std::u16string_view() : std::u16string_view(m_str, Length());
}

BSTR CComBSTR::Copy() const noexcept {
  if (m_str == nullptr) return nullptr;
  return SysAllocStringLen(m_str, Length());
}

HRESULT CComBSTR::CopyTo(BSTR* out) const noexcept {
  if (out == nullptr) return E_POINTER;
  *out = Copy();
  if (*out == nullptr && m_str != nullptr) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CComBSTR::CopyTo(VARIANT* out) const noexcept {
  if (out == nullptr) return E_POINTER;
  BSTR copy = Copy();
  if (copy == nullptr && m_str != nullptr) return E_OUTOFMEMORY;
  VariantClear(out);
  out->vt = VT_BSTR;
  out->bstrVal = copy;
  return S_OK;
}

void CComBSTR::Attach(BSTR text) noexcept {
  if (text == m_str) return;
  SysFreeString(m_str);
  m_str = text;
}

BSTR CComBSTR::Detach() noexcept {
  BSTR text = m_str;
  m_str = nullptr;
  return text;
}

void CComBSTR::Empty() noexcept {
  SysFreeString(m_str);
  m_str = nullptr;
}

HRESULT CComBSTR::AssignBSTR(const BSTR text) noexcept {
  if (text == m_str) return S_OK;
  if (text == nullptr) {
    Empty();
    return S_OK;
  }
  BSTR copy = SysAllocStringLen(text, SysStringLen(text));
  if (copy == nullptr) return E_OUTOFMEMORY;
  Attach(copy);
  return S_OK;
}

HRESULT CComBSTR::Append(const CComBSTR& text) noexcept { return AppendBSTR(text.m_str); }

HRESULT CComBSTR::Append(const OLECHAR* text) noexcept {
  if (text == nullptr) return S_OK;
  const std::size_t length = WideLength(text);
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) return E_OUTOFMEMORY;
  return Append(text, static_cast<int>(length));
}

HRESULT CComBSTR::Append(const OLECHAR* text, int length) noexcept {
  if (length < 0) return E_INVALIDARG;
  if (length == 0) {
    // An empty append still turns a null string into an empty one.
    if (m_str == nullptr) {
      m_str = SysAllocStringLen(u"", 0);
      if (m_str == nullptr) return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  if (text == nullptr) return E_INVALIDARG;
  const std::size_t oldLength = Length();
  const std::size_t newLength = oldLength + static_cast<std::size_t>(length);
  if (newLength > std::numeric_limits<UINT>::max() / sizeof(OLECHAR) - 8) return E_OUTOFMEMORY;
  BSTR joined = SysAllocStringLen(nullptr, static_cast<UINT>(newLength));
  if (joined == nullptr) return E_OUTOFMEMORY;
  if (oldLength > 0) std::memcpy(joined, m_str, oldLength * sizeof(OLECHAR));
  // text may point into m_str; it is read before m_str is freed.
  std::memcpy(joined + oldLength, text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
  joined[newLength] = 0;
  Attach(joined);
  return S_OK;
}

HRESULT CComBSTR::Append(OLECHAR ch) noexcept { return Append(&ch, 1); }

HRESULT CComBSTR::Append(const char* text) noexcept {
  if (text == nullptr) return S_OK;
  try {
    const std::u16string wide = Utf8ToUtf16(text);
    if (wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return E_OUTOFMEMORY;
    return Append(wide.data(), static_cast<int>(wide.size()));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CComBSTR::AppendBSTR(BSTR text) noexcept {
  return Append(text, static_cast<int>(SysStringLen(text)));
}

HRESULT CComBSTR::AppendBytes(const char* bytes, int length) noexcept {
  if (length < 0) return E_INVALIDARG;
  if (length == 0) return S_OK;
  if (bytes == nullptr) return E_INVALIDARG;
  const std::size_t oldBytes = ByteLength();
  const std::size_t newBytes = oldBytes + static_cast<std::size_t>(length);
  if (newBytes > std::numeric_limits<UINT>::max() - 16) return E_OUTOFMEMORY;
  BSTR joined = SysAllocStringByteLen(nullptr, static_cast<UINT>(newBytes));
  if (joined == nullptr) return E_OUTOFMEMORY;
  if (oldBytes > 0) std::memcpy(joined, m_str, oldBytes);
  std::memcpy(reinterpret_cast<char*>(joined) + oldBytes, bytes, static_cast<std::size_t>(length));
  Attach(joined);
  return S_OK;
}

CComBSTR& CComBSTR::operator+=(const CComBSTR& text) {
  const HRESULT hr = AppendBSTR(text.m_str);
  if (FAILED(hr)) AtlThrow(hr);
  return *this;
}

CComBSTR& CComBSTR::operator+=(const OLECHAR* text) {
  const HRESULT hr = Append(text);
  if (FAILED(hr)) AtlThrow(hr);
  return *this;
}

HRESULT CComBSTR::ToLower() noexcept {
  const UINT length = Length();
  for (UINT i = 0; i < length; ++i) {
    if (IsAsciiUpper(m_str[i])) m_str[i] = static_cast<OLECHAR>(m_str[i] + (u'a' - u'A'));
  }
  return S_OK;
}

HRESULT CComBSTR::ToUpper() noexcept {
  const UINT length = Length();
  for (UINT i = 0; i < length; ++i) {
    if (IsAsciiLower(m_str[i])) m_str[i] = static_cast<OLECHAR>(m_str[i] - (u'a' - u'A'));
  }
  return S_OK;
}

bool CComBSTR::operator==(const CComBSTR& other) const noexcept { return View() == other.View(); }

bool CComBSTR::operator==(const OLECHAR* text) const noexcept {
  const std::u16string_view theirs = text == nullptr ? std::u16string_view() : std::u16string_view(text);
  return View() == theirs;
}

bool CComBSTR::operator<(const CComBSTR& other) const noexcept {
  return VarBstrCmp(m_str, other.m_str, LOCALE_USER_DEFAULT, 0) == VARCMP_LT;
}
