// The failure hook of the ATL stand-in. Every failure of the string, BSTR,
// VARIANT and smart-pointer classes is raised as Korv::CException with the
// description "Atl exception." and the source position inside these headers,
// so it reaches an interface boundary like any other SDK failure.
#pragma once

#include "CException.h"

#define ATL_EXCEPTION_DESCRIPTION u"Atl exception."

// Raises hr. Usable as a statement or as an expression of type void.
#define AtlThrow(hr) KORV_THROW_DESC((hr), ATL_EXCEPTION_DESCRIPTION)

// Raises the calling thread's last Win32 error as an HRESULT (E_FAIL when none).
#define AtlThrowLastWin32() AtlThrow(HResultFromLastError())
