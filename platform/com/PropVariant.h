// PROPVARIANT: the tagged value of property stores and image metadata, with
// counted arrays and byte blobs beside the scalar types. Memory it owns comes
// from CoTaskMemAlloc.
#pragma once

#include "OleAuto.h"

void* CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(void* block);

struct BLOB {
  ULONG cbSize;
  BYTE* pBlobData;
};

#define KORV_COUNTED_ARRAY(name, type) \
  struct name {                        \
    ULONG cElems;                      \
    type* pElems;                      \
  }
KORV_COUNTED_ARRAY(CAC, CHAR);
KORV_COUNTED_ARRAY(CAUB, UCHAR);
KORV_COUNTED_ARRAY(CAI, SHORT);
KORV_COUNTED_ARRAY(CAUI, USHORT);
KORV_COUNTED_ARRAY(CAL, LONG);
KORV_COUNTED_ARRAY(CAUL, ULONG);
KORV_COUNTED_ARRAY(CAH, LARGE_INTEGER);
KORV_COUNTED_ARRAY(CAUH, ULARGE_INTEGER);
KORV_COUNTED_ARRAY(CAFLT, FLOAT);
KORV_COUNTED_ARRAY(CADBL, DOUBLE);
KORV_COUNTED_ARRAY(CALPSTR, LPSTR);
KORV_COUNTED_ARRAY(CALPWSTR, LPWSTR);
#undef KORV_COUNTED_ARRAY

struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    CHAR cVal;
    UCHAR bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    LARGE_INTEGER hVal;
    ULARGE_INTEGER uhVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    LPSTR pszVal;
    LPWSTR pwszVal;
    BLOB blob;
    CAC cac;
    CAUB caub;
    CAI cai;
    CAUI caui;
    CAL cal;
    CAUL caul;
    CAH cah;
    CAUH cauh;
    CAFLT caflt;
    CADBL cadbl;
    CALPSTR calpstr;
    CALPWSTR calpwstr;
  };
};
using REFPROPVARIANT = const PROPVARIANT&;

// Leaves VT_EMPTY with a zeroed value.
void PropVariantInit(PROPVARIANT* value);
// Frees what value owns (strings, arrays, blobs; an interface is released) and
// leaves VT_EMPTY. A type outside the metadata types gives DISP_E_BADVARTYPE and
// leaves value untouched.
HRESULT PropVariantClear(PROPVARIANT* value);
// A deep copy of source into an uninitialised dest: strings, arrays and blobs
// are duplicated, an interface gains a reference. DISP_E_BADVARTYPE for a type
// outside the metadata types, E_OUTOFMEMORY when memory runs out; dest is then
// VT_EMPTY.
HRESULT PropVariantCopy(PROPVARIANT* dest, const PROPVARIANT* source);
