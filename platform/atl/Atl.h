// The whole ATL stand-in: failure hook, smart pointers, BSTR, VARIANT, strings.
#pragma once

#include "AtlThrow.h"
#include "CComBSTR.h"
#include "CComPtr.h"
#include "CComQIPtr.h"
#include "CComVariant.h"
#include "CString.h"
#include "IidOf.h"
