#include "com/ComClasses.h"
#include "sax/Sax.h"

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (IsEqualGUID(clsid, CLSID_SAXXMLReader60)) return SaxCreateReader(riid, object);
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }

void CoUninitialize() {}
