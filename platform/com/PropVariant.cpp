/*
 * Frees, resets and deep-copies tagged property values according to their vt tag. PropVariantClear
 * and PropVariantCopy first ask IsKnown whether the tag is handled, because the tag alone says
 * which union member is live and what it owns. Strings, blobs and arrays live in CoTaskMemAlloc
 * blocks, while a BSTR goes through the Sys functions because its block starts before the pointer.
 * A copy is built in a local value and reaches the destination only when it is complete.
 */
#include "com/PropVariant.h"

#include <cstdlib>
#include <cstring>

// A request for zero bytes still asks for a real block, so null means only that memory ran out.
void* CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void CoTaskMemFree(void* block) { std::free(block); }

namespace {

// Element size of a vector of `base`, 0 for a base that has no vector form here.
std::size_t VectorElementSize(VARTYPE base) {
  switch (base) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: return 2;
    case VT_I4: case VT_UI4: case VT_R4: return 4;
    case VT_I8: case VT_UI8: case VT_R8: return 8;
    case VT_LPSTR: case VT_LPWSTR: return sizeof(void*);
    default: return 0;
  }
}

bool IsScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL: case VT_ERROR:
      return true;
    default:
      return false;
  }
}

bool IsKnown(VARTYPE vt) {
  if (IsScalar(vt)) return true;
  switch (vt) {
    case VT_LPSTR: case VT_LPWSTR: case VT_BLOB: case VT_UNKNOWN: case VT_BSTR: return true;
    default: break;
  }
  // A vector tag is the element type with a flag bit added: 0x101F is VT_VECTOR with base 31,
  // VT_LPWSTR. VT_VECTOR alone has base 0 and is refused.
  return (vt & VT_VECTOR) != 0 && VectorElementSize(static_cast<VARTYPE>(vt & ~VT_VECTOR)) != 0;
}

// Null comes back both for a null text and for a failed allocation, so the caller must look at the
// source to tell them apart.
char* DuplicateNarrow(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t bytes = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

WCHAR* DuplicateWide(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text, (length + 1) * sizeof(WCHAR));
  return copy;
}

// Vectors share one layout: a count, then a pointer.
struct AnyVector {
  // Must match the cElems and pElems pair of the counted array structs, padding included, since
  // memcpy moves values between them.
  ULONG count;
  void* elements;
};

}  // namespace

void PropVariantInit(PROPVARIANT* value) { std::memset(value, 0, sizeof *value); }

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr) return S_OK;
  const VARTYPE vt = value->vt;
  if (!IsKnown(vt)) return DISP_E_BADVARTYPE;
  if (vt == VT_LPSTR) {
    CoTaskMemFree(value->pszVal);
  } else if (vt == VT_LPWSTR) {
    CoTaskMemFree(value->pwszVal);
  } else if (vt == VT_BSTR) {
    SysFreeString(value->bstrVal);
  } else if (vt == VT_BLOB) {
    CoTaskMemFree(value->blob.pBlobData);
  } else if (vt == VT_UNKNOWN) {
    if (value->punkVal != nullptr) value->punkVal->Release();
  } else if ((vt & VT_VECTOR) != 0) {
    AnyVector vector;
    std::memcpy(&vector, &value->cac, sizeof vector);
    const auto base = static_cast<VARTYPE>(vt & ~VT_VECTOR);
    if ((base == VT_LPSTR || base == VT_LPWSTR) && vector.elements != nullptr) {
      // A string vector owns its strings as well as the array, so the strings are freed first,
      // while the array can still be read.
      auto** strings = static_cast<void**>(vector.elements);
      for (ULONG i = 0; i < vector.count; ++i) CoTaskMemFree(strings[i]);
    }
    CoTaskMemFree(vector.elements);
  }
  PropVariantInit(value);
  return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* dest, const PROPVARIANT* source) {
  if (dest == nullptr || source == nullptr) return E_POINTER;
  const VARTYPE vt = source->vt;
  if (!IsKnown(vt)) {
    // dest is taken as uninitialised: its old content is not read or freed, here or below, so a
    // caller reusing a value must clear it first.
    PropVariantInit(dest);
    return DISP_E_BADVARTYPE;
  }
  // This shallow copy is enough for scalars. The branches below must replace each owned pointer or
  // add a reference, or two values would release the same thing.
  PROPVARIANT copy = *source;
  bool ok = true;
  if (vt == VT_LPSTR) {
    copy.pszVal = DuplicateNarrow(source->pszVal);
    ok = source->pszVal == nullptr || copy.pszVal != nullptr;
  } else if (vt == VT_LPWSTR) {
    copy.pwszVal = DuplicateWide(source->pwszVal);
    ok = source->pwszVal == nullptr || copy.pwszVal != nullptr;
  } else if (vt == VT_BSTR) {
    copy.bstrVal = source->bstrVal == nullptr ? nullptr
                                              : SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    ok = source->bstrVal == nullptr || copy.bstrVal != nullptr;
  } else if (vt == VT_BLOB) {
    // Drops the shared pointer first, so an empty blob ends with null and not with the source's
    // block.
    copy.blob.pBlobData = nullptr;
    if (source->blob.cbSize != 0 && source->blob.pBlobData != nullptr) {
      copy.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(source->blob.cbSize));
      ok = copy.blob.pBlobData != nullptr;
      if (ok) std::memcpy(copy.blob.pBlobData, source->blob.pBlobData, source->blob.cbSize);
    }
  } else if (vt == VT_UNKNOWN) {
    if (copy.punkVal != nullptr) copy.punkVal->AddRef();
  } else if ((vt & VT_VECTOR) != 0) {
    const auto base = static_cast<VARTYPE>(vt & ~VT_VECTOR);
    const std::size_t elementSize = VectorElementSize(base);
    AnyVector from;
    std::memcpy(&from, &source->cac, sizeof from);
    AnyVector to{from.count, nullptr};
    if (from.count != 0 && from.elements != nullptr) {
      to.elements = CoTaskMemAlloc(elementSize * from.count);
      ok = to.elements != nullptr;
      if (ok && (base == VT_LPSTR || base == VT_LPWSTR)) {
        auto** out = static_cast<void**>(to.elements);
        auto* const* in = static_cast<void* const*>(from.elements);
        for (ULONG i = 0; i < from.count; ++i) {
          out[i] = base == VT_LPSTR ? static_cast<void*>(DuplicateNarrow(static_cast<const char*>(in[i])))
                                    : static_cast<void*>(DuplicateWide(static_cast<const WCHAR*>(in[i])));
          // A null element is copied as null and is no failure. On a real one only the elements
          // before i can hold blocks, and they are freed before the array that lists them.
          if (in[i] != nullptr && out[i] == nullptr) {
            for (ULONG j = 0; j < i; ++j) CoTaskMemFree(out[j]);
            CoTaskMemFree(to.elements);
            to.elements = nullptr;
            ok = false;
            break;
          }
        }
      } else if (ok) {
        std::memcpy(to.elements, from.elements, elementSize * from.count);
      }
    }
    std::memcpy(&copy.cac, &to, sizeof to);
  }
  if (!ok) {
    PropVariantInit(dest);
    return E_OUTOFMEMORY;
  }
  *dest = copy;
  return S_OK;
}
