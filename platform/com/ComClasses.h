// Creating objects by class identifier, for the classes this platform provides.
#pragma once

#include "com/Unknown.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_MULTITHREADED 0x0u

// Known classes: the SAX reader (CLSID_SAXXMLReader60) and the imaging factory
// (CLSID_WICImagingFactory). Any other class gives
// REGDB_E_CLASSNOTREG; an outer object gives CLASS_E_NOAGGREGATION. Lives in the
// platform_com_classes library, which links the providers of the classes.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);

// Makes CoCreateInstance of `clsid` call `creator` instead of the built-in class
// (tests swap in objects of their own); a null creator restores the class.
// Returns the creator that was in place, null for none.
using ClassCreator = HRESULT (*)(REFIID riid, void** object);
ClassCreator CoSetClassOverride(REFCLSID clsid, ClassCreator creator);

// Apartments are a no-op here: every object is free to be used on the thread
// that made it.
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
