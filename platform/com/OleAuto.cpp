/*
 * Implements length-prefixed strings and tagged values on top of the C heap. String allocation
 * ends in AllocateBytes, which puts the byte count in front of the characters and returns a
 * pointer just past it. The length and free functions step back over that prefix, so they accept
 * only null or pointers made here. The VARIANT functions build on this: clearing releases what the
 * tag says is owned, and copying clears the destination before duplicating. Both comparison
 * functions use CompareStrings for text, and VarCmp reduces other values to integers or doubles
 * before ordering them.
 */
#include "com/OleAuto.h"

#include <cstdlib>
#include <cstring>

#include "com/LastError.h"

namespace {

// The byte length is kept in the 32 bits before the characters.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Adding the prefix and three terminator bytes gives at most 0x7FFFFFF7, which still fits a signed
// 32-bit size.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

BSTR AllocateBytes(const void* source, UINT byteLength) {
  if (byteLength > kMaxBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Three bytes follow the text: a wide NUL needs two, and an odd length needs one more to
  // complete an aligned unit. Length 3 puts zeros at 3, 4 and 5, so the unit made of bytes 4 and 5
  // is a full NUL.
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + byteLength + sizeof(OLECHAR) + 1));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::uint32_t length = byteLength;
  std::memcpy(block, &length, kPrefix);
  unsigned char* text = block + kPrefix;
  if (source != nullptr) {
    std::memcpy(text, source, byteLength);
  } else {
    std::memset(text, 0, byteLength);
  }
  // Terminate both as a wide string and, for odd byte lengths, as bytes.
  text[byteLength] = 0;
  text[byteLength + 1] = 0;
  text[byteLength + 2] = 0;
  return reinterpret_cast<BSTR>(text);
}

