// Escaping of text written into an XML attribute value in double quotes.
#pragma once

#include "atl/CString.h"

namespace Korv {

// "&", "<", ">" and the double quote become entity references; all other bytes
// stay as they are.
CStringA EscapeXmlAttribute(const CStringA& text);

}  // namespace Korv
