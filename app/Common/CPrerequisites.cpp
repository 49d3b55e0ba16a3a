/*
 * Tests for the SAX reader and the imaging factory by creating one object of each through COM. COM
 * must already be initialised on the calling thread, as Run does before StartUp, or both probes
 * fail.
 */
#include "CPrerequisites.h"

#include <QString>

#include "Resources.h"
#include "com/ComClasses.h"
#include "com/WinError.h"
#include "imaging/Wic.h"
#include "sax/Sax.h"
#include "ui/UiHooks.h"

namespace Korv {
namespace {

bool CanCreate(REFCLSID clsid, REFIID iid) {
  // An exception during creation counts as a missing component and does not reach the caller.
  try {
    IUnknown* object = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(&object));
    if (object != nullptr) object->Release();
    // A success code without an object is also a failure.
    return SUCCEEDED(hr) && object != nullptr;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool CPrerequisites::HasMsxml6() { return CanCreate(CLSID_SAXXMLReader60, IID_ISAXXMLReader); }

bool CPrerequisites::HasWic() { return CanCreate(CLSID_WICImagingFactory, IID_IWICImagingFactory); }

HRESULT CheckPrerequisites(QWidget* owner) {
  // Both probes run, the reader first.
  const bool msxml = CPrerequisites::HasMsxml6();
  const bool wic = CPrerequisites::HasWic();
  if (msxml && wic) return S_OK;
  // Each table string ends in a line break, so the appended names form a list.
  QString message = ResourceString(IDS_MISSING_COMPONENTS);
  if (!msxml) message += ResourceString(IDS_MISSING_MSXML);
  if (!wic) message += ResourceString(IDS_MISSING_WIC);
  ShowErrorBox(owner, message);
  return E_FAIL;
}

}  // namespace Korv