std::uint32_t StoredBytes(BSTR text) {
  std::uint32_t length;
  std::memcpy(&length, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  return length;
}

bool IsKnownType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_BSTR:
    case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

enum class NumberKind { None, Signed, Unsigned, Real };

// Widens to 128 bits so that signed and unsigned 64-bit values share one scale: VT_I8 -1 stays
// below VT_UI8 0xFFFFFFFFFFFFFFFF. Only the output that matches the returned kind is written; None
// writes neither.
NumberKind ReadNumber(const VARIANT& v, __int128& integer, double& real) {
  switch (v.vt) {
    case VT_I1: integer = v.cVal; return NumberKind::Signed;
    case VT_I2: integer = v.iVal; return NumberKind::Signed;
    case VT_I4: integer = v.lVal; return NumberKind::Signed;
    case VT_INT: integer = v.intVal; return NumberKind::Signed;
    case VT_I8: integer = v.llVal; return NumberKind::Signed;
    case VT_BOOL: integer = v.boolVal; return NumberKind::Signed;
    case VT_UI1: integer = v.bVal; return NumberKind::Unsigned;
    case VT_UI2: integer = v.uiVal; return NumberKind::Unsigned;
    case VT_UI4: integer = v.ulVal; return NumberKind::Unsigned;
    case VT_UINT: integer = v.uintVal; return NumberKind::Unsigned;
    case VT_UI8: integer = v.ullVal; return NumberKind::Unsigned;
    case VT_R4: real = v.fltVal; return NumberKind::Real;
    case VT_R8: real = v.dblVal; return NumberKind::Real;
    default: return NumberKind::None;
  }
}

template <class T>
HRESULT Order(const T& a, const T& b) {
  if (a < b) return VARCMP_LT;
  if (b < a) return VARCMP_GT;
  return VARCMP_EQ;
}

OLECHAR FoldAscii(OLECHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<OLECHAR>(c + 32) : c; }

// Folding applies in the first pass whatever ignoreCase says; the flag only decides whether case
// may break a tie at the end. "a" sorts before "B" because B folds to b, while "A" against "a"
// ties and then gives -1, since 0x41 is below 0x61.
int CompareStrings(BSTR left, BSTR right, bool ignoreCase) {
  const UINT ln = SysStringLen(left);
  const UINT rn = SysStringLen(right);
  const UINT n = ln < rn ? ln : rn;
  // Equal code units are equal either way (the common case of a name
  // compared with its own copy), so they skip the folding walk.
  if (ln == rn && (n == 0 || std::memcmp(left, right, n * sizeof(OLECHAR)) == 0)) return 0;
  for (UINT i = 0; i < n; ++i) {
    const OLECHAR a = FoldAscii(left[i]);
    const OLECHAR b = FoldAscii(right[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // A prefix sorts first, before case is considered: "ab" against "ABC" gives -1.
  if (ln != rn) return ln < rn ? -1 : 1;
  if (ignoreCase) return 0;
  for (UINT i = 0; i < n; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  // Checked before the narrowing to UINT, which would otherwise wrap a huge length to a small one.
  if (length > kMaxBytes / sizeof(OLECHAR)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return AllocateBytes(text, static_cast<UINT>(length * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Bounds the multiplication below: 0x80000000 characters times 2 would wrap to 0 in a UINT.
  if (length > kMaxBytes / sizeof(OLECHAR)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return AllocateBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocateBytes(bytes, length); }

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : StoredBytes(text) / sizeof(OLECHAR); }

UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : StoredBytes(text); }

BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (target == nullptr) return FALSE;
  std::size_t length = 0;
  // A null text leaves length at 0, so *target becomes an allocated empty string, not null.
  if (text != nullptr) {
    while (text[length] != 0) ++length;
  }
  if (length > kMaxBytes / sizeof(OLECHAR)) return FALSE;
  return SysReAllocStringLen(target, text, static_cast<UINT>(length));
}

BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
  if (target == nullptr) return FALSE;
  // The copy is made before the old string is freed, so text may point into *target, and a failed
  // allocation leaves *target unchanged.
  BSTR copy = SysAllocStringLen(text, length);
  if (copy == nullptr) return FALSE;
  SysFreeString(*target);
  *target = copy;
  return TRUE;
}

void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  if (!IsKnownType(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_UNKNOWN && v->punkVal != nullptr) {
    v->punkVal->Release();
  }
  // Resetting the tag means a second clear finds VT_EMPTY and frees nothing.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  // Clearing dest would destroy src when both are the same object.
  if (dest == src) return S_OK;
  if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
  const HRESULT cleared = VariantClear(dest);
  if (FAILED(cleared)) return cleared;
  if (src->vt == VT_BSTR) {
    BSTR copy = nullptr;
    if (src->bstrVal != nullptr) {
      // Copies by byte count, so embedded NULs and an odd last byte survive. dest is already
      // cleared here, so running out of memory leaves it VT_EMPTY.
      copy = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    *dest = *src;
    dest->bstrVal = copy;
    return S_OK;
  }
  *dest = *src;
  if (src->vt == VT_UNKNOWN && src->punkVal != nullptr) src->punkVal->AddRef();
  return S_OK;
}

HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID, ULONG flags) {
  if (left == nullptr || right == nullptr) return E_INVALIDARG;
  if (!IsKnownType(left->vt) || !IsKnownType(right->vt)) return DISP_E_BADVARTYPE;
  if (left->vt == VT_NULL || right->vt == VT_NULL) return VARCMP_NULL;
  if (left->vt == VT_UNKNOWN || right->vt == VT_UNKNOWN || left->vt == VT_ERROR || right->vt == VT_ERROR) {
    return DISP_E_TYPEMISMATCH;
  }
  if (left->vt == VT_EMPTY && right->vt == VT_EMPTY) return VARCMP_EQ;
  // Text compares only with text; a BSTR against a number or an empty value gets None from
  // ReadNumber and ends as a type mismatch.
  if (left->vt == VT_BSTR && right->vt == VT_BSTR) {
    const int c = CompareStrings(left->bstrVal, right->bstrVal, (flags & NORM_IGNORECASE) != 0);
    return c < 0 ? VARCMP_LT : (c > 0 ? VARCMP_GT : VARCMP_EQ);
  }
  // An empty value compares as the number 0.
  __int128 li = 0;
  __int128 ri = 0;
  double lr = 0;
  double rr = 0;
  NumberKind lk = left->vt == VT_EMPTY ? NumberKind::Signed : ReadNumber(*left, li, lr);
  NumberKind rk = right->vt == VT_EMPTY ? NumberKind::Signed : ReadNumber(*right, ri, rr);
  if (lk == NumberKind::None || rk == NumberKind::None) return DISP_E_TYPEMISMATCH;
  // Two integers are ordered exactly. Once either side is real both are compared as doubles, so an
  // integer beyond 2^53 may be rounded first.
  if (lk != NumberKind::Real && rk != NumberKind::Real) return Order(li, ri);
  if (lk != NumberKind::Real) lr = static_cast<double>(li);
  if (rk != NumberKind::Real) rr = static_cast<double>(ri);
  if (lr != lr || rr != rr) return DISP_E_TYPEMISMATCH;  // NaN has no order
  return Order(lr, rr);
}

HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags) {
  const int c = CompareStrings(left, right, (flags & NORM_IGNORECASE) != 0);
  return c < 0 ? VARCMP_LT : (c > 0 ? VARCMP_GT : VARCMP_EQ);
}
