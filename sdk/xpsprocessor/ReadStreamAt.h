// Reading a pipeline stream at an absolute position.
#pragma once

#include "pipeline/Pipeline.h"

namespace Korv {

// Seeks stream to offset and reads until count bytes arrived, the stream reports
// its end, or a read delivers nothing. The stream is never sought past its end
// (nothing is read from there). *read receives the count delivered and
// *endOfStream (when given) whether the stream reported its end. Failures of
// the stream are returned; a stream that claims more bytes than were asked for
// gives E_UNEXPECTED.
HRESULT ReadStreamAt(IPrintReadStream* stream, ULONGLONG offset, void* buffer, ULONG count, ULONG* read,
                     BOOL* endOfStream = nullptr);

}  // namespace Korv
