// The two string forms: CStringA holds UTF-8 (the "ANSI code page"), CStringW
// UTF-16. See CStringT.h.
#pragma once

#include "CStringT.h"

using CStringA = CStringT<char>;
using CStringW = CStringT<char16_t>;
