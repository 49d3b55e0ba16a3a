/*
 * Creates COM objects by class id, trying a table of replaceable creators before the two built-in
 * classes. CoSetClassOverride edits that table and CoCreateInstance reads it through FindOverride,
 * both under one mutex.
 */
#include <mutex>
#include <vector>

#include "com/ComClasses.h"
#include "imaging/Wic.h"
#include "sax/Sax.h"

namespace {

struct Override {
  CLSID clsid;
  ClassCreator creator;
};

std::mutex g_overridesLock;
// Call only with g_overridesLock held, and keep no reference past the lock. The function-local
// static is built on first use, so callers running during static initialisation find it ready.
std::vector<Override>& Overrides() {
  static std::vector<Override> overrides;
  return overrides;
}

// Returns the creator by value, so the lock is released before it runs; a creator may therefore
// call back into these functions without deadlock.
ClassCreator FindOverride(REFCLSID clsid) {
  std::lock_guard<std::mutex> hold(g_overridesLock);
  for (const Override& o : Overrides()) {
    if (IsEqualGUID(o.clsid, clsid)) return o.creator;
  }
  return nullptr;
}

}  // namespace

// Keeps at most one entry per class id. Null removes the entry; the previous creator, or null if
// there was none, is returned so a caller can restore it later.
ClassCreator CoSetClassOverride(REFCLSID clsid, ClassCreator creator) {
  std::lock_guard<std::mutex> hold(g_overridesLock);
  auto& overrides = Overrides();
  for (auto it = overrides.begin(); it != overrides.end(); ++it) {
    if (IsEqualGUID(it->clsid, clsid)) {
      const ClassCreator previous = it->creator;
      if (creator == nullptr) {
        overrides.erase(it);
      } else {
        it->creator = creator;
      }
      return previous;
    }
  }
  if (creator != nullptr) overrides.push_back({clsid, creator});
  return nullptr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Looked up before the built-in classes, so an override can replace them too.
  if (const ClassCreator creator = FindOverride(clsid); creator != nullptr) return creator(riid, object);
  if (IsEqualGUID(clsid, CLSID_SAXXMLReader60)) return SaxCreateReader(riid, object);
  if (IsEqualGUID(clsid, CLSID_WICImagingFactory)) return WICCreateImagingFactory(riid, object);
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }

void CoUninitialize() {}
