// The system's message text for the HRESULTs this system produces.
#pragma once

#include <string>

#include "WinTypes.h"

// The message for hr, ending with "\r\n" as the system gives it, or an empty
// string when the code has no text.
std::u16string GetErrorText(HRESULT hr);
