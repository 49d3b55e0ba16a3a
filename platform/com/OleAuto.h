// BSTR and VARIANT: length-prefixed UTF-16 strings and tagged values.
#pragma once

#include "Unknown.h"

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// Allocates a BSTR: a 32-bit byte length, the characters and a terminating NUL.
// A null source gives an uninitialised (zeroed) string of the given length.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
// Replaces *target with a new copy of text; FALSE when out of memory.
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_BLOB = 65,
  VT_VECTOR = 0x1000,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    BYTE bVal;
    CHAR cVal;
    SHORT iVal;
    USHORT uiVal;
    INT intVal;
    UINT uintVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
  };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what v holds (BSTR freed, interface released) and leaves VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Clears dest, then copies src into it: a BSTR is duplicated, an interface AddRef'd.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

#define VARCMP_LT 0
#define VARCMP_EQ 1
#define VARCMP_GT 2
#define VARCMP_NULL 3

#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define NORM_IGNORECASE 0x00000001u

// Compares numbers by value and strings by their code units. Either side VT_NULL
// gives VARCMP_NULL; values that cannot be compared (interfaces, errors) give
// DISP_E_TYPEMISMATCH or DISP_E_BADVARTYPE.
HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags);

// Orders two BSTRs as names are ordered where a locale would decide: UTF-16 code
// units with ASCII letters folded to lower case, ties broken by the ordinal order,
// so two different strings never compare equal. A null BSTR is the empty string.
// NORM_IGNORECASE drops the ordinal tie-break.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);
