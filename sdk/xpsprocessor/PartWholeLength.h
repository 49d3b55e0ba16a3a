// Whether a package part's read stream can be read whole in one call, as a SAX
// reader asks through ISaxWholeInput.
#pragma once

#include "pipeline/Pipeline.h"

namespace Korv {

// The part's answer (IXPSReadFile::GetWholeLength) when stream is a package
// part's read file; S_FALSE with *length 0 for any other stream, null included.
// E_POINTER for a null length.
HRESULT PartWholeLength(IPrintReadStream* stream, ULONGLONG* length);

}  // namespace Korv
